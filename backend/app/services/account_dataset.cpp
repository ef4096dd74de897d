/*
 * Copies an account's study rows and settings from the live tables to a JSON file, empties the
 * tables, and loads such a file back. For a switch the order is _dump for the outgoing key,
 * _clear, then _restore for the incoming key. _dump and _clear pick sync_log rows by the same
 * condition, so a log row is deleted only if it was also written out; change one and the other
 * must follow. None of the three commits, which leaves the caller one transaction to commit or
 * roll back.
 */
#include "app/services/account_dataset.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/config.h"
#include "app/db.h"
#include "app/services/accounts.h"
#include "platform/atomic_file.h"
#include "platform/json_text.h"

namespace drillwise::services {

namespace fs = std::filesystem;

namespace {

using ojson = nlohmann::ordered_json;

// Settings writes inside a switch stay in its transaction.
void _put_setting(db::Connection& conn, const std::string& key, const std::string& value) {
    // Written directly, without a commit, so that a rollback also restores the old settings.
    conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)", {key, value});
}

// Reads the live table's columns, which lets _restore match a snapshot against the schema as it is
// now.
std::vector<std::string> _columns(db::Connection& conn, const std::string& table) {
    std::vector<std::string> cols;
    for (const auto& row : conn.query("SELECT name FROM pragma_table_info(?)", {table}))
        cols.push_back(row[0].as_text());
    return cols;
}

// Keeps the SQLite storage type: integer, real and text each map to their JSON form. Whatever is
// none of these, NULL included, becomes JSON null.
ojson _json_of(const db::Value& v) {
    const auto& raw = v.raw();
    if (std::holds_alternative<int64_t>(raw)) return std::get<int64_t>(raw);
    if (std::holds_alternative<double>(raw)) return std::get<double>(raw);
    if (std::holds_alternative<std::string>(raw)) return std::get<std::string>(raw);
    return nullptr;
}

// JSON has kinds SQLite lacks: a boolean is stored as 1 or 0, and an array or object as its JSON
// text.
db::Value _value_of(const ojson& v) {
    switch (v.type()) {
        case ojson::value_t::null:
            return db::Value();
        case ojson::value_t::boolean:
            return db::Value(v.get<bool>() ? 1 : 0);
        case ojson::value_t::number_integer:
            return db::Value(static_cast<long long>(v.get<int64_t>()));
        case ojson::value_t::number_unsigned:
            return db::Value(static_cast<double>(v.get<uint64_t>()));
        case ojson::value_t::number_float:
            return db::Value(v.get<double>());
        case ojson::value_t::string:
            return db::Value(v.get<std::string>());
        default:
            return db::Value(json_text::dumps_spaced(v));
    }
}

// A double-quoted SQL identifier. Only names read from the schema itself reach here.
std::string _quoted(const std::string& name) {
    // An embedded double quote is doubled, as SQL requires, so the name cannot end the identifier
    // early.
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// The key "neetcode:code_fan" gives neetcode__code_fan.json, since Windows does not allow a colon
// in a file name. Nothing else is changed, so a key must hold no path separators; account_key
// turns those in a user name into underscores.
fs::path _snapshot_path(const std::string& key) {
    std::string file_key;
    for (char c : key) {
        if (c == ':')
            file_key += "__";
        else
            file_key += c;
    }
    return config::config().DATA_DIR / "accounts" / (file_key + ".json");
}

// Builds the whole snapshot in memory and writes it as the last step, so a failing query leaves
// the earlier file untouched.
void _dump(db::Connection& conn, const std::string& key) {
    ojson tables = ojson::object();
    for (const char* table : db::STUDY_TABLES) {
        // Table names are the fixed constants above, never input.
        std::string sql = std::string("SELECT * FROM ") + table;
        if (std::string(table) == "sync_log") sql += " WHERE status IS NOT NULL AND status != 'running'";
        // Rows are written in rowid order, and _restore inserts them in the order of the file.
        sql += " ORDER BY rowid";
        ojson rows = ojson::array();
        for (const auto& row : conn.query(sql)) {
            ojson obj = ojson::object();
            for (size_t i = 0; i < row.size(); ++i)
                obj[row.names()[i]] = _json_of(row[i]);
            rows.push_back(std::move(obj));
        }
        tables[table] = std::move(rows);
    }
    ojson settings = ojson::object();
    for (const char* name : ACCOUNT_SETTINGS)
        settings[name] = db::get_setting(conn, name);
    ojson snapshot = ojson::object();
    snapshot["tables"] = std::move(tables);
    snapshot["settings"] = std::move(settings);
    platform::write_file_atomically(_snapshot_path(key), json_text::dumps_spaced(snapshot));
}

// Works on the live tables alone, so the outgoing data must already be in its snapshot file. The
// account settings become empty strings, which _restore then overwrites only where the snapshot
// has a non-empty value.
void _clear(db::Connection& conn) {
    // Children before parents, so foreign keys hold at every step. A running sync keeps
    // its log row.
    for (auto t = db::STUDY_TABLES.rbegin(); t != db::STUDY_TABLES.rend(); ++t)
        conn.execute(std::string("DELETE FROM ") + *t +
                     (std::string_view(*t) == "sync_log" ? " WHERE status IS NOT NULL AND status != 'running'" : ""));
    // The undo records hold the outgoing account's reviews; they must not come back into
    // the other account's data.
    conn.execute("DELETE FROM review_undo");
    conn.execute("DELETE FROM schedule_undo");
    conn.execute("DELETE FROM card_mark_undo");
    for (const char* name : ACCOUNT_SETTINGS)
        _put_setting(conn, name, "");
}

void _restore(db::Connection& conn, const std::string& key) {
    const fs::path path = _snapshot_path(key);
    // An account without a snapshot is simply new: nothing is inserted and the tables stay as
    // _clear left them.
    if (!fs::exists(path)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw fs::filesystem_error("cannot read snapshot", path, std::make_error_code(std::errc::io_error));
    std::stringstream buffer;
    buffer << in.rdbuf();
    // Parsed in full before the first insert, so a damaged file raises while the tables are still
    // unchanged by this call.
    const ojson snapshot = ojson::parse(buffer.str());

    const ojson empty = ojson::object();
    // The checks must come first: operator[] on a const JSON object is undefined for a missing
    // key. Both branches are lvalues, so the reference binds without copying the rows, and `empty`
    // must outlive it.
    const ojson& tables = snapshot.is_object() && snapshot.contains("tables") && snapshot["tables"].is_object()
                              ? snapshot["tables"]
                              : empty;
    // Goes through the tables in list order, parents first, the reverse of _clear, so the rows a
    // foreign key points at are there before those that refer to them.
    for (const char* table : db::STUDY_TABLES) {
        auto it = tables.find(table);
        if (it == tables.end() || !it->is_array() || it->empty()) continue;
        const std::vector<std::string> columns = _columns(conn, table);
        const bool is_log = std::string(table) == "sync_log";
        std::map<std::string, db::Statement> inserts;  // by column list: rows of one table share their shape
        for (const auto& row : *it) {
            if (!row.is_object()) continue;
            std::vector<std::string> names;
            std::vector<db::Value> values;
            // Loops over the live columns, not the row's members. Unknown members drop out, a
            // column the file lacks gets its default, and the names come in the same order for
            // each row, so equal shapes give equal column lists.
            for (const auto& column : columns) {
                if (is_log && column == "id") continue;  // fresh ids never meet a running sync's row
                auto member = row.find(column);
                if (member == row.end()) continue;
                names.push_back(column);
                values.push_back(_value_of(*member));
            }
            // A row with no known column would give an INSERT with an empty column list, which is
            // not valid SQL.
            if (names.empty()) continue;
            std::string column_list;
            std::string marks;
            for (size_t i = 0; i < names.size(); ++i) {
                column_list += (i ? ", " : "") + _quoted(names[i]);
                marks += i ? ", ?" : "?";
            }
            auto insert = inserts.find(column_list);
            if (insert == inserts.end()) {
                // OR IGNORE skips a row that breaks a unique, not-null or check rule, but SQLite
                // does not apply it to foreign keys, so those still raise.
                std::string sql =
                    std::string("INSERT OR IGNORE INTO ") + table + " (" + column_list + ") VALUES (" + marks + ")";
                insert = inserts.emplace(column_list, conn.prepare(sql)).first;
            }
            insert->second.bind(values);
            insert->second.run();
        }
    }
    // When the snapshot is not an object, end() serves as the "not found" value, so the test below
    // covers both cases.
    auto settings = snapshot.is_object() ? snapshot.find("settings") : snapshot.end();
    if (settings != snapshot.end() && settings->is_object()) {
        for (const char* name : ACCOUNT_SETTINGS) {
            auto value = settings->find(name);
            // Only non-empty strings are written; a null, a number or a missing member leaves the
            // setting as it was.
            if (value != settings->end() && value->is_string() && !value->get_ref<const std::string&>().empty())
                _put_setting(conn, name, value->get<std::string>());
        }
    }
}

}  // namespace drillwise::services
