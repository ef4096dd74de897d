#include "app/scheduler/review_queue.h"

#include <algorithm>
#include <set>

#include "app/scheduler/plan_settings.h"
#include "app/scheduler/relearn.h"

namespace drillwise::scheduler {

namespace {

// A scheduled card with what a ReviewItem shows of its problem.
struct _CardRow {
    int64_t problem_id = 0;
    std::string due_at;
    std::optional<DateTime> due;  // nullopt for an empty due_at, which is never due
    bool historical_date_known = false;
    std::string slug;
    std::string title;
    std::optional<std::string> difficulty;
    std::optional<std::string> category;
    std::optional<std::string> url;
    std::optional<std::string> last_solved;
};

std::optional<std::string> _first_nonempty(std::initializer_list<const db::Value*> values) {
    for (const db::Value* v : values)
        if (v->is_text() && !v->as_text().empty()) return v->as_text();
    return std::nullopt;
}

// Every card joined to its problem (cards without one drop out), by due_at as text: the
// longest overdue first.
std::vector<_CardRow> _card_rows(db::Connection& conn) {
    auto rows = conn.query(
        "SELECT rs.problem_id, rs.due_at, rs.historical_date_known, p.slug, p.title, p.difficulty, "
        "p.category, p.url, pr.last_success_at, pr.first_success_at, pr.first_seen_solved_at "
        "FROM review_state rs JOIN problems p ON p.id = rs.problem_id "
        "LEFT JOIN progress pr ON pr.problem_id = rs.problem_id "
        "ORDER BY rs.due_at ASC, rs.problem_id ASC");
    std::vector<_CardRow> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        _CardRow c;
        c.problem_id = row[0].as_int();
        c.due_at = row[1].text_or_empty();
        c.due = _parse_dt(c.due_at);
        c.historical_date_known = !row[2].is_null() && row[2].as_int() != 0;
        c.slug = row[3].text_or_empty();
        c.title = row[4].text_or_empty();
        c.difficulty = row[5].opt_text();
        c.category = row[6].opt_text();
        c.url = row[7].opt_text();
        c.last_solved = _first_nonempty({&row[8], &row[9], &row[10]});
        out.push_back(std::move(c));
    }
    return out;
}

ReviewItem _review_item(db::Statement& newest_review, const _CardRow& card, Date today,
                        const std::optional<std::string>& why = std::nullopt) {
    ReviewItem item;
    item.problem_id = card.problem_id;
    item.slug = card.slug;
    item.title = card.title;
    item.difficulty = card.difficulty;
    item.category = card.category;
    item.url = card.url;
    item.due_at = card.due_at;
    item.last_solved = card.last_solved;

    newest_review.bind({card.problem_id});
    bool reviewed = newest_review.step();
    if (reviewed) {
        item.last_reviewed = newest_review.column(0).opt_text();
        item.last_rating = newest_review.column(1).opt_text();
        item.last_failure_reason = newest_review.column(2).opt_text();
    }
    newest_review.reset();

    if (card.due) item.overdue_days = std::max<int64_t>(0, today.days - local_date(*card.due).days);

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

db::Statement _newest_review_statement(db::Connection& conn) {
    return conn.prepare(
        "SELECT reviewed_at, rating, failure_reason FROM reviews WHERE problem_id = ? "
        "ORDER BY reviewed_at DESC, id DESC LIMIT 1");
}

}  // namespace

DueReviews reviews_due(db::Connection& conn, const Settings& settings, const DateTime& now,
                       std::optional<int64_t> limit) {
    return reviews_due(conn, settings, now, limit, relearn_candidates(conn, now));
}

std::vector<ReviewItem> upcoming_reviews(db::Connection& conn, const DateTime& now, int64_t count) {
    if (count <= 0) return {};
    return upcoming_reviews(conn, now, count, relearn_candidates(conn, now));
}

DueReviews reviews_due(db::Connection& conn, const Settings& settings, const DateTime& now,
                       std::optional<int64_t> limit, const std::map<int64_t, std::string>& relearn) {
    const Date today = local_date(now);
    const DateTime end_of_today = _end_of_today(today);
    const int64_t cap = limit ? *limit : int_setting(settings, "max_reviews_per_day");

    std::vector<const _CardRow*> due;
    const auto cards = _card_rows(conn);
    for (const auto& card : cards)
        if (card.due && *card.due <= end_of_today && !relearn.count(card.problem_id)) due.push_back(&card);

    DueReviews out;
    out.total_due = int64_t(due.size());
    const size_t shown = cap < 0 ? due.size() : std::min(due.size(), size_t(cap));
    auto newest_review = _newest_review_statement(conn);
    out.reviews.reserve(shown);
    for (size_t i = 0; i < shown; ++i) out.reviews.push_back(_review_item(newest_review, *due[i], today));
    return out;
}

std::vector<ReviewItem> upcoming_reviews(db::Connection& conn, const DateTime& now, int64_t count,
                                         const std::map<int64_t, std::string>& relearn) {
    std::vector<ReviewItem> out;
    if (count <= 0) return out;
    const Date today = local_date(now);
    const DateTime end_of_today = _end_of_today(today);

    // A second review on the same day tests short-term memory rather than recall.
    std::set<int64_t> reviewed_today;
    for (const auto& row :
         conn.query("SELECT DISTINCT problem_id FROM reviews WHERE reviewed_at >= ?", {local_midnight_iso(today)}))
        reviewed_today.insert(row[0].as_int());

    auto newest_review = _newest_review_statement(conn);
    for (const auto& card : _card_rows(conn)) {
        if (int64_t(out.size()) >= count) break;
        if (!card.due || *card.due <= end_of_today) continue;
        if (reviewed_today.count(card.problem_id) || relearn.count(card.problem_id)) continue;
        out.push_back(_review_item(newest_review, card, today, "Ahead of schedule — due " + fmt_local(card.due_at)));
    }
    return out;
}

}  // namespace drillwise::scheduler
