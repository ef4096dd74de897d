/*
 * Builds the review lists from one ordered read of the scheduled cards. The cards are split in
 * memory by comparing their due instant with the end of the local day, and the filters keep the
 * order the SQL gave them. Only cards about to be shown cost a further query, run through one
 * prepared statement that is bound again for each card. The overloads that take a relearn map do
 * the work under a ReadSnapshot; the shorter ones fetch that map and pass it on.
 */
#include "app/scheduler/review_queue.h"

#include <algorithm>
#include <set>

#include "app/scheduler/localtime.h"
#include "app/scheduler/plan_settings.h"
#include "app/scheduler/read_snapshot.h"
#include "app/scheduler/relearn.h"
#include "app/scheduler/not_suspended.h"

namespace drillwise::scheduler {

namespace {

// A scheduled card as the queues sort it; what an item shows of its problem is read
// only for the cards shown.
struct CardRow {
    int64_t problem_id = 0;
    std::string due_at;
    std::optional<DateTime> due;  // nullopt for an empty due_at, which is never due
    // NULL in the database reads as false. It only affects the reason shown for a card without any
    // review.
    bool historical_date_known = false;
};

// Skips NULL, values that are not text and empty text alike, so the order of the arguments is the
// order of preference.
std::optional<std::string> _first_nonempty(std::initializer_list<db::Value> values) {
    for (const db::Value& v : values)
        if (v.is_text() && !v.as_text().empty()) return v.as_text();
    return std::nullopt;
}

// Every card with a problem (cards without one drop out), by due_at as text: the longest
// overdue first.
std::vector<CardRow> _card_rows(db::Connection& conn) {
    // problem_id breaks ties, so cards with the same due_at keep the same order from one read to
    // the next, and a capped list cuts at the same place.
    auto st = conn.prepare(
        "SELECT rs.problem_id, rs.due_at, rs.historical_date_known "
        "FROM review_state rs JOIN problems p ON p.id = rs.problem_id WHERE " +
        not_suspended("rs.problem_id") + " ORDER BY rs.due_at ASC, rs.problem_id ASC");
    std::vector<CardRow> out;
    while (st.step()) {
        CardRow c;
        c.problem_id = st.column(0).as_int();
        c.due_at = st.column(1).text_or_empty();
        // A due_at that is neither empty nor ISO 8601 raises here, so one such row fails the whole
        // list, even when its card would not have been shown.
        c.due = _parse_dt(c.due_at);
        const db::Value known = st.column(2);
        c.historical_date_known = !known.is_null() && known.as_int() != 0;
        out.push_back(std::move(c));
    }
    return out;
}

// One statement per shown review: the problem, its progress and its newest review.
db::Statement _item_statement(db::Connection& conn) {
    // The subquery picks a single review id, so the joins give at most one row per problem; id
    // DESC decides between reviews of the same instant. The last column tells a problem without
    // reviews from one whose newest review has NULL fields. _review_item reads the columns by
    // position, so both must change together.
    return conn.prepare(
        "SELECT p.slug, p.title, p.difficulty, p.category, p.url, "
        "pr.last_success_at, pr.first_success_at, pr.first_seen_solved_at, "
        "r.reviewed_at, r.rating, r.failure_reason, r.id IS NOT NULL "
        "FROM problems p LEFT JOIN progress pr ON pr.problem_id = p.id "
        "LEFT JOIN reviews r ON r.id = (SELECT id FROM reviews WHERE problem_id = p.id "
        "ORDER BY reviewed_at DESC, id DESC LIMIT 1) "
        "WHERE p.id = ?");
}

// The cards due by the end of today, longest overdue first, without relearn candidates.
std::vector<const CardRow*> _due_cards(const std::vector<CardRow>& cards, const DateTime& end_of_today,
                                       const std::map<int64_t, std::string>& relearn) {
    // The pointers reach into `cards`, so the caller must keep that vector alive and unchanged
    // while it uses the result.
    std::vector<const CardRow*> due;
    for (const auto& card : cards)
        if (card.due && *card.due <= end_of_today && !relearn.count(card.problem_id)) due.push_back(&card);
    return due;
}

// Up to `count` cards due after today, soonest first, without relearn candidates and
// problems already reviewed today: a second review on the same day tests short-term
// memory rather than recall.
std::vector<const CardRow*> _upcoming_cards(db::Connection& conn, const std::vector<CardRow>& cards, Date today,
                                            int64_t count, const std::map<int64_t, std::string>& relearn) {
    std::vector<const CardRow*> out;
    if (count <= 0) return out;
    const DateTime end_of_today = _end_of_today(today);
    // Read once into a set, so the loop below needs no query per card.
    std::set<int64_t> reviewed_today;
    for (const auto& row :
         conn.query("SELECT DISTINCT problem_id FROM reviews WHERE reviewed_at >= ?", {local_midnight_iso(today)}))
        reviewed_today.insert(row[0].as_int());
    for (const auto& card : cards) {
        // The cards come soonest first, so the first `count` that pass the tests are the nearest
        // ones and the rest need no look.
        if (int64_t(out.size()) >= count) break;
        if (!card.due || *card.due <= end_of_today) continue;
        if (reviewed_today.count(card.problem_id) || relearn.count(card.problem_id)) continue;
        out.push_back(&card);
    }
    return out;
}

// Fills one item through the shared statement. Each way out after the bind resets it, because
// SQLite takes no new bindings on a stepped statement until it is reset, and the next card would
// fail.
std::optional<ReviewItem> _review_item(db::Statement& details, const CardRow& card, Date today,
                                       const std::optional<std::string>& why = std::nullopt) {
    details.bind({card.problem_id});
    if (!details.step()) {  // the problem went away since the cards were read
        details.reset();
        return std::nullopt;
    }
    ReviewItem item;
    item.problem_id = card.problem_id;
    item.slug = details.column(0).text_or_empty();
    item.title = details.column(1).text_or_empty();
    item.difficulty = details.column(2).opt_text();
    item.category = details.column(3).opt_text();
    item.url = details.column(4).opt_text();
    item.due_at = card.due_at;
    // The newest known solve date wins: last success, then first success, then the time the
    // problem was first seen solved.
    item.last_solved = _first_nonempty({details.column(5), details.column(6), details.column(7)});
    const bool reviewed = details.column(11).as_int() != 0;
    if (reviewed) {
        item.last_reviewed = details.column(8).opt_text();
        item.last_rating = details.column(9).opt_text();
        item.last_failure_reason = details.column(10).opt_text();
    }
    // The reset comes after the last column read, since column values do not outlive it.
    details.reset();

    // Counts local calendar dates, not 24-hour periods: a card due yesterday at 23:00 is 1 day
    // overdue at 01:00 today. Cards due later today or ahead give 0.
    if (card.due) item.overdue_days = std::max<int64_t>(0, today.days - local_date(*card.due).days);

    // The first match wins. A reason from the caller beats the rest, and two or more days overdue
    // beats the import wordings even for a card never reviewed. A card one day overdue falls
    // through to the later cases.
    if (why)
        item.why = *why;
    else if (item.overdue_days >= 2)
        item.why = std::to_string(item.overdue_days) + " days overdue";
    else if (!card.historical_date_known && !reviewed)
        item.why = "Baseline review — solve date unknown, scheduled during onboarding";
    else if (!reviewed)
        item.why = "First scheduled review since import";
    else
        item.why = "Due for memory reinforcement (scheduled by FSRS)";
    return item;
}

}  // namespace

DueReviews reviews_due(db::Connection& conn, const PlanSettings& settings, const DateTime& now,
                       std::optional<int64_t> limit) {
    return reviews_due(conn, settings, now, limit, relearn_candidates(conn, now));
}

// Checks `count` first, so that an empty request does not read the relearn candidates.
std::vector<ReviewItem> upcoming_reviews(db::Connection& conn, const DateTime& now, int64_t count) {
    if (count <= 0) return {};
    return upcoming_reviews(conn, now, count, relearn_candidates(conn, now));
}

DueReviews reviews_due(db::Connection& conn, const PlanSettings& settings, const DateTime& now,
                       std::optional<int64_t> limit, const std::map<int64_t, std::string>& relearn) {
    // Lives to the end of the function, so the card query and the queries per item all run under
    // it.
    const ReadSnapshot snapshot(conn);
    const Date today = local_date(now);
    const DateTime end_of_today = _end_of_today(today);
    const int64_t cap = limit ? *limit : settings.max_reviews_per_day;

    const auto cards = _card_rows(conn);
    const std::vector<const CardRow*> due = _due_cards(cards, end_of_today, relearn);

    DueReviews out;
    out.total_due = int64_t(due.size());
    // With 12 cards due, a cap of 5 shows 5, a cap of 0 shows none and a cap of -1 shows all 12;
    // total_due is 12 each time.
    const size_t shown = cap < 0 ? due.size() : std::min(due.size(), size_t(cap));
    auto details = _item_statement(conn);
    out.reviews.reserve(shown);
    // A card whose item comes back empty is not replaced by the next one, so the list can be
    // shorter than `shown`.
    for (size_t i = 0; i < shown; ++i)
        if (auto item = _review_item(details, *due[i], today)) out.reviews.push_back(std::move(*item));
    return out;
}

std::vector<ReviewItem> upcoming_reviews(db::Connection& conn, const DateTime& now, int64_t count,
                                         const std::map<int64_t, std::string>& relearn) {
    const ReadSnapshot snapshot(conn);
    std::vector<ReviewItem> out;
    if (count <= 0) return out;
    const Date today = local_date(now);
    auto details = _item_statement(conn);
    const auto cards = _card_rows(conn);
    for (const CardRow* card : _upcoming_cards(conn, cards, today, count, relearn))
        if (auto item = _review_item(details, *card, today, "Ahead of schedule — due " + fmt_local(card->due_at)))
            out.push_back(std::move(*item));
    return out;
}

// Shares _due_cards and _upcoming_cards with the functions above, so a change to either selection
// reaches this list too. It runs no query per card.
ListedReviews listed_reviews(db::Connection& conn, const PlanSettings& settings, const DateTime& now,
                             bool all_reviews, const std::map<int64_t, std::string>& relearn) {
    const ReadSnapshot snapshot(conn);
    const Date today = local_date(now);
    const auto cards = _card_rows(conn);
    std::vector<const CardRow*> listed = _due_cards(cards, _end_of_today(today), relearn);
    ListedReviews out;
    out.due = int64_t(listed.size());
    // With `all_reviews` the cap is -1, so 30 due cards all stay; without it, a setting of 10
    // keeps the first 10. When reviewing ahead, a setting of 0 or less yields no cards, and
    // `ahead` stays false.
    if (all_reviews && listed.empty()) {
        listed = _upcoming_cards(conn, cards, today, settings.max_reviews_per_day, relearn);
        out.ahead = !listed.empty();
    } else if (const int64_t cap = all_reviews ? -1 : settings.max_reviews_per_day;
               cap >= 0 && int64_t(listed.size()) > cap) {
        listed.resize(size_t(cap));  // as reviews_due caps its list
    }
    for (const CardRow* card : listed) out.problem_ids.push_back(card->problem_id);
    return out;
}

}  // namespace drillwise::scheduler
