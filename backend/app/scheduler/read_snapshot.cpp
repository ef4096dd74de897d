#include "app/scheduler/read_snapshot.h"

namespace drillwise::scheduler {

ReadSnapshot::ReadSnapshot(db::Connection& conn) : conn_(conn) {
    if (conn_.in_transaction()) return;
    conn_.execute("BEGIN");
    began_ = true;
}

ReadSnapshot::~ReadSnapshot() {
    if (!began_) return;
    try {
        conn_.rollback();  // nothing was written; this only releases the shared lock
    } catch (const db::DbError&) {
        // The connection is closed with the request; its close releases the lock too.
    }
}

}  // namespace drillwise::scheduler
