// The refusal of a database file that a newer Drillwise made: its `PRAGMA user_version`
// is above db::SCHEMA_VERSION. This version neither reads such a file nor relabels it as
// its own; db::connect raises this before it changes anything in the file.
#pragma once

#include <string>

#include "platform/sqlite.h"

namespace drillwise::db {

struct NewerDatabase : DbError {
    int version;  // the version found in the file
    // what(): "This database was made by a newer Drillwise (data version {found});
    // update Drillwise to open it."
    explicit NewerDatabase(int found);
};

}  // namespace drillwise::db
