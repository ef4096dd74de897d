// Which practice site is connected, as the settings store keeps it: "{site}_connected"
// ("1" or "0") and "{site}_username" for site "neetcode" or "leetcode". This file is the
// only writer of those settings; the practice sequences (practice_run.h) and the sync
// runs (sync.h, leetcode_sync.h) write them through it. Exactly one site is connected at
// a time: connecting one clears the other (practice_run.h).
#pragma once

#include <optional>
#include <string>

#include "app/providers/base.h"
#include "platform/sqlite.h"

namespace drillwise::services {

// Marks `site` connected and stores a non-empty username (an empty or absent one leaves
// the stored name). Commits. Raises std::invalid_argument for another site.
void store_site_connection(db::Connection& conn, const std::string& site, const std::optional<std::string>& username);

// Marks `site` not connected and empties its username. Commits. The study data stays.
void clear_site_connection(db::Connection& conn, const std::string& site);

// What a sync found of the sign-in on `site`: a connected profile is stored as
// store_site_connection stores it; otherwise "{site}_connected" becomes "0" and the
// stored username stays (the user signed out on the site, the account is still theirs).
// Commits, and with it whatever the caller left uncommitted on `conn`.
void record_site_profile(db::Connection& conn, const std::string& site, const providers::UserProfile& profile);

}  // namespace drillwise::services
