// Database rows as page context: a row becomes a JSON object with one member per
// column (null, integer, real or text), ready for a template.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/sqlite.h"

namespace drillwise::web {

nlohmann::json value_json(const db::Value& v);
nlohmann::json row_json(const db::Row& row);
nlohmann::json rows_json(const std::vector<db::Row>& rows);

// Adds `key` to the object `j` for a builder that writes its keys in sorted order, as
// the long lists' lines do: each goes in at the end without a search (a key out of
// order still lands in its place, after one). An existing key is left as it is.
void put_sorted(nlohmann::json& j, const char* key, nlohmann::json value);

// An optional text as JSON (null when absent).
nlohmann::json opt_json(const std::optional<std::string>& v);

// Column `i` of the row under `st` as text: nullopt for null (opt_text_at) and raising
// DbError for a number, as Value::opt_text and Value::as_text do, without going through
// a Value for the text.
std::optional<std::string> opt_text_at(const db::Statement& st, int i);
std::string text_at(const db::Statement& st, int i);

}  // namespace drillwise::web
