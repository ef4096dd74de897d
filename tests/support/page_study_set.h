// The large study set as the pages see it, for the page benchmarks and load scripts: the
// study set of large_study_set.h plus what the pages show beyond it (animated catalogue
// slugs, failure reasons, open prompts, a connected site with a recent sync), and the
// whole application served over it from this process.
#pragma once

#include <filesystem>

#include "support/app_server.h"
#include "support/test_env.h"

namespace drillwise::testing {

// The review count of the page study set unless a caller asks for another one.
inline constexpr int PAGE_SET_REVIEWS = 5000;

// Points the process configuration at `data` and writes the page study set with
// `reviews` reviews into DATA_DIR/app.db, with the current time as its present.
void seed_page_study_set(const std::filesystem::path& data, int reviews = PAGE_SET_REVIEWS);

// A throw-away data directory holding the page study set, served on a free loopback
// port; both go with the object.
struct PageStudyApp {
    TempDataDir data;
    AppServer server;  // declared after `data`: it stops before the directory goes

    explicit PageStudyApp(int reviews = PAGE_SET_REVIEWS);
};

}  // namespace drillwise::testing
