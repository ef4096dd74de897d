// Ratings, edits and deletes as whole changes: simultaneous ratings of one problem never
// lose one, and a failed change leaves nothing behind.
#include "app/services/review_changes.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/db.h"
#include "support/rating_load.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::services {
namespace {

using namespace drillwise::testing;

// For each problem in turn, eight threads rate it at once, each over its own connection. A rating
// computed from a card that another thread has since replaced would show up in the fault list or
// as times out of step with the ids.
TEST(ReviewChanges, SimultaneousRatingsOfOneProblemEachBuildOnTheLast) {
    TempDataDir data;
    constexpr int PROBLEMS = 20, RATERS = 8;
    std::vector<int64_t> ids;
    {
        // Scoped so that the problems are committed and this connection is closed before the
        // raters start.
        auto conn = data.connect();
        for (int p = 0; p < PROBLEMS; ++p) ids.push_back(add_problem(conn, {.slug = "p" + std::to_string(p)}));
        conn.commit();
    }
    std::set<std::string> notes;
    for (int64_t id : ids) {
        std::vector<std::thread> raters;
        for (int r = 0; r < RATERS; ++r) {
            // Unique to one rating, for example "load-3-5", so the final check can tell exactly
            // which rating is missing.
            const std::string note = "load-" + std::to_string(id) + "-" + std::to_string(r);
            notes.insert(note);
            raters.emplace_back([id, r, note] {
                auto conn = db::connect();
                record_review(conn, id, {.rating = r % 2 ? "good" : "hard", .note = note}, std::nullopt);
            });
        }
        // Joined inside the loop, so the eight raters compete for one problem and not across all
        // twenty.
        for (auto& t : raters) t.join();
    }
    auto conn = data.connect();
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM reviews").as_int(), PROBLEMS * RATERS);
    EXPECT_EQ(rating_faults(conn, notes), std::vector<std::string>{});
    // Each rating read the card the one before it wrote: the times follow the ids.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM reviews a JOIN reviews b ON a.problem_id = b.problem_id "
                          "AND a.id < b.id AND a.reviewed_at > b.reviewed_at")
                  .as_int(),
              0);
}

TEST(ReviewChanges, AFailedRatingWritesNothing) {
    TempDataDir data;
    auto conn = data.connect();
    const int64_t id = add_problem(conn, {.slug = "a"});
    add_pending_event(conn, id);
    conn.commit();
    EXPECT_THROW(record_review(conn, id, {.rating = "perfect"}, std::nullopt), std::invalid_argument);
    // One character over the limit.
    EXPECT_THROW(record_review(conn, id, {.rating = "good", .note = std::string(NOTE_MAX_CHARS + 1, 'x')}, std::nullopt),
                 std::invalid_argument);
    // No problem has id 999, so the database refuses this one, not the answer's validation.
    EXPECT_THROW(record_review(conn, 999, {.rating = "good"}, std::nullopt), db::DbError);
    // A transaction left open by a failure would swallow the caller's next writes.
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM reviews").as_int(), 0);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM pending_events WHERE resolved = 0").as_int(), 1);
    // An unknown review id is reported as an empty result, not as an exception.
    EXPECT_FALSE(edit_review(conn, id, 12345, {.rating = "good"}));
    EXPECT_FALSE(delete_review(conn, id, 12345));
}

}  // namespace
}  // namespace drillwise::services
