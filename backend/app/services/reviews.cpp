#include "app/services/reviews.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/db.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/scheduler/fsrs_settings.h"

namespace drillwise::services {

namespace sch = drillwise::scheduler;

namespace {

// A stored timestamp that must be there; a text without offset counts as UTC.
DateTime _stored_time(const std::string& text) { return sch::_utc(parse_iso_strict(text)); }

std::optional<std::string> _nonempty(const db::Value& v) {
    if (v.is_null() || v.text_or_empty().empty()) return std::nullopt;
    return v.as_text();
}

}  // namespace

std::optional<int64_t> resolve_pending_events(db::Connection& conn, int64_t problem_id,
                                              std::optional<int64_t> event_id) {
    std::optional<int64_t> submission;
    if (event_id && *event_id != 0) {
        if (auto row = conn.query_one("SELECT submission_id FROM pending_events WHERE id = ?", {*event_id}))
            submission = (*row)[0].opt_int();
    }
    if (!submission) {
        submission = conn.scalar(
                             "SELECT submission_id FROM pending_events WHERE problem_id = ? AND resolved = 0 "
                             "AND submission_id IS NOT NULL ORDER BY detected_at DESC, id DESC LIMIT 1",
                             {problem_id})
                         .opt_int();
    }
    // Whichever door the user came through, the same solve cannot be rated twice.
    conn.execute("UPDATE pending_events SET resolved = 1 WHERE problem_id = ? AND resolved = 0", {problem_id});
    return submission;
}

void rebuild_review_state(db::Connection& conn, int64_t problem_id, std::optional<DateTime> now) {
    std::optional<std::string> first, last;
    if (auto progress =
            conn.query_one("SELECT first_success_at, last_success_at FROM progress WHERE problem_id = ?", {problem_id})) {
        first = _nonempty((*progress)[0]);
        last = _nonempty((*progress)[1]);
    }
    const bool has_solve_dates = first.has_value();
    // The fuzz of every replayed review is seeded by the problem's slug (with the review's
    // time and rating), so every device replays this history into the same card.
    const std::string slug =
        conn.scalar("SELECT slug FROM problems WHERE id = ?", {problem_id}).text_or_empty();

    struct Review {
        int64_t id;
        DateTime at;
        sch::fsrs::Rating rating;
    };
    std::vector<Review> history;
    for (const auto& row : conn.query(
             "SELECT id, reviewed_at, rating FROM reviews WHERE problem_id = ? ORDER BY reviewed_at ASC, id ASC",
             {problem_id}))
        history.push_back({row[0].as_int(), _stored_time(row[1].text_or_empty()),
                           sch::rating_from_word(row[2].text_or_empty())});

    const sch::CardEngine engine(sch::read_engine_settings(conn));
    sch::fsrs::Card card =
        has_solve_dates
            ? sch::init_card_from_history(_stored_time(*first),
                                          last ? std::optional<DateTime>(_stored_time(*last)) : std::nullopt, slug,
                                          engine)
            : sch::new_card(now ? *now : now_utc());

    // A reset or a hand-set due date (card_marks) acts at its own time in the history: a
    // reset starts the card over as a solve at that moment, a set date moves only the due
    // time. Each is folded into the review before it, whose next_due_at then still says
    // the due time the card had until the next review.
    struct Mark {
        DateTime at;
        std::optional<DateTime> due;  // nullopt: a reset
    };
    std::vector<Mark> marks;
    if (auto mark = conn.query_one("SELECT reset_at, due_set_at, due_override FROM card_marks WHERE problem_id = ?",
                                   {problem_id})) {
        if (auto reset = _nonempty((*mark)[0])) marks.push_back({_stored_time(*reset), std::nullopt});
        const auto set_at = _nonempty((*mark)[1]);
        const auto due = _nonempty((*mark)[2]);
        if (set_at && due) marks.push_back({_stored_time(*set_at), _stored_time(*due)});
        std::stable_sort(marks.begin(), marks.end(),
                         [](const Mark& a, const Mark& b) { return a.at.utc_us() < b.at.utc_us(); });
    }

    auto write_next_due = conn.prepare("UPDATE reviews SET next_due_at = ? WHERE id = ?");
    std::optional<int64_t> previous;
    size_t next_mark = 0;
    auto apply_marks_until = [&](std::optional<DateTime> until) {
        bool moved = false;
        for (; next_mark < marks.size() && (!until || marks[next_mark].at.utc_us() <= until->utc_us()); ++next_mark) {
            const Mark& m = marks[next_mark];
            if (m.due)
                card.due = *m.due;
            else
                card = sch::init_card_from_history(m.at, std::nullopt, slug, engine);
            moved = true;
        }
        if (moved && previous) {
            write_next_due.bind({to_iso(card.due), *previous});
            write_next_due.run();
        }
    };
    for (const auto& review : history) {
        apply_marks_until(review.at);
        card = sch::review_card(card, review.rating, review.at, slug, engine);
        write_next_due.bind({to_iso(card.due), review.id});
        write_next_due.run();
        previous = review.id;
    }
    apply_marks_until(std::nullopt);

    const std::string card_json = sch::card_to_json(card);
    const std::string due_at = to_iso(card.due);
    if (conn.scalar("SELECT 1 FROM review_state WHERE problem_id = ?", {problem_id}).is_null()) {
        const char* init_case = !history.empty() ? "reviewed" : has_solve_dates ? "exact_history" : "status_only";
        conn.execute(
            "INSERT INTO review_state (problem_id, card_json, due_at, historical_date_known, init_case, "
            "init_last_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {problem_id, card_json, due_at, has_solve_dates ? 1 : 0, init_case,
             has_solve_dates ? (last ? last : first) : std::nullopt, db::utcnow_iso()});
    } else {
        conn.execute("UPDATE review_state SET card_json = ?, due_at = ? WHERE problem_id = ?",
                     {card_json, due_at, problem_id});
    }
}

int64_t reconcile_review_states(db::Connection& conn, std::optional<DateTime> now) {
    // The newest review of each problem: the last row per problem in this order.
    std::map<int64_t, std::optional<std::string>> newest_next_due;
    auto st = conn.prepare(
        "SELECT problem_id, next_due_at FROM reviews ORDER BY problem_id, reviewed_at, id");
    while (st.step()) newest_next_due[st.column(0).as_int()] = st.column(1).opt_text();

    std::map<int64_t, std::optional<std::string>> card_due;
    auto cards = conn.prepare("SELECT problem_id, due_at FROM review_state");
    while (cards.step()) card_due[cards.column(0).as_int()] = cards.column(1).opt_text();

    std::vector<int64_t> stale;
    for (const auto& [problem_id, next_due] : newest_next_due) {
        auto card = card_due.find(problem_id);
        if (card == card_due.end() || !next_due || !card->second || *next_due != *card->second)
            stale.push_back(problem_id);
    }
    for (int64_t problem_id : stale) rebuild_review_state(conn, problem_id, now);
    return int64_t(stale.size());
}

}  // namespace drillwise::services
