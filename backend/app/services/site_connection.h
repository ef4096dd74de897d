// Which practice site is connected, as the settings store keeps it: "{site}_connected"
// ("1" or "0") and "{site}_username" for site "neetcode" or "leetcode". Exactly one site
// is connected at a time; the endpoints clear the other one when connecting.
#pragma once

#include <optional>
#include <string>

#include "platform/sqlite.h"

namespace drillwise::services {

// Marks `site` connected and stores a non-empty username (an empty or absent one leaves
// the stored name). Commits. Raises std::invalid_argument for another site.
void store_site_connection(db::Connection& conn, const std::string& site, const std::optional<std::string>& username);

// Marks `site` not connected and empties its username. Commits. The study data stays.
void clear_site_connection(db::Connection& conn, const std::string& site);

}  // namespace drillwise::services
