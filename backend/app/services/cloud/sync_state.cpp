/*
 * Reads and writes single text values in the `cloud_sync_state` table, one row per key. The JSON
 * functions are a layer over the text ones, so both see the same rows and a key written as JSON
 * can also be read back as plain text.
 */
#include "app/services/cloud/sync_state.h"

#include "app/services/cloud/canonical.h"

namespace drillwise::services::cloud {

std::optional<std::string> get_state(db::Connection& conn, std::string_view key) {
    auto row = conn.query_one("SELECT value FROM cloud_sync_state WHERE key = ?", {key});
    if (!row) return std::nullopt;
    // A row holding an empty text gives a present, empty string; only a missing row gives nullopt.
    return (*row)[0].text_or_empty();
}

void set_state(db::Connection& conn, std::string_view key, std::string_view value) {
    conn.execute("INSERT OR REPLACE INTO cloud_sync_state (key, value) VALUES (?, ?)", {key, value});
}

void delete_state(db::Connection& conn, std::string_view key) {
    conn.execute("DELETE FROM cloud_sync_state WHERE key = ?", {key});
}

void set_json_state(db::Connection& conn, std::string_view key, const nlohmann::json& object) {
    set_state(conn, key, _json(object));
}

std::optional<nlohmann::json> get_json_state(db::Connection& conn, std::string_view key) {
    auto text = get_state(conn, key);
    if (!text || text->empty()) return std::nullopt;
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object and so ends in the same nullopt as an array or a number.
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

}  // namespace drillwise::services::cloud
