// Benchmarks' study sets: one database per scale of the large study set, in a throw-away
// data directory that is the process's configured data folder, filled on first use and
// kept for the run; the directory goes when the process ends.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "app/clock.h"
#include "app/config.h"
#include "app/db.h"
#include "platform/sqlite.h"
#include "support/large_study_set.h"

namespace drillwise::testing {

// The database of `scale` times the large study set's reviews, as of `now` (the same
// `now` for every call of one process). `name` labels the data directory.
inline db::Connection& bench_study_set(int scale, const DateTime& now, const std::string& name) {
    namespace fs = std::filesystem;
    struct StudySets {
        fs::path root;
        std::map<int, std::unique_ptr<db::Connection>> by_scale;

        explicit StudySets(const std::string& name)
            : root(fs::temp_directory_path() / ("drillwise-" + name + "-" + std::to_string(std::random_device{}()))) {
            fs::create_directories(root);
            config::set_config_for_tests(config::load_config(
                [dir = root](const char* key) -> std::optional<std::string> {
                    if (std::string(key) == "TALLOWAY_DATA") return dir.string();
                    return std::nullopt;
                },
                config::find_project_root()));
        }
        ~StudySets() {
            by_scale.clear();
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    };
    static StudySets sets(name);
    auto& conn = sets.by_scale[scale];
    if (!conn) {
        conn = std::make_unique<db::Connection>(
            db::connect((sets.root / ("scale-" + std::to_string(scale) + ".db")).string()));
        LargeStudySet set;
        set.reviews *= scale;
        set.now = now;
        fill_large_study_set(*conn, set);
    }
    return *conn;
}

}  // namespace drillwise::testing
