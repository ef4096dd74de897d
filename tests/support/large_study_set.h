// A large, realistic study set for benchmarks and load tests: a NeetCode-250-like
// catalogue (categories, difficulties, positions in three lists), a card for every
// problem, thousands of reviews spread over the past years with every card replayed from
// its history, and thousands of submissions. Deterministic for a given seed: replays
// draw their fuzz from each review's own seed.
//
// Header-only so that benchmark binaries, which link only the core library, can use it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "app/db.h"
#include "app/services/reviews.h"
#include "platform/sqlite.h"

namespace drillwise::testing {

struct LargeStudySet {
    int problems = 250;
    int reviews = 5000;
    int submissions = 3000;
    int unsolved = 30;  // the last problems of the list, still to be learned
    int years = 3;      // reviews and solves spread over this many years before `now`
    uint64_t seed = 42;
    DateTime now = parse_iso_strict("2026-06-01T09:00:00+00:00");
    int deadline_in_days = 90;  // the `deadline` setting, relative to `now`
};

inline constexpr const char* LARGE_SET_CATEGORIES[] = {
    "Arrays & Hashing", "Two Pointers",  "Sliding Window", "Stack",           "Binary Search",
    "Linked List",      "Trees",         "Tries",          "Heap / Priority Queue", "Backtracking",
    "Graphs",           "Advanced Graphs", "1-D Dynamic Programming", "2-D Dynamic Programming",
    "Greedy",           "Intervals",     "Math & Geometry", "Bit Manipulation"};

// Fills an empty, connected database with `set` and commits. The target list is
// neetcode250 (the first 150 problems are also in neetcode150, the first 75 in blind75),
// with a deadline `deadline_in_days` after `now`. Raises DbError on a database failure.
inline void fill_large_study_set(db::Connection& conn, const LargeStudySet& set) {
    std::mt19937_64 rng(set.seed);
    const int64_t now = set.now.utc_us();
    const int64_t span = int64_t(set.years) * 365 * US_PER_DAY;
    auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
    auto iso_at = [](int64_t us) { return to_iso(DateTime::from_utc_us(us)); };
    static const char* difficulties[] = {"Easy", "Medium", "Medium", "Medium", "Hard"};
    static const char* ratings[] = {"again", "hard", "good", "good", "good", "good", "easy"};

    const int solved = std::max(0, set.problems - set.unsolved);
    std::vector<int64_t> first_solve(size_t(set.problems), 0);
    for (int i = 0; i < set.problems; ++i) {
        nlohmann::json lists = nlohmann::json::array({"neetcode250"});
        nlohmann::ordered_json positions = nlohmann::ordered_json::object();
        if (i < 75) lists.push_back("blind75"), positions["blind75"] = i + 1;
        if (i < 150) lists.push_back("neetcode150"), positions["neetcode150"] = i + 1;
        positions["neetcode250"] = i + 1;
        const std::string slug = "problem-" + std::to_string(i + 1);
        conn.execute(
            "INSERT INTO problems (slug, title, difficulty, category, url, lists, list_positions, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {slug, "Problem " + std::to_string(i + 1), difficulties[i % 5],
             LARGE_SET_CATEGORIES[(i / 7) % std::size(LARGE_SET_CATEGORIES)], "https://neetcode.io/problems/" + slug,
             lists.dump(), positions.dump(), iso_at(now - span)});
        const int64_t id = conn.last_insert_rowid();
        if (i < solved) {
            first_solve[size_t(i)] = uniform(now - span, now - 40 * US_PER_DAY);
            const int64_t last = uniform(first_solve[size_t(i)], now - 35 * US_PER_DAY);
            conn.execute(
                "INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at, "
                "solved_status_source, first_success_at_source, last_success_at_source, first_seen_solved_at) "
                "VALUES (?, 1, ?, ?, 'neetcode', 'neetcode_submission_history', 'neetcode_submission_history', ?)",
                {id, iso_at(first_solve[size_t(i)]), iso_at(last), iso_at(first_solve[size_t(i)])});
        } else {
            conn.execute("INSERT INTO progress (problem_id, solved_status) VALUES (?, 0)", {id});
        }
    }

    // Reviews go to solved problems, after their first solve; most problems get some.
    for (int r = 0; r < set.reviews && solved > 0; ++r) {
        const int i = int(uniform(0, solved - 1));
        const int64_t at = uniform(first_solve[size_t(i)] + US_PER_DAY, now - 3600 * US_PER_SECOND);
        conn.execute("INSERT INTO reviews (problem_id, reviewed_at, rating, used_hint, help_level) VALUES (?, ?, ?, 0, 'none')",
                     {int64_t(i + 1), iso_at(at), ratings[uniform(0, 6)]});
    }
    for (int s = 0; s < set.submissions; ++s) {
        const int i = int(uniform(0, set.problems - 1));
        conn.execute(
            "INSERT INTO submissions (problem_id, external_submission_id, submitted_at, status, language, source, "
            "created_at) VALUES (?, ?, ?, ?, 'python3', 'neetcode_submission_history', ?)",
            {int64_t(i + 1), "sub-" + std::to_string(s + 1), iso_at(uniform(now - span, now)),
             uniform(0, 3) == 0 ? "failed" : "accepted", iso_at(now)});
    }
    // Every problem's card is the replay of its history, so next_due_at values agree.
    for (int i = 0; i < set.problems; ++i) services::rebuild_review_state(conn, i + 1, set.now);

    conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('target_list', 'neetcode250')");
    conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('deadline', ?)",
                 {DateTime::from_utc_us(now + int64_t(set.deadline_in_days) * US_PER_DAY).date().iso()});
    conn.commit();
}

}  // namespace drillwise::testing
