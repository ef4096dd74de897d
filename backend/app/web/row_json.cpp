/*
 * Converts SQLite rows to nlohmann JSON from the inside out: a list of rows is built from single
 * rows, and those from single values. The text readers take a column's text directly and build a
 * Value only when there is none.
 */
#include "app/web/row_json.h"

namespace drillwise::web {

nlohmann::json value_json(const db::Value& v) {
    if (v.is_null()) return nullptr;
    if (v.is_int()) return v.as_int();
    if (v.is_real()) return v.as_real();
    return v.as_text();
}

nlohmann::json row_json(const db::Row& row) {
    nlohmann::json obj = nlohmann::json::object();
    const auto& names = row.names();
    // Assigning by name means that of two columns with the same name the later one wins.
    for (size_t i = 0; i < row.size(); ++i) obj[names[i]] = value_json(row[i]);
    return obj;
}

nlohmann::json rows_json(const std::vector<db::Row>& rows) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : rows) list.push_back(row_json(r));
    return list;
}

void put_sorted(nlohmann::json& j, const char* key, nlohmann::json value) {
    // get_ref throws when `j` is not an object, so a null is not silently turned into one.
    auto& members = j.get_ref<nlohmann::json::object_t&>();
    members.emplace_hint(members.end(), key, std::move(value));
}

nlohmann::json opt_json(const std::optional<std::string>& v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); }

std::optional<std::string> opt_text_at(const db::Statement& st, int i) {
    if (auto text = st.column_text(i)) return std::string(*text);
    return st.column(i).opt_text();
}

std::string text_at(const db::Statement& st, int i) {
    if (auto text = st.column_text(i)) return std::string(*text);
    return st.column(i).as_text();
}

}  // namespace drillwise::web
