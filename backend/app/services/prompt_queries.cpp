/*
 * Reads the unresolved prompts in one joined query and copies each row into an UnresolvedPrompt.
 */
#include "app/services/prompt_queries.h"

namespace drillwise::services {

std::vector<UnresolvedPrompt> unresolved_prompts(db::Connection& conn) {
    // The inner join drops a prompt whose problem row is gone; the left join keeps one without a
    // submission, leaving submitted_at empty. Ids break ties between prompts that share a
    // detection time.
    auto st = conn.prepare(
        "SELECT pe.id, pe.kind, pe.problem_id, pe.submission_id, pe.detected_at, pe.detail, p.title, p.slug, p.url, "
        "s.submitted_at "
        "FROM pending_events pe JOIN problems p ON p.id = pe.problem_id "
        "LEFT JOIN submissions s ON s.id = pe.submission_id "
        "WHERE pe.resolved = 0 ORDER BY pe.detected_at DESC, pe.id DESC");
    std::vector<UnresolvedPrompt> out;
    while (st.step()) {
        UnresolvedPrompt p;
        // Columns are read by position, so these indexes must follow the order of the SELECT list.
        p.id = st.column(0).as_int();
        p.kind = st.column(1).text_or_empty();
        p.problem_id = st.column(2).as_int();
        p.submission_id = st.column(3).opt_int();
        p.detected_at = st.column(4).text_or_empty();
        p.detail = st.column(5).opt_text();
        p.title = st.column(6).opt_text();
        p.slug = st.column(7).opt_text();
        p.url = st.column(8).opt_text();
        p.submitted_at = st.column(9).opt_text();
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace drillwise::services
