// The two storage engines as a test parameter, and a fresh empty database of either.
#pragma once

#include <string>

namespace drillwise::account_service::testing {

enum class Engine { sqlite, postgres };

// "sqlite" or "postgres", for test names.
std::string engine_name(Engine engine);

// A URL of a new, empty database of `engine`: a file in a temporary folder removed at
// exit, or a database in the shared throw-away PostgreSQL cluster. Returns "" and sets
// `why_not` when the engine is unavailable here (PostgreSQL could not start).
std::string fresh_database(Engine engine, std::string& why_not);

}  // namespace drillwise::account_service::testing
