/*
 * Builds review_state cards for solved problems from their solve dates, or from a staggered due
 * day when no first date is known. The first pass fills in absent cards; later passes rebuild
 * cards of problems without reviews, either because better dates arrived or once for a changed
 * grade. Dated cards all come from _card_from_history, and init_last_at records the date each was
 * built from, which is how an upgrade recognises a newer solve. Only the regrading begins and
 * commits its own transaction; the other two leave that to the caller.
 */
#include "app/services/review_init.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/clock.h"
#include "app/db.h"
#include "app/numbers.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"

namespace drillwise::services {

namespace {

struct HistoryCard {
    scheduler::ReviewOutcome outcome;
    // The date text as progress holds it, not reformatted, because upgrade_review_states compares
    // it with last_success_at as text in its query.
    std::string init_last_at;
};

// Seeded by the problem's slug, so every device makes the same card of the same dates.
HistoryCard _card_from_history(const scheduler::CardEngine& engine, const std::string& slug,
                               const std::string& first_text, const std::optional<std::string>& last_text) {
    DateTime first = parse_iso_strict(first_text);
    std::optional<DateTime> last;
    if (last_text) last = parse_iso_strict(*last_text);
    return {scheduler::init_from_history(first, last, slug, engine), last_text ? *last_text : first_text};
}

// Whether solve time `a` is later than `b`. Sites keep their own offsets, so two texts
// can sort apart from their instants ("23:30-05:00" is after "01:00+00:00" of the next
// day); texts that do not read are compared as text.
bool _later(const std::string& a, const std::string& b) {
    auto x = parse_iso(a), y = parse_iso(b);
    if (x && y) return *x > *y;
    return a > b;
}

}  // namespace

// Problems that already have a card are not selected, so calling again adds cards only for newly
// solved ones. Returns the number of cards made.
int initialize_review_states(db::Connection& conn) {
    // A setting that is no number falls back to 14. The floor of 1 keeps the modulo below from
    // dividing by zero.
    const int64_t window = std::max<int64_t>(1, parse_int_or(db::get_setting(conn, "onboarding_days"), 14));
    auto rows = conn.query(
        "SELECT p.id, p.slug, pr.first_success_at, pr.last_success_at FROM problems p "
        "JOIN progress pr ON pr.problem_id = p.id "
        "WHERE pr.solved_status = 1 AND NOT EXISTS (SELECT 1 FROM review_state rs WHERE rs.problem_id = p.id) "
        "ORDER BY p.list_positions, p.id");
    if (rows.empty()) return 0;

    const scheduler::CardEngine engine(scheduler::read_engine_settings(conn));
    // One clock reading serves the whole batch, so the staggered due times lie whole days apart.
    const DateTime now = now_utc();
    const std::string created_at = to_iso(now);
    const int64_t selected = static_cast<int64_t>(rows.size());
    int64_t stagger = 0;
    auto insert = conn.prepare(
        "INSERT INTO review_state (problem_id, card_json, due_at, historical_date_known, init_case, init_last_at, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (const auto& row : rows) {
        auto first = row["first_success_at"].opt_text();
        // The first date alone decides: a problem with only a last solve date is treated as
        // undated.
        if (first) {
            auto card =
                _card_from_history(engine, row["slug"].text_or_empty(), *first, row["last_success_at"].opt_text());
            insert.bind({row["id"], card.outcome.card_json, to_iso(card.outcome.due_at), 1, "exact_history",
                         card.init_last_at, created_at});
        } else {
            // More undated problems than days: cycle through the window. Otherwise spread
            // them evenly; the spread divides by every selected problem, dated ones too.
            const int64_t offset_days = selected > window ? stagger % window : stagger * window / selected;
            // With a window of 14 and 7 problems, all undated, the offsets are 0, 2, 4 and so on
            // to 12; with 20 problems the fifteenth starts again at 0. The offset stays below the
            // window either way.
            DateTime due = now;
            due.wall_us += offset_days * US_PER_DAY;
            auto [card_json, due_at] = scheduler::new_card_json(due);
            insert.bind({row["id"], card_json, to_iso(due_at), 0, "status_only", nullptr, created_at});
            // Dated problems do not advance this, so undated ones take consecutive steps in list
            // order.
            ++stagger;
        }
        insert.run();
    }
    return static_cast<int>(rows.size());
}

int upgrade_review_states(db::Connection& conn) {
    // A card the user has reviewed in the app is never rebuilt.
    auto rows = conn.query(
        "SELECT rs.problem_id, p.slug, rs.init_case, rs.init_last_at, pr.first_success_at, pr.last_success_at "
        "FROM review_state rs JOIN progress pr ON pr.problem_id = rs.problem_id "
        "JOIN problems p ON p.id = rs.problem_id "
        "WHERE pr.first_success_at IS NOT NULL "
        "AND NOT EXISTS (SELECT 1 FROM reviews r WHERE r.problem_id = rs.problem_id) "
        "AND (rs.init_case = 'status_only' OR (pr.last_success_at IS NOT NULL "
        "AND pr.last_success_at IS NOT COALESCE(rs.init_last_at, pr.first_success_at))) "
        "ORDER BY rs.problem_id");
    // The query compares dates as text, so it also lets through one instant written with another
    // offset, or a date that moved back. This drops both. A status_only card stays, since gaining
    // a first date is reason enough to rebuild it.
    std::erase_if(rows, [](const db::Row& row) {
        if (row["init_case"].opt_text() == "status_only") return false;
        auto base = row["init_last_at"].opt_text();
        return !_later(row["last_success_at"].as_text(), base ? *base : row["first_success_at"].as_text());
    });
    if (rows.empty()) return 0;
    const scheduler::CardEngine engine(scheduler::read_engine_settings(conn));
    auto update = conn.prepare(
        "UPDATE review_state SET card_json = ?, due_at = ?, historical_date_known = 1, init_case = 'exact_history', "
        "init_last_at = ? WHERE problem_id = ?");
    for (const auto& row : rows) {
        auto card = _card_from_history(engine, row["slug"].text_or_empty(), row["first_success_at"].as_text(),
                                       row["last_success_at"].opt_text());
        // Storing the new init_last_at takes the row out of the next call's selection until a
        // later solve date appears.
        update.bind({card.outcome.card_json, to_iso(card.outcome.due_at), card.init_last_at, row["problem_id"]});
        update.run();
    }
    return static_cast<int>(rows.size());
}

int regrade_history_cards(db::Connection& conn) {
    // The setting marks the work as done, so later calls return before taking the write lock.
    if (db::get_setting(conn, "fsrs_init_grade") == "hard") return 0;
    conn.begin_write();
    try {
        auto rows = conn.query(
            "SELECT rs.problem_id, pb.slug, p.first_success_at, p.last_success_at FROM review_state rs "
            "JOIN progress p ON p.problem_id = rs.problem_id JOIN problems pb ON pb.id = rs.problem_id "
            "WHERE p.first_success_at IS NOT NULL "
            "AND NOT EXISTS (SELECT 1 FROM reviews r WHERE r.problem_id = rs.problem_id)");
        const scheduler::CardEngine engine(scheduler::read_engine_settings(conn));
        for (const auto& row : rows) {
            HistoryCard card = _card_from_history(engine, row["slug"].text_or_empty(), row["first_success_at"].as_text(),
                                                  row["last_success_at"].opt_text());
            conn.execute(
                "UPDATE review_state SET card_json = ?, due_at = ?, historical_date_known = 1, "
                "init_case = 'exact_history', init_last_at = ? WHERE problem_id = ?",
                {card.outcome.card_json, to_iso(card.outcome.due_at), card.init_last_at, row["problem_id"].as_int()});
        }
        // Written in the same transaction as the cards: a failure undoes both, and the next call
        // starts over instead of taking half the work for finished. It is set even when no card
        // qualified.
        db::put_setting(conn, "fsrs_init_grade", "hard");
        conn.commit();
        return static_cast<int>(rows.size());
    } catch (...) {
        conn.rollback();
        throw;
    }
}

}  // namespace drillwise::services
