// A NeetCode sync through real Chromium against the NeetCode-like fixture site: a
// 250-problem practice page (18 collapsed sections) and 12 Submissions tabs, as a regular
// sync reads them.
//
// The sync's fixed pauses (2 s after the home page, 1.5 s after the list, 0.7 s per
// expansion round, 0.25 s per tab, the tab polls) are most of its time. The provider adds
// up the pauses it made (paused_in_last_sync); the rest is the time spent outside them:
// browser start and close, page loads, scripts, clicks and parsing. Medians of RUNS
// syncs with the production pauses.
//
//   build-bench/bin/practice_sync_bench [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/config.h"
#include "app/providers/neetcode.h"
#include "support/practice_sites.h"

using namespace drillwise;
using namespace drillwise::testing;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

std::vector<FixtureSection> _list_of_250() {
    std::vector<FixtureSection> sections;
    int n = 0;
    for (int s = 0; s < 18; ++s) {
        FixtureSection section;
        section.header = "Pattern " + std::to_string(s);
        section.collapsed = s > 0;
        const int size = s < 16 ? 14 : 13;  // 16 x 14 + 2 x 13 = 250
        for (int i = 0; i < size; ++i, ++n)
            section.rows.push_back({"problem-" + std::to_string(n), "Problem " + std::to_string(n),
                                    n % 3 == 0 ? "Easy" : (n % 3 == 1 ? "Medium" : "Hard"),
                                    n % 7 == 6 ? std::optional<bool>() : std::optional<bool>(n % 2 == 0)});
        sections.push_back(std::move(section));
    }
    return sections;
}

double _median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct _Run {
    double total_ms = 0, paused_ms = 0;
    size_t problems = 0, submissions = 0;
};

_Run _run(const fs::path& dir, const std::vector<std::string>& slugs) {
    providers::NeetCodeProvider provider(dir / "browser_profile", dir / "discovery");
    providers::SyncOptions options;
    options.backfill_slugs = slugs;
    auto start = steady_clock::now();
    auto result = provider.sync({"neetcode250"}, options);
    _Run run;
    run.total_ms = duration<double, std::milli>(steady_clock::now() - start).count();
    run.paused_ms = static_cast<double>(provider.paused_in_last_sync().count());
    run.problems = result.problems.size();
    run.submissions = result.submissions.size();
    if (!result.errors.empty()) std::fprintf(stderr, "sync error: %s\n", result.errors.front().c_str());
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path dir = fs::temp_directory_path() / ("drillwise-practice-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    NeetCodeSite site;
    site.set_signed_in(true);
    site.set_user(neetcode_user("Bench User", "bench@example.com"));
    site.set_list("neetcode250", _list_of_250());
    std::vector<std::string> slugs;
    for (int i = 0; i < 12; ++i) {
        slugs.push_back("problem-" + std::to_string(i * 20));
        site.set_tab(slugs.back(), {{"Accepted", "3/1/2026", "python"}, {"Wrong Answer", "2/28/2026", "python"}});
    }
    // Nothing listens on port 9: repository discovery gives up at once.
    SiteConfig sites(site.origin(), "", "http://127.0.0.1:9");

    _run(dir, slugs);  // warm-up: a fresh profile's first start
    std::vector<double> totals, paused, outside;
    _Run last;
    for (int i = 0; i < runs; ++i) {
        last = _run(dir, slugs);
        totals.push_back(last.total_ms);
        paused.push_back(last.paused_ms);
        outside.push_back(last.total_ms - last.paused_ms);
    }
    const double total = _median(totals), in_pauses = _median(paused), rest = _median(outside);
    std::printf("NeetCode sync: %zu problems, 12 Submissions tabs, %zu submissions; median of %d runs\n",
                last.problems, last.submissions, runs);
    std::printf("  whole sync                 %8.0f ms\n", total);
    std::printf("  in the fixed pauses        %8.0f ms  (%.0f%%)\n", in_pauses, 100.0 * in_pauses / total);
    std::printf("  outside the pauses         %8.0f ms  (browser start and close, page loads, scripts, clicks)\n",
                rest);
    fs::remove_all(dir);
    return 0;
}
