// One read transaction around a group of queries. Outside a transaction SQLite takes and
// drops the file's shared lock for every statement, which costs a few system calls each
// time (about 20 µs per statement here); a page's dozens of small reads then spend most
// of their time locking. Holding one read transaction also gives the group one
// consistent view of the database while a sync writes.
#pragma once

#include "platform/sqlite.h"

namespace drillwise::scheduler {

// Opens a read transaction on `conn` unless one (read or write) is already open, and
// ends the one it opened when it goes out of scope; a transaction the caller opened is
// left alone. Only for code that does not write: ending the read transaction discards
// anything written inside it. Not copyable; one thread, like the connection.
class ReadSnapshot {
  public:
    explicit ReadSnapshot(db::Connection& conn);
    ~ReadSnapshot();
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

  private:
    db::Connection& conn_;
    bool began_ = false;
};

}  // namespace drillwise::scheduler
