// Running totals of the in-app reviews, so the pages read a few hundred rows where the
// reviews are tens of thousands: per problem (count per rating, newest review), per
// local date, and per failure reason. Triggers on `reviews` keep them in the same
// transaction as every insert, delete and change of a review, whoever writes it (a
// rating, a history edit, an account switch, a wipe, a merge from another device), so no
// writer can forget them.
//
//   review_totals(problem_id, reviews, again, hard, good, easy,
//                 last_review_id, last_reviewed_at, last_rating)
//       per problem that ever had a review; the newest review is the one with the
//       latest reviewed_at (as text), then the highest id (null once none is left).
//   review_days(day, reviews)
//       reviews per local date (days since 1970-01-01) at the UTC offset held in
//       review_days_zone(offset_s); reviews whose reviewed_at is empty count under
//       NO_DAY, those whose reviewed_at is not ISO 8601 under UNREADABLE_DAY.
//   failure_reason_totals(failure_reason, reviews)
//       reviews per non-empty failure reason.
// A count that falls to 0 keeps its row; readers skip rows of 0.
//
// The triggers use only SQLite's own functions, so an outside SQLite shell can change
// `reviews` and the totals follow (for INSERT OR REPLACE only with PRAGMA
// recursive_triggers on, as db::connect sets it).
#pragma once

#include <cstdint>

#include "platform/sqlite.h"

namespace drillwise::db {

// The review_days keys of reviews without a date: no real date is this far back. An
// empty reviewed_at is no activity; one that is not ISO 8601 is a broken timestamp that a
// reader must report.
inline constexpr int64_t NO_DAY = -1'000'000'001;
inline constexpr int64_t UNREADABLE_DAY = -1'000'000'000;

// Creates the tables and triggers when missing and counts every review into them, with
// the days at the process's local offset. A migration step: runs inside the caller's
// transaction and does not commit. Raises DbError.
void install_review_totals(Connection& conn);

// Recounts every total from the reviews, the days at the process's local offset. For a
// change made without the triggers (a bulk load into a copy of the tables). Joins the
// caller's transaction; does not commit. Raises DbError.
void rebuild_review_totals(Connection& conn);

// True when review_days is keyed by the process's local offset and holds no unreadable
// timestamp, so a page may read its activity from it; false means a page counts from
// `reviews` itself. One small read. Raises DbError.
bool review_days_usable(Connection& conn);

// Recounts review_days when it was keyed by another UTC offset (the machine's zone or
// daylight-saving time changed since it was counted), in its own write transaction;
// nothing when it matches. Run once at start. Returns true when it recounted. Raises
// DbError.
bool rezone_review_days(Connection& conn);

}  // namespace drillwise::db
