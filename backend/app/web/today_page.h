// The Today page (/): the day's plan (reviews due, new problems paced toward the
// deadline, notes), a greeting, and the notice of the last rating with its Undo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "app/scheduler/daily_plan.h"
#include "app/web/history_read.h"
#include "app/web/undo_notice.h"
#include "platform/sqlite.h"

namespace drillwise::web {

// The newest in-app rating of a problem of the New list: rating a new problem records a
// review but leaves it unsolved until the practice site shows the solve, so it stays in
// the list; the page says so instead of looking as if the rating was lost.
struct NewItemRating {
    std::string rating;  // the rating word
    bool today = false;  // given since local midnight
    std::string when;    // "today" or "on Mar 4"
};

struct TodayNewItem {
    scheduler::NewItem item;
    std::optional<NewItemRating> rated;
};

// What the address asks of the page.
struct TodayRequest {
    bool more = false;  // every due review (and reviews ahead when none is due)
    std::string message;
    std::string error;
    std::optional<int64_t> undo_id;
};

struct TodayPage {
    TodayRequest request;
    // The plan; its new problems are in `new_items`, open ones first, then those rated
    // today (done for today though still unsolved, listed last and not counted).
    scheduler::DailyPlan plan;
    std::vector<TodayNewItem> new_items;
    int64_t new_open = 0;                // new items not rated today
    int64_t review_cap = 8;              // the max_reviews_per_day setting
    std::optional<std::string> source;   // the connected practice site
    std::string user_first_name;         // of its username; "" without one
    std::string greeting;                // greeting_for_hour of the local hour
    std::string today_label;             // "Monday, June 1"
    std::optional<UndoNotice> undo;
    HistoryRead history;  // cards on estimated dates and what reads their real ones
};

// The page at `now`. Runs after the quick check, so the plan counts what it found.
// Raises BadTimestamp for a stored timestamp that is not ISO 8601, DbError on a
// database failure.
TodayPage build_today_page(db::Connection& conn, const TodayRequest& request, const DateTime& now);

// The template context of today.html.
nlohmann::json today_context(const TodayPage& page);

// "Good morning" before 12:00, "Good afternoon" before 18:00, else "Good evening".
std::string greeting_for_hour(int local_hour);

}  // namespace drillwise::web
