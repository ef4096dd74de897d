/*
 * Resolves prompts by setting their resolved flag, so that the rows themselves stay in
 * pending_events.
 */
#include "app/services/prompts.h"

#include "app/services/review_init.h"

namespace drillwise::services {

std::optional<int64_t> prompt_problem_id(db::Connection& conn, int64_t event_id) {
    return conn.scalar("SELECT problem_id FROM pending_events WHERE id = ?", {event_id}).opt_int();
}

bool resolve_prompt(db::Connection& conn, int64_t event_id, bool schedule) {
    return db::in_write_transaction(conn, [&] {
        // Looked up inside the transaction, so the prompt found here is still there for the
        // UPDATE.
        auto problem_id = prompt_problem_id(conn, event_id);
        if (!problem_id) return false;
        if (schedule && !conn.query_one("SELECT 1 FROM review_state WHERE problem_id = ?", {*problem_id}))
            initialize_review_states(conn);
        conn.execute("UPDATE pending_events SET resolved = 1 WHERE id = ?", {event_id});
        return true;
    });
}

int64_t clear_prompts(db::Connection& conn) {
    // Filtering on resolved = 0 keeps prompts answered earlier out of the returned count.
    return db::in_write_transaction(
        conn, [&] { return int64_t(conn.execute("UPDATE pending_events SET resolved = 1 WHERE resolved = 0")); });
}

}  // namespace drillwise::services
