/*
 * Puts a running backend under concurrent HTTP load and afterwards checks the database against
 * what the backend acknowledged. Each client thread repeats a round of one rating POST and one
 * page GET until a shared deadline, then records both outcomes in one result under a mutex. The
 * notes of accepted ratings link the two halves: the load collects them, and the check looks them
 * up in the reviews table. The check makes sense only once the load has returned.
 */
#include "support/rating_load.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace drillwise::testing {

namespace {

const char* RATINGS[] = {"again", "hard", "good", "easy"};

httplib::Headers _browser_headers() {
    return {{"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
            {"Accept-Encoding", "gzip, deflate, br"},
            {"Accept-Language", "en-US,en;q=0.9"},
            {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120 Safari/537.36"}};
}

// Picks the value at the rounded index p * (n - 1) without interpolating. For five values and p =
// 0.50 that is int(2.0 + 0.5) = 2, the middle one; for 100 values and p = 0.99 it is int(98.51) =
// 98, the second largest. The vector is taken by value, so sorting leaves the caller's order
// alone.
double _percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

// `problem_ids` must not be empty, because a random number is reduced modulo its size.
RatingLoadResult run_rating_load(int port, const std::vector<int64_t>& problem_ids, int clients, double seconds,
                                 uint64_t seed) {
    RatingLoadResult result;
    std::mutex mutex;
    std::vector<double> times;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_keep_alive(true);
            cli.set_read_timeout(30, 0);
            cli.set_decompress(true);
            // Every client gets its own random sequence: with seed 7, client 2 starts from 7002.
            // The choices repeat for a given seed, but how many rounds fit in the time does not.
            std::mt19937_64 rng(seed * 1000 + uint64_t(c));
            // The deadline is tested only between rounds, so a round already begun still finishes
            // and the run can last longer than `seconds`.
            for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
                const int64_t problem = problem_ids[rng() % problem_ids.size()];
                // Client and round number make the note unique within a run, for example
                // "load-3-12"; the "load-" prefix is what rating_faults searches for.
                const std::string note = "load-" + std::to_string(c) + "-" + std::to_string(n);
                httplib::Headers headers = _browser_headers();
                headers.emplace("Origin", "http://127.0.0.1:" + std::to_string(port));
                const auto t0 = std::chrono::steady_clock::now();
                auto res = cli.Post(("/review/" + std::to_string(problem)).c_str(), headers,
                                    httplib::Params{{"rating", RATINGS[rng() % 4]}, {"note", note}});
                // Taken before the page is fetched, so the percentiles cover the rating request
                // alone.
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                const std::string page = rng() % 2 ? "/" : "/review/" + std::to_string(problem);
                auto got = cli.Get(page.c_str(), _browser_headers());
                // Locked only after both requests are done, so clients never wait for each other
                // while on the network.
                std::lock_guard lock(mutex);
                times.push_back(ms);
                // The client does not follow redirects by default, so the 303 itself is seen here.
                if (res && res->status == 303) {
                    ++result.ratings_ok;
                    result.acknowledged.insert(note);
                } else {
                    ++result.ratings_failed;
                    if (result.failures.size() < 5)
                        result.failures.push_back(res ? "rating answered " + std::to_string(res->status) + ": " +
                                                            res->body.substr(0, 200)
                                                      : "rating got no answer: " + httplib::to_string(res.error()));
                }
                if (got && got->status == 200)
                    ++result.pages_ok;
                else
                    ++result.pages_failed;
            }
        });
    }
    // After the joins no thread touches `times` or `result`, so they are read below without the
    // lock.
    for (auto& t : threads) t.join();
    result.rating_p50_ms = _percentile(times, 0.50);
    result.rating_p99_ms = _percentile(times, 0.99);
    result.rating_max_ms = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    return result;
}

// The comparison goes one way: a stored note that was not acknowledged is no fault, since an
// answer can be lost after the rating was saved.
std::vector<std::string> rating_faults(db::Connection& conn, const std::set<std::string>& acknowledged) {
    std::vector<std::string> faults;
    std::set<std::string> stored;
    for (const auto& row : conn.query("SELECT note FROM reviews WHERE note LIKE 'load-%'"))
        stored.insert(row[0].as_text());
    for (const auto& note : acknowledged)
        if (!stored.count(note)) faults.push_back("acknowledged rating " + note + " is missing");
    // The card of every reviewed problem is the one its newest review made.
    for (const auto& row : conn.query(
             "SELECT r.problem_id, r.next_due_at, rs.due_at FROM reviews r "
             "LEFT JOIN review_state rs ON rs.problem_id = r.problem_id "
             "WHERE r.id = (SELECT id FROM reviews r2 WHERE r2.problem_id = r.problem_id "
             "ORDER BY r2.reviewed_at DESC, r2.id DESC LIMIT 1)")) {
        const std::string problem = std::to_string(row[0].as_int());
        // The LEFT JOIN keeps reviews whose problem has no card, which show up here as a null due
        // time.
        if (row[2].is_null())
            faults.push_back("problem " + problem + " has reviews but no card");
        else if (row[1].text_or_empty() != row[2].as_text())
            faults.push_back("problem " + problem + ": card due " + row[2].as_text() + " but newest review says " +
                             row[1].text_or_empty());
    }
    return faults;
}

}  // namespace drillwise::testing
