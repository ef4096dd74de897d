/*
 * Turns stored values into the small pieces pages show around their content: a hue, a style class,
 * a vetted link, an age, and two status indicators. The text helpers depend on nothing but their
 * argument, apart from _ago, which also reads the clock. _sync_status asks active_source which
 * site is connected, then words the newest sync log row, while account_pill works from JSON it is
 * handed and opens no database. Both end in _ago when there is a time to show.
 */
#include "app/web/page_context.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>

#include "app/clock.h"
#include "app/db.h"
#include "app/services/sync_log_queries.h"
#include "app/unicode_text.h"

namespace drillwise::web {

int _cat_hue(std::string_view category) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(category.data(), category.size(), digest, &len, EVP_md5(), nullptr);
    // The three bytes are joined with the first as the highest, so the value is unsigned and the
    // remainder cannot be negative. Digest bytes 01 02 03 give 66051, and 66051 % 360 is 171.
    uint32_t first = (uint32_t(digest[0]) << 16) | (uint32_t(digest[1]) << 8) | uint32_t(digest[2]);
    return static_cast<int>(first % 360);
}

nlohmann::json hue_json(const std::optional<std::string>& category) {
    if (!category) return nullptr;
    return _cat_hue(*category);
}

std::string difficulty_class(const std::optional<std::string>& difficulty) {
    if (!difficulty) return "";
    // Long lists ask for every line: plain ASCII, the usual case, skips the Unicode tables.
    const bool ascii = std::all_of(difficulty->begin(), difficulty->end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string d = ascii ? text::ascii_lower(*difficulty) : text::lower(*difficulty);
    if (d == "easy" || d == "medium" || d == "hard") return "diff-" + d;
    return "";
}

std::optional<std::string> external_link(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    const std::string head = text::ascii_lower(std::string_view(*url).substr(0, 8));
    if (head.rfind("https://", 0) == 0 || head.rfind("http://", 0) == 0) return url;
    return std::nullopt;
}

std::string _ago(const std::optional<std::string>& timestamp) {
    if (!timestamp || timestamp->empty()) return "";
    DateTime then = parse_iso_strict(*timestamp);
    double s = double(now_utc().utc_us() - then.utc_us()) / double(US_PER_SECOND);
    // The limit of 90 rather than 60 means minutes start at "1m ago": 89 seconds is "just now", 90
    // gives 90 / 60 = 1.5, floored to 1.
    if (s < 90) return "just now";
    if (s < 3600) return std::to_string(int64_t(std::floor(s / 60))) + "m ago";
    if (s < 86400) return std::to_string(int64_t(std::floor(s / 3600))) + "h ago";
    return std::to_string(int64_t(std::floor(s / 86400))) + "d ago";
}

std::optional<std::string> active_source(db::Connection& conn) {
    if (db::get_setting(conn, "neetcode_connected") == "1") return "neetcode";
    if (db::get_setting(conn, "leetcode_connected") == "1") return "leetcode";
    return std::nullopt;
}

SyncStatus _sync_status(db::Connection& conn) {
    const auto source = active_source(conn);
    if (!source) return {"off", "NeetCode: not connected"};
    const std::string site = *source == "leetcode" ? "LeetCode: " : "NeetCode: ";
    const auto row = services::latest_sync_log(conn);
    if (!row) return {"warn", site + "never synced"};
    if (row->status == "error") return {"err", site + "sync failed"};
    // A timestamp that does not parse raises out of here, whereas account_pill catches it.
    return {"ok", site + "synced " + _ago(row->finished_at ? row->finished_at : row->started_at)};
}

SyncStatus account_pill(const nlohmann::json& account) {
    // The object test comes first because value() throws on any other JSON type.
    if (!account.is_object() || !account.value("connected", false)) return {"", ""};
    const auto error = account.find("last_sync_error");
    // A recorded error is looked at before the time, so it wins even when an earlier exchange left
    // a valid last_sync_at.
    if (error != account.end() && error->is_string() && !error->get_ref<const std::string&>().empty())
        return {"err", "Account: not in step"};
    const auto at = account.find("last_sync_at");
    if (at == account.end() || !at->is_string()) return {"warn", "Account: not synced yet"};
    std::string ago;
    try {
        ago = _ago(at->get<std::string>());
    } catch (const std::exception&) {
        return {"warn", "Account: not synced yet"};
    }
    return {"ok", "Account: in step " + ago};
}

}  // namespace drillwise::web
