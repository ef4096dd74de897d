#include "support/test_env.h"

#include <stdlib.h>

#include <random>
#include <stdexcept>

#include "app/db.h"

namespace drillwise::testing {

namespace fs = std::filesystem;

TempDataDir::TempDataDir() : previous_(config::config()) {
    // A parent of its own: what the code under test puts beside the data directory (an
    // import's staging folder, the credential file) is seen by this test alone, never by
    // one running beside it in the shared temporary folder.
    std::string pattern = (fs::temp_directory_path() / "drillwise-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder in " + pattern);
    parent_ = pattern;
    dir_ = parent_ / "data";
    fs::create_directories(dir_);
    std::string root = previous_.PROJECT_ROOT.string();
    config::set_config_for_tests(config::load_config(
        [this](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "TALLOWAY_DATA") return dir_.string();
            // The account token of a test never lands in the user's real credential store.
            if (std::string(name) == "DRILLWISE_CREDENTIAL_STORE") return "file:" + credential_file().string();
            return std::nullopt;
        },
        previous_.PROJECT_ROOT));
}

TempDataDir::~TempDataDir() {
    config::set_config_for_tests(previous_);
    std::error_code ec;
    fs::remove_all(parent_, ec);
}

fs::path TempDataDir::credential_file() const { return dir_.string() + "-credentials.json"; }

db::Connection TempDataDir::connect() const { return db::connect(); }

FixedClock::FixedClock(DateTime at, std::optional<int32_t> local_offset_s) : now_(std::make_shared<DateTime>(at)) {
    auto now = now_;
    set_clock_for_tests([now] { return *now; });
    if (local_offset_s) set_local_tz_for_tests(local_offset_s);
}

FixedClock::~FixedClock() {
    set_clock_for_tests(nullptr);
    set_local_tz_for_tests(std::nullopt);
}

void FixedClock::set(DateTime at) { *now_ = at; }

void FixedClock::advance_seconds(double s) { now_->wall_us += static_cast<int64_t>(s * US_PER_SECOND); }

DateTime iso(const std::string& text) {
    auto dt = parse_iso(text);
    if (!dt) std::abort();
    return *dt;
}

}  // namespace drillwise::testing
