/*
 * Fills a database with the large study set and then lays over it the rows that only the pages
 * need. Both ways in end in `_seed`, which writes wherever the process configuration points at
 * that moment. `seed_page_study_set` therefore sets the configuration first, while `PageStudyApp`
 * leaves that to its members, which are constructed before its constructor body runs.
 */
#include "support/page_study_set.h"

#include <optional>
#include <string>

#include "app/animations.h"
#include "app/clock.h"
#include "app/config.h"
#include "app/db.h"
#include "support/large_study_set.h"

namespace drillwise::testing {

namespace {

void _point_config_at(const std::filesystem::path& data) {
    // The lookup answers for one name and reports every other as unset, so the caller's
    // environment cannot change the seeded setup through it.
    config::set_config_for_tests(config::load_config(
        [data](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "TALLOWAY_DATA") return data.string();
            return std::nullopt;
        },
        config::find_project_root()));
}

// Writes the set into the configured DATA_DIR.
void _seed(int reviews) {
    db::Connection conn = db::connect();
    LargeStudySet set;
    set.reviews = reviews;
    set.now = now_utc();
    set.deadline_in_days = 120;
    fill_large_study_set(conn, set);

    // The first problems carry the animated catalogue slugs, so review and animation
    // pages embed their partials; failed reviews carry reasons; a few prompts are open;
    // NeetCode is connected with a recent sync.
    int64_t id = 1;
    // Ids follow insertion order from 1 in the empty database, so the first slug replaces
    // `problem-1`, the second `problem-2`, and so on.
    for (const auto& [slug, entries] : animations::BY_SLUG())
        conn.execute("UPDATE problems SET slug = ? WHERE id = ?", {slug, id++});
    const char* reasons[] = {"Did not recognize the pattern", "Implementation bug", "Edge-case mistake"};
    // Reasons are shared out by review id: a failed review with id 4 has 4 % 3 = 1 and gets
    // "Implementation bug".
    for (int r = 0; r < 3; ++r)
        conn.execute("UPDATE reviews SET failure_reason = ? WHERE rating = 'again' AND id % 3 = ?", {reasons[r], r});
    const int64_t now = set.now.utc_us();
    for (int e = 0; e < 3; ++e)
        conn.execute(
            "INSERT INTO pending_events (kind, problem_id, detected_at, detail) VALUES ('newly_solved', ?, ?, 'Solved')",
            {10 + e, to_iso(DateTime::from_utc_us(now - e * 3600 * US_PER_SECOND))});
    conn.execute("INSERT INTO sync_log (started_at, finished_at, status, summary) VALUES (?, ?, 'ok', '{}')",
                 {to_iso(DateTime::from_utc_us(now - 3600 * US_PER_SECOND)),
                  to_iso(DateTime::from_utc_us(now - 3500 * US_PER_SECOND))});
    db::put_setting(conn, "neetcode_connected", "1");
    db::put_setting(conn, "neetcode_username", "Bench User");
    conn.commit();
}

}  // namespace

void seed_page_study_set(const std::filesystem::path& data, int reviews) {
    _point_config_at(data);
    // SQLite creates a missing database file but not its directory.
    std::filesystem::create_directories(data);
    _seed(reviews);
}

PageStudyApp::PageStudyApp(int reviews) { _seed(reviews); }

}  // namespace drillwise::testing
