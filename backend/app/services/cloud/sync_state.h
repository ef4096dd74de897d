// The small key/value store of cloud sync (`cloud_sync_state`, values are text): the
// device id, the account profile, a pending sign-in, the last exchange's time, summary
// and error, and the download cursors. JSON values are kept as canonical JSON objects.
//
// Plain functions on the caller's connection; writes join its transaction and do not
// commit. Raise DbError on a database failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/sqlite.h"

namespace drillwise::services::cloud {

// The stored text of `key`, or nullopt when there is none.
std::optional<std::string> get_state(db::Connection& conn, std::string_view key);

// Inserts or replaces `key`.
void set_state(db::Connection& conn, std::string_view key, std::string_view value);

// Removes `key`; a missing key is fine.
void delete_state(db::Connection& conn, std::string_view key);

// Stores `object` under `key` as canonical JSON.
void set_json_state(db::Connection& conn, std::string_view key, const nlohmann::json& object);

// The JSON object stored under `key`; nullopt when the key is missing, the value is
// empty, is not valid JSON, or is not an object.
std::optional<nlohmann::json> get_json_state(db::Connection& conn, std::string_view key);

}  // namespace drillwise::services::cloud
