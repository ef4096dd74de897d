/*
 * Picks where a test's data lives: SQLite gets a new path in a per-process folder made on first
 * use, PostgreSQL a newly created database in the shared cluster.
 */
#include "account_service/support/engines.h"

#include <unistd.h>

#include <filesystem>

#include "account_service/support/postgres_cluster.h"

namespace fs = std::filesystem;

namespace drillwise::account_service::testing {

namespace {

struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("drillwise-account-test-" + std::to_string(getpid()));
    int files = 0;
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() {
        // The error_code overload reports failure without throwing; an exception leaving this
        // destructor would end the process.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

}  // namespace

std::string engine_name(Engine engine) { return engine == Engine::sqlite ? "sqlite" : "postgres"; }

std::string fresh_database(Engine engine, std::string& why_not) {
    if (engine == Engine::sqlite) {
        static TempFolder folder;
        // The count rises first, so names run db1.db, db2.db; only the path is made here.
        return "sqlite://" + (folder.path / ("db" + std::to_string(++folder.files) + ".db")).string();
    }
    auto& cluster = PostgresCluster::shared();
    if (!cluster.running()) {
        why_not = "PostgreSQL cannot start here: " + cluster.why_not();
        return "";
    }
    return cluster.new_database();
}

}  // namespace drillwise::account_service::testing
