/*
 * Reads review_state straight from SQL with no filter, so suspended cards are counted and returned
 * like the rest.
 */
#include "app/scheduler/stored_cards.h"

namespace drillwise::scheduler {

int64_t count_cards(db::Connection& conn) { return conn.scalar("SELECT COUNT(*) FROM review_state").as_int(); }

std::vector<std::string> stored_card_texts(db::Connection& conn) {
    std::vector<std::string> texts;
    // Fixed order, so the same rows give the same list each time.
    auto st = conn.prepare("SELECT card_json FROM review_state ORDER BY problem_id");
    while (st.step()) texts.emplace_back(st.column_text(0).value_or(""));
    return texts;
}

}  // namespace drillwise::scheduler
