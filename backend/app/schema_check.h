// Whether a database file holds Drillwise's own schema and nothing more, for a file that
// came from outside (a companion snapshot) once it has been brought up to date: a planted
// trigger, view, index or table, or a table whose columns are not the app's, would make
// every later write misbehave (a trigger could delete each new review as it arrives).
//
// The reference is what db::connect makes on a new file. A file brought up to date from
// an older version differs from it only in ways that change nothing: its columns stand in
// another order and its unique keys on cloud_id are named indexes rather than column
// constraints, so columns are compared by name and indexes by what they index.
#pragma once

#include <optional>
#include <string>

#include "platform/sqlite.h"

namespace drillwise::db {

// The first difference between the schema of `conn` and the app's, as a sentence that
// names the object, or nullopt when there is none. Compared: every table (also SQLite's
// own, such as sqlite_sequence), its columns by name (declared type, NOT NULL, default,
// place in the primary key, hidden or generated), its foreign keys, and its CHECK,
// COLLATE, ON CONFLICT, GENERATED, STRICT and WITHOUT ROWID clauses (which no pragma
// shows, so they are counted in its CREATE text and may not exceed the app's); every
// index by table, columns, order, collation, uniqueness and condition; every trigger and
// view by name and text. Reads only. Raises DbError.
std::optional<std::string> schema_difference(Connection& conn);

}  // namespace drillwise::db
