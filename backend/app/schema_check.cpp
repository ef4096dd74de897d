#include "app/schema_check.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <vector>

#include "app/db.h"

namespace drillwise::db {

namespace {

// Clauses that change what a table accepts or how it compares, which no pragma reports.
const std::set<std::string> HIDDEN_CLAUSE_WORDS = {"CHECK", "COLLATE", "CONFLICT", "GENERATED", "AS",
                                                   "STRICT", "WITHOUT"};

// Text is put in quotes so that a default whose text is NULL reads differently from a column with
// no default, which comes out as a bare NULL.
std::string _value_text(const Value& v) {
    if (v.is_null()) return "NULL";
    if (v.is_int()) return std::to_string(v.as_int());
    if (v.is_real()) return std::to_string(v.as_real());
    return "'" + v.as_text() + "'";
}

std::string _upper(std::string text) {
    // The cast matters: toupper on a negative char is undefined behaviour, and bytes above 127 are
    // negative where char is signed.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// How often each hidden-clause keyword stands in `sql`, outside literals, quoted names and
// comments.
std::map<std::string, int> _clause_words(const std::string& sql) {
    // A small scanner rather than a text search: it steps over whole tokens, so a column named
    // check_at or a default of 'CHECK' adds nothing, while CHECK (status IN ('a')) counts one
    // CHECK.
    std::map<std::string, int> counts;
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            for (++i; i < sql.size(); ++i) {
                if (sql[i] != close) continue;
                // Brackets have no doubled form in SQLite, so the first ] closes the name. For the
                // other quotes, 'it''s' is read as one literal, not two.
                if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
                    ++i;  // a doubled quote stands for itself
                    continue;
                }
                break;
            }
            ++i;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // Stops on the newline itself, which the last branch then steps over; a comment
            // without one runs to the end of the text.
            i = sql.find('\n', i);
            if (i == std::string::npos) break;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            i = sql.find("*/", i + 2);
            if (i == std::string::npos) break;
            i += 2;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            // Takes the whole identifier before looking it up, digits and underscores included, so
            // a keyword is matched only when it stands alone.
            size_t end = i;
            while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
            const std::string word = _upper(sql.substr(i, end - i));
            if (HIDDEN_CLAUSE_WORDS.count(word)) ++counts[word];
            i = end;
        } else {
            ++i;
        }
    }
    return counts;
}

// Whitespace runs as one blank: the text SQLite keeps of a trigger or view is the text it
// was given, and only its layout may differ.
std::string _squeezed(const std::string& sql) {
    std::string out;
    bool blank = false;
    for (char c : sql) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = true;
            continue;
        }
        // The blank is written only when another character follows, so leading and trailing
        // whitespace vanish: "  CREATE   VIEW v " becomes "CREATE VIEW v".
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// One table in comparable form. Keying columns by name makes their order irrelevant, and the
// multiset keeps count when a foreign key is declared twice.
struct Table {
    std::map<std::string, std::string> columns;  // name -> its declaration
    std::multiset<std::string> foreign_keys;
    std::map<std::string, int> clause_words;
};

// A whole database in comparable form. Indexes are grouped by content, so two identical indexes
// under different names are one key with two names, and the comparison can count them.
struct Schema {
    std::map<std::string, Table> tables;
    // What an index indexes -> the names of the indexes that do so.
    std::map<std::string, std::vector<std::string>> indexes;
    std::map<std::string, std::string> triggers, views;  // name -> text
};

// What `index` of `table` indexes, whatever its name and however it was made (a column
// constraint or CREATE INDEX): the table, uniqueness, the key columns with order and
// collation, and the condition or expressions in its text when it has any.
std::string _index_key(Connection& conn, const std::string& table, const Row& entry) {
    // For cloud_sync_outbox_status the key is "cloud_sync_outbox|unique=0|status BINARY|created_at
    // BINARY". A UNIQUE constraint and a unique index on the same column give the same key, as the
    // name is left out.
    const std::string name = entry["name"].as_text();
    std::string key = table + "|unique=" + std::to_string(entry["unique"].as_int());
    bool expression = false;
    for (const auto& col : conn.query("SELECT * FROM pragma_index_xinfo(?)", {name})) {
        // Rows with key 0 are columns SQLite carries along to find the table row, not part of what
        // is indexed.
        if (col["key"].as_int() == 0) continue;
        // SQLite reports cid -2 for an expression, which has no column name, so only the CREATE
        // text can tell two expressions apart.
        expression = expression || col["cid"].as_int() == -2;
        key += "|" + col["name"].text_or_empty() + (col["desc"].as_int() ? " DESC" : "") + " " +
               _upper(col["coll"].text_or_empty());
    }
    if (expression || entry["partial"].as_int() != 0) {
        // The stored text includes the index's name, so for partial and expression indexes the
        // name does take part in the comparison. A "?" stands in when no such row is found.
        const auto sql = conn.query_one("SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?", {name});
        key += "|" + (sql ? _squeezed((*sql)[0].text_or_empty()) : std::string("?"));
    }
    return key;
}

Schema _read(Connection& conn) {
    Schema schema;
    for (const auto& object : conn.query("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name")) {
        const std::string type = object["type"].as_text();
        const std::string name = object["name"].as_text();
        const std::string sql = object["sql"].text_or_empty();
        if (type == "trigger") schema.triggers[name] = _squeezed(sql);
        if (type == "view") schema.views[name] = _squeezed(sql);
        if (type != "table") continue;
        Table& table = schema.tables[name];
        for (const auto& col : conn.query("SELECT * FROM pragma_table_xinfo(?)", {name}))
            table.columns[col["name"].as_text()] = _upper(col["type"].text_or_empty()) +
                                                   " notnull=" + std::to_string(col["notnull"].as_int()) +
                                                   " default=" + _value_text(col["dflt_value"]) +
                                                   " pk=" + std::to_string(col["pk"].as_int()) +
                                                   " hidden=" + std::to_string(col["hidden"].as_int());
        for (const auto& fk : conn.query("SELECT * FROM pragma_foreign_key_list(?)", {name}))
            table.foreign_keys.insert(fk["table"].as_text() + "(" + fk["to"].text_or_empty() + ") from " +
                                      fk["from"].as_text() + " " + fk["on_update"].as_text() + " " +
                                      fk["on_delete"].as_text() + " " + fk["match"].as_text());
        table.clause_words = _clause_words(sql);
        for (const auto& entry : conn.query("SELECT * FROM pragma_index_list(?)", {name}))
            schema.indexes[_index_key(conn, name, entry)].push_back(entry["name"].as_text());
    }
    return schema;
}

// The schema db::connect gives a new file, read once.
const Schema& _reference() {
    // Built on the first call and kept for the life of the process; C++ makes this initialisation
    // happen once even with several threads. The connection can close on return since the Schema
    // holds only its own strings.
    static const Schema reference = [] {
        Connection conn = connect(":memory:");
        return _read(conn);
    }();
    return reference;
}

// Opens each sentence schema_difference returns, so the texts appended to it must read on from
// here.
const std::string PREFIX = "The snapshot's database ";

// Reports an extra or differently declared column before a missing one, then foreign keys, then
// clause counts. The second column loop needs only the names, since shared columns have been
// compared by then.
std::optional<std::string> _table_difference(const std::string& name, const Table& found, const Table& made) {
    const std::string table = PREFIX + "has a table " + name + " whose columns are not Drillwise's (";
    for (const auto& [column, declared] : found.columns) {
        auto it = made.columns.find(column);
        if (it == made.columns.end()) return table + "Drillwise makes no column " + column + ")";
        if (it->second != declared) return table + "column " + column + " is declared differently)";
    }
    for (const auto& [column, declared] : made.columns)
        if (!found.columns.count(column)) return table + "it has no column " + column + ")";
    if (found.foreign_keys != made.foreign_keys)
        return PREFIX + "has a table " + name + " whose foreign keys are not Drillwise's";
    // Only an excess counts. With two CHECK clauses in the app's table, as SCHEMA_SQL gives
    // cloud_sync_outbox, a third in the file is reported while one or two pass. A word the app's
    // table does not use is allowed zero times.
    for (const auto& [word, count] : found.clause_words) {
        auto it = made.clause_words.find(word);
        if (count > (it == made.clause_words.end() ? 0 : it->second))
            return PREFIX + "has a table " + name + " with a " + word + " clause Drillwise does not make";
    }
    return std::nullopt;
}

// Serves triggers and views alike, with `kind` as the word put into the sentence. Both maps hold
// squeezed text, so a difference in layout alone is no difference.
std::optional<std::string> _named_difference(const char* kind, const std::map<std::string, std::string>& found,
                                             const std::map<std::string, std::string>& made) {
    for (const auto& [name, sql] : found) {
        auto it = made.find(name);
        if (it == made.end()) return PREFIX + "has a " + kind + " Drillwise does not make: " + name;
        if (it->second != sql) return PREFIX + "has a " + kind + " " + name + " unlike the one Drillwise makes";
    }
    for (const auto& [name, sql] : made)
        if (!found.count(name)) return PREFIX + "lacks the " + kind + " " + name + " that Drillwise makes";
    return std::nullopt;
}

}  // namespace

// Returns at the first finding, so the order of the checks decides which of several differences
// the caller sees. Tables are settled before indexes, which keeps an index on an unknown table
// from being named in place of the table.
std::optional<std::string> schema_difference(Connection& conn) {
    const Schema& made = _reference();
    const Schema found = _read(conn);
    // Triggers first: they act on every write, so they are the worst of what may be there.
    if (auto d = _named_difference("trigger", found.triggers, made.triggers)) return d;
    if (auto d = _named_difference("view", found.views, made.views)) return d;
    for (const auto& [name, table] : found.tables) {
        auto it = made.tables.find(name);
        if (it == made.tables.end()) return PREFIX + "has a table Drillwise does not make: " + name;
        if (auto d = _table_difference(name, table, it->second)) return d;
    }
    for (const auto& [name, table] : made.tables)
        if (!found.tables.count(name)) return PREFIX + "lacks the table " + name + " that Drillwise makes";
    // Every index name the app uses, gathered over all keys; it serves only to choose the name in
    // the message below.
    std::set<std::string> made_names;
    for (const auto& [key, names] : made.indexes) made_names.insert(names.begin(), names.end());
    for (const auto& [key, names] : found.indexes) {
        auto it = made.indexes.find(key);
        // If the app makes one index of this content and the file has two, 2 > 1 is reported. An
        // index of a content the app never makes is allowed zero times, so a single one is enough.
        const size_t allowed = it == made.indexes.end() ? 0 : it->second.size();
        if (names.size() <= allowed) continue;
        // Name the one that is not the app's when one of them has the app's name.
        auto odd = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return !made_names.count(n); });
        return PREFIX + "has an index Drillwise does not make: " + (odd != names.end() ? *odd : names.back());
    }
    for (const auto& [key, names] : made.indexes) {
        auto it = found.indexes.find(key);
        // The same count the other way round: the file must hold at least as many indexes of this
        // content as the app makes, under whatever names.
        const size_t there = it == found.indexes.end() ? 0 : it->second.size();
        if (there < names.size()) return PREFIX + "lacks the index " + names.front() + " that Drillwise makes";
    }
    return std::nullopt;
}

}  // namespace drillwise::db
