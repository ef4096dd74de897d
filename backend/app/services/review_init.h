// Review cards for solved problems: every solved problem without a card gets one, built
// from its real solve dates when they are known, otherwise as a fresh card staggered
// over the onboarding window so that a large import does not land on one day. A card
// built from less information is rebuilt when better dates arrive, until the user
// reviews the problem in the app.
//
// Both functions work on the caller's connection and do not commit. A stored solve
// timestamp that is not ISO 8601 raises BadTimestamp (app/clock.h).
#pragma once

#include "platform/sqlite.h"

namespace drillwise::services {

// Creates a review_state row for every solved problem that has none, visiting them in
// the text order of their list_positions column. With a first success the card is seeded
// from the first and last success ("exact_history", historical_date_known 1,
// init_last_at = last success, else first); without one it is a fresh card due now plus
// a stagger offset within the onboarding window ("status_only", historical_date_known 0,
// init_last_at NULL). The window is the `onboarding_days` setting, at least 1 day.
// Returns the number of rows created.
int initialize_review_states(db::Connection& conn);

// Rebuilds from solve history every card the user has not reviewed in the app whose
// problem has a first success and that was either built without dates ("status_only")
// or from an earlier last success than the one now stored (the stored last success is a
// later instant than init_last_at, or than first_success_at when that is NULL). Returns
// the number rebuilt.
int upgrade_review_states(db::Connection& conn);

// The one-time re-grading of a file from before solves were graded Hard: unless the
// setting `fsrs_init_grade` is "hard", rebuilds from its solve dates every card whose
// problem has a first success and no review ("exact_history", historical_date_known 1,
// init_last_at = last success, else first), then sets the mark. Commits. Returns the
// number rebuilt (0 once the mark is set). The server runs it at start; a new file is
// marked when it is created. Raises BadTimestamp for a stored solve date that is not
// ISO 8601 (nothing is written then).
int regrade_history_cards(db::Connection& conn);

}  // namespace drillwise::services
