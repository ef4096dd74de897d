// Shared test set-up: a throw-away data directory that the process configuration points
// at, and a fixed clock and local offset for tests that depend on "now".
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/clock.h"
#include "app/config.h"
#include "platform/sqlite.h"

namespace drillwise::testing {

// Creates a fresh directory "data" in a private parent folder under the system temp
// folder, points the process configuration's DATA_DIR (and everything derived from it)
// there, and removes the parent with everything in it on destruction, restoring the
// previous configuration. The account token goes to a credential file beside the
// directory (credential_file). What the code puts beside the data directory is this
// test's alone.
class TempDataDir {
  public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir&) = delete;
    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path credential_file() const;
    // A connection to DATA_DIR/app.db made through connect (schema and migrations run).
    db::Connection connect() const;

  private:
    std::filesystem::path parent_;
    std::filesystem::path dir_;
    config::Config previous_;
};

// Fixes now_utc() to `at` (and optionally LOCAL_TZ) for the lifetime of the object.
class FixedClock {
  public:
    explicit FixedClock(DateTime at, std::optional<int32_t> local_offset_s = std::nullopt);
    ~FixedClock();
    void set(DateTime at);
    void advance_seconds(double s);

  private:
    std::shared_ptr<DateTime> now_;
};

// Parses ISO text for fixtures; aborts the test binary on a typo.
DateTime iso(const std::string& text);

}  // namespace drillwise::testing
