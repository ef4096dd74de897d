// The stored review cards read whole, for the pages that look at every card at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sqlite.h"

namespace drillwise::scheduler {

// How many problems have a card (review_state rows).
int64_t count_cards(db::Connection& conn);

// The JSON text of every card, in problem id order.
std::vector<std::string> stored_card_texts(db::Connection& conn);

}  // namespace drillwise::scheduler
