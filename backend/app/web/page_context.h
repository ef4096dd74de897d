// Small rules behind what every page shows around its own content: the colour of a
// problem category, the short age of a timestamp, which practice site is connected and
// the sync indicator in the navigation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/sqlite.h"

namespace drillwise::web {

// A stable hue (0..359) for a category name, so problems of one group share a colour:
// the first three bytes of the MD5 digest of the name's UTF-8 bytes, as an unsigned
// number, modulo 360. "Arrays & Hashing" gives 9, "" gives 156.
int _cat_hue(std::string_view category);

// The category hue as page context: _cat_hue of the name, or null without a category.
nlohmann::json hue_json(const std::optional<std::string>& category);

// The style class of a difficulty: "diff-easy", "diff-medium" or "diff-hard" (case
// ignored); "" for anything else.
std::string difficulty_class(const std::optional<std::string>& difficulty);

// A link to an outside page as a page may show it: `url` when it is an http or https
// address, else nullopt. Problem addresses come from the practice sites; a
// "javascript:" address there must never become a clickable link here.
std::optional<std::string> external_link(const std::optional<std::string>& url);

// A short relative age of `timestamp` for labels, measured from now_utc(): "just now"
// below 90 seconds (also for a time in the future), "5m ago" below an hour, "3h ago"
// below a day, else "2d ago" (whole units, rounded down). Null or empty text gives "".
// A text without an offset counts as UTC. Raises BadTimestamp when the text is not ISO
// 8601.
std::string _ago(const std::optional<std::string>& timestamp);

// The one connected progress source: "neetcode" when the setting neetcode_connected is
// "1", else "leetcode" when leetcode_connected is "1", else nullopt. Should both read
// "1", NeetCode wins.
std::optional<std::string> active_source(db::Connection& conn);

// The navigation's sync indicator.
struct SyncStatus {
    std::string state;  // "off", "warn", "err" or "ok"
    std::string label;  // shown beside the indicator
};

// Labels name the site: "off"/"NeetCode: not connected" without an active source;
// otherwise, with the active site's name ("NeetCode: " or "LeetCode: ") in front,
// "warn"/"never synced" without any sync_log row; "err"/"sync failed" when the newest
// row (highest id) has status "error"; otherwise "ok" and "synced " + _ago of its
// finished_at, or of started_at while it has none (a running sync).
SyncStatus _sync_status(db::Connection& conn);

// The navigation's account indicator, from the account status as pages get it
// (services::AccountStatus::to_json): state "" (not shown) while not signed in;
// "err"/"Account: not in step" while the last exchange failed; "warn"/"Account: not
// synced yet" before the first exchange; otherwise "ok"/"Account: in step " + _ago of
// the last exchange.
SyncStatus account_pill(const nlohmann::json& account);

}  // namespace drillwise::web
