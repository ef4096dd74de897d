// The review loop's changes to study data, each one whole: rating a problem, editing a
// past review and deleting one. Each function takes the database's write lock before it
// reads what it changes (so simultaneous ratings of one problem never lose one), reads
// the clock after the lock, writes everything in one transaction, commits, and then
// hands the change to the cloud hook (services::cloud_exchange().local_change). The same transaction leaves an
// undo record (review_undo.h), so the page can offer to take the change back.
//
// Handlers only parse the form, call one of these and redirect. Each raises DbError on a
// database failure, with nothing written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/sqlite.h"

namespace drillwise::services {

// The longest note a review keeps, in characters (code points): a long paragraph, not a
// pasted file.
inline constexpr size_t NOTE_MAX_CHARS = 10'000;

// What the review form posts about one review.
struct ReviewAnswer {
    std::string rating = "";          // "again", "hard", "good" or "easy"
    std::string failure_reason = "";  // "" for none (stored as null)
    std::string help_level = "none";  // "none" or "" for no help; any other value is help used
    std::string note = "";            // "" for none (stored as null)
};

// What a recorded rating did.
struct RecordedReview {
    int64_t review_id = 0;
    std::string reviewed_at;  // ISO text, UTC
    std::string next_due_at;  // ISO text, UTC
    int64_t undo_id = 0;      // the undo record of this rating
};

// Rates `problem_id`: applies the rating to its card (a fresh card when it has none, which
// this creates with init_case "reviewed"), resolves every open prompt of the problem
// (`event_id` names the prompt the user came from; see resolve_pending_events), inserts
// the review and stores the card; commits; queues the cloud upload. Raises
// std::invalid_argument for a rating outside the four words or a note longer than
// NOTE_MAX_CHARS, and DbError for a problem that does not exist (the foreign key),
// before anything is written.
RecordedReview record_review(db::Connection& conn, int64_t problem_id, const ReviewAnswer& answer,
                             std::optional<int64_t> event_id);

// Replaces the rating, reason, help level and note of review `review_id` of problem
// `problem_id` (its time and submission link stay), then replays the problem's history
// into its card; commits; queues the upload. Returns nullopt, changing nothing, when the
// problem has no such review; otherwise raises std::invalid_argument, changing nothing,
// for a rating outside the four words or a note longer than NOTE_MAX_CHARS. Returns the
// id of the change's undo record.
std::optional<int64_t> edit_review(db::Connection& conn, int64_t problem_id, int64_t review_id,
                                   const ReviewAnswer& answer);

// Deletes review `review_id` of problem `problem_id` and replays the remaining history
// into the card; commits; queues the upload. Returns nullopt, changing nothing, when the
// problem has no such review, else the id of the change's undo record.
std::optional<int64_t> delete_review(db::Connection& conn, int64_t problem_id, int64_t review_id);

// Whether problem `problem_id` exists: a rating form is answered 404 for one that does
// not, before its fields are judged. Raises DbError.
bool problem_exists(db::Connection& conn, int64_t problem_id);

// The failure reason and help level stored with review `review_id` of problem
// `problem_id` ("" for null), so that an edit form keeps values it does not offer;
// nullopt when the problem has no such review. Raises DbError.
struct StoredChoices {
    std::string failure_reason;
    std::string help_level;
};
std::optional<StoredChoices> stored_review_choices(db::Connection& conn, int64_t problem_id, int64_t review_id);

}  // namespace drillwise::services
