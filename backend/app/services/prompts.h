// Answers to the new-activity prompts that practice-site syncs and quick checks raise:
// dismissing one (after scheduling its problem, when asked) and clearing them all. A
// rating answers a problem's prompts too (review_changes.h). Each change runs in one
// write transaction and commits; prompts are local, so no cloud upload is queued.
// Raises DbError on a database failure, with nothing written.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/sqlite.h"

namespace drillwise::services {

// The problem of prompt `event_id`, or nullopt when there is no such prompt. Read-only.
std::optional<int64_t> prompt_problem_id(db::Connection& conn, int64_t event_id);

// Marks prompt `event_id` resolved. With `schedule`, first gives cards to every solved
// problem that lacks one (initialize_review_states) when the prompt's problem has none.
// Returns false, changing nothing, when there is no such prompt.
bool resolve_prompt(db::Connection& conn, int64_t event_id, bool schedule);

// Marks every unresolved prompt resolved; returns how many changed. The solves stay
// recorded and scheduled.
int64_t clear_prompts(db::Connection& conn);

}  // namespace drillwise::services
