// The review page of one problem (/review/{id}): the rating form with the due time each
// rating would give, the memory estimate, where the review stands in today's set, the
// problem's animation and its review history, each entry editable in place.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/clock.h"
#include "app/scheduler/daily_plan.h"
#include "app/scheduler/problem_reviews.h"
#include "app/services/card_marks.h"
#include "app/services/review_changes.h"
#include "app/web/undo_notice.h"
#include "platform/sqlite.h"

namespace drillwise::web {

// Field name -> the message shown beside the field of a refused form.
using FieldErrors = std::map<std::string, std::string>;

// A history entry's edit that was refused: shown open, with what was posted and why.
struct HistoryDraft {
    int64_t review_id = 0;
    services::ReviewAnswer answer;
    FieldErrors errors;
};

// The review recorded last for a problem: the version a rating form carries.
using LatestRating = scheduler::RecordedReview;

// The newest recorded review of `problem_id`; id 0 when there is none. Raises DbError.
LatestRating latest_rating(db::Connection& conn, int64_t problem_id);

// "3 s ago", "4 min ago", "2 h ago" or "on Mar 4" for a review at `at` seen at `now`.
std::string rated_ago(const std::string& at, const DateTime& now);

// What the page shows beyond the problem: where the user came from, the notice of a
// change they may undo, and, for a refused rating or edit, what they posted with each
// refusal beside its field.
struct ReviewRequest {
    std::optional<int64_t> event_id;  // the activity prompt the user came from
    int64_t more = 0;  // back to the extended Today view when not 0 (shown as given)
    std::optional<int64_t> undo_id;
    std::string message;
    std::string error;
    std::optional<services::ReviewAnswer> draft;  // the rating form's refused post
    FieldErrors draft_errors;
    std::optional<HistoryDraft> history_draft;
    // A rating posted from a page older than the newest review: what that review was and
    // how long ago, so the page asks before a second one is recorded.
    std::optional<LatestRating> stale;
    std::optional<int64_t> mark_undo_id;  // a suspend/resume/reset/due change to undo
    std::string due_draft;                // a refused due date, as posted
    FieldErrors mark_errors;              // its refusal, by field ("date")
};

struct ReviewProblem {
    int64_t id = 0;
    std::string slug;
    std::string title;
    std::optional<std::string> difficulty;
    std::optional<std::string> category;
    std::optional<std::string> url;  // only an http(s) address (external_link)
    std::optional<std::string> first_success_at;
    std::optional<std::string> last_success_at;
    std::optional<std::string> due_at;
    std::optional<std::string> card_json;  // nullopt before the card exists
};

// One stored review, newest first.
struct HistoryEntry {
    int64_t id = 0;
    std::string rating;
    std::string help_level;  // "" and "none" both mean no help
    std::optional<std::string> failure_reason;
    std::optional<std::string> note;
    std::optional<std::string> reviewed_at;
    std::optional<std::string> next_due_at;
};

// The due time each rating would give, as the rating buttons show it.
struct RatingPreview {
    std::string rating;  // the word
    std::string label;
    std::string due;  // UTC ISO text
    std::string rel;  // preview_rel
};

struct ReviewDue {
    std::string label;    // local date and time
    std::string overdue;  // "due now", "1 day overdue", "3 days overdue"; "" when not due
};

struct ReviewPage {
    ReviewRequest request;
    ReviewProblem problem;
    std::vector<HistoryEntry> history;  // at most the newest 100
    std::optional<double> recall;       // nullopt without a card
    bool just_reviewed = false;         // reviewed within 12 hours (recall reads 100%)
    std::optional<ReviewDue> due;
    // Where this review stands in today's set, as Today lists it; nullopt when today's set
    // is empty or holds reviews ahead of schedule.
    std::optional<scheduler::ReviewStanding> standing;
    std::vector<RatingPreview> previews;
    std::optional<UndoNotice> undo;
    LatestRating latest;  // its id is the version the rating form posts back as `seen`
    services::CardMark mark;  // suspended, reset or set by hand (services/card_marks.h)
    Date today;               // the local today, the earliest due date a user may set
};

// The page of `problem_id` at `now`; nullopt when there is no such problem. Reads only.
// Raises BadTimestamp for a stored timestamp that is not ISO 8601, fsrs::BadCard for an
// unreadable card, DbError on a database failure.
std::optional<ReviewPage> build_review_page(db::Connection& conn, int64_t problem_id, const ReviewRequest& request,
                                            const DateTime& now);

// The template context of review.html.
nlohmann::json review_context(const ReviewPage& page);

// The short distance from now to a previewed due time, `hours` ahead: "~1h" below 1.5
// hours; below 48 hours the hours rounded half to even ("36h"); else the days rounded
// half to even ("12d"; 2.5 days gives "2d", 3.5 days "4d").
std::string preview_rel(double hours);

}  // namespace drillwise::web
