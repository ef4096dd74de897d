// Many clients rating problems and loading pages at once against a running backend, and
// the checks that the database kept every acknowledged rating and a card that agrees
// with its newest review. The tests run it briefly; bench/rating_soak runs it long.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/sqlite.h"

namespace drillwise::testing {

struct RatingLoadResult {
    int64_t ratings_ok = 0;      // answered 303: the backend says it stored them
    int64_t ratings_failed = 0;  // any other answer, or none
    int64_t pages_ok = 0;
    int64_t pages_failed = 0;
    double rating_p50_ms = 0;
    double rating_p99_ms = 0;
    double rating_max_ms = 0;
    std::set<std::string> acknowledged;  // the notes of the ratings answered 303
    std::vector<std::string> failures;   // the first few failure texts
};

// `clients` threads, each with its own kept-alive connection to 127.0.0.1:`port`, for
// `seconds`: every round rates a random problem of `problem_ids` (a note that names the
// rating, so it can be found again) and loads Today or that problem's review page, with
// the headers a browser sends. Stops early only when the backend stops answering.
RatingLoadResult run_rating_load(int port, const std::vector<int64_t>& problem_ids, int clients, double seconds,
                                 uint64_t seed = 7);

// What is wrong with the study data after a load: an acknowledged rating that is missing,
// a problem whose card due time differs from its newest review's next_due_at, a review
// without a card. Empty when all is well.
std::vector<std::string> rating_faults(db::Connection& conn, const std::set<std::string>& acknowledged);

}  // namespace drillwise::testing
