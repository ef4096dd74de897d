/*
 * Snapshots a problem's card and review rows as JSON around a change, and writes the earlier
 * snapshot back on undo. The caller takes _review_rows_json before its first write and passes it
 * to _record_review_undo after its last, which reads the rows again as the state an undo must
 * still find. find_review_undo and undo_review_change both compare that second snapshot with the
 * rows as they are now; the undo then restores the first one row by row through _put_row.
 */
#include "app/services/review_undo.h"

#include <nlohmann/json.hpp>

#include <set>

#include "app/db.h"
#include "app/services/cloud_exchange.h"

namespace drillwise::services {

namespace {

using nlohmann::json;

// Keyed by column name, so a SELECT * snapshot picks up a new column by itself. A record written
// before that column existed lacks the key and no longer compares equal to the current rows.
json _row_object(const db::Row& row) {
    json obj = json::object();
    for (size_t i = 0; i < row.size(); ++i) obj[row.names()[i]] = undo_value_json(row[i]);
    return obj;
}

// The rows as the comparison sees them: without the reviews' cloud ids, which the cloud
// staging may assign after the change committed.
json _comparable(const std::string& rows_text) {
    // Both sides are parsed rather than compared as text, because cloud_id has to come out of each
    // review first. Erasing a key that is absent does nothing.
    json rows = json::parse(rows_text);
    for (auto& review : rows["reviews"]) review.erase("cloud_id");
    return rows;
}

bool _rows_unchanged(db::Connection& conn, int64_t problem_id, const std::string& after_rows) {
    return _comparable(_review_rows_json(conn, problem_id)) == _comparable(after_rows);
}

// The columns of `table` as the database has them; stored rows name only these.
std::set<std::string> _columns(db::Connection& conn, const char* table) {
    std::set<std::string> cols;
    for (const auto& row : conn.query(std::string("PRAGMA table_info(") + table + ")"))
        cols.insert(row["name"].as_text());
    return cols;
}

std::string _quoted(const std::string& name) { return "\"" + name + "\""; }

// Writes `stored` (a row object from _review_rows_json) into `table`: an UPDATE of every
// column but the key and `keep` when the row with that key exists, else an INSERT of
// every column. Column names come from our own record and are checked against the
// table's columns all the same.
void _put_row(db::Connection& conn, const char* table, const std::string& key, const json& stored,
              const std::set<std::string>& keep) {
    const std::set<std::string> columns = _columns(conn, table);
    std::vector<std::string> names;
    std::vector<db::Value> values;
    for (const auto& [name, value] : stored.items()) {
        // Column names become part of the SQL text, where no bound parameter can stand for them,
        // so a name the table does not have ends the undo before this row is written.
        if (!columns.count(name)) throw db::DbError(0, "undo record names an unknown column " + name);
        names.push_back(name);
        values.push_back(undo_json_value(value));
    }
    const db::Value key_value = undo_json_value(stored.at(key));
    const bool exists =
        conn.query_one(std::string("SELECT 1 FROM ") + table + " WHERE " + _quoted(key) + " = ?", {key_value})
            .has_value();
    if (exists) {
        // The key is left out of SET and bound last, for the WHERE clause. A stored {due_at,
        // problem_id} with key problem_id gives SET "due_at" = ? and the parameters due_at,
        // problem_id in that order.
        std::string set;
        std::vector<db::Value> params;
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] == key || keep.count(names[i])) continue;
            set += (set.empty() ? "" : ", ") + _quoted(names[i]) + " = ?";
            params.push_back(values[i]);
        }
        params.push_back(key_value);
        // When the stored row holds only the key and kept columns there is nothing to set, and an
        // UPDATE with an empty SET list would be a syntax error.
        if (!set.empty())
            conn.execute(std::string("UPDATE ") + table + " SET " + set + " WHERE " + _quoted(key) + " = ?", params);
        return;
    }
    // The insert takes the columns in `keep` from the record too, since there is no current row
    // whose value could be kept.
    std::string cols, marks;
    for (size_t i = 0; i < names.size(); ++i) {
        cols += (i ? ", " : "") + _quoted(names[i]);
        marks += i ? ", ?" : "?";
    }
    conn.execute(std::string("INSERT INTO ") + table + " (" + cols + ") VALUES (" + marks + ")", values);
}

ReviewUndo _undo_of(const db::Row& row) {
    ReviewUndo u;
    u.id = row["id"].as_int();
    u.problem_id = row["problem_id"].as_int();
    u.title = row["title"].text_or_empty();
    u.action = row["action"].as_text();
    u.rating = row["rating"].text_or_empty();
    u.next_due_at = row["next_due_at"].opt_text();
    return u;
}

// The LEFT JOIN still finds the record when its problem row is gone; the title is then NULL and
// _undo_of turns it into an empty text.
constexpr const char* FIND_UNDO =
    "SELECT u.*, p.title AS title FROM review_undo u LEFT JOIN problems p ON p.id = u.problem_id WHERE u.id = ?";

}  // namespace

json undo_value_json(const db::Value& v) {
    if (v.is_null()) return nullptr;
    // Integers and reals are told apart so that each comes back as the same SQLite type: 3 is
    // parsed as an integer, while 3.0 is written as 3.0 and parsed as a floating-point number.
    if (v.is_int()) return v.as_int();
    if (v.is_real()) return v.as_real();
    return v.as_text();
}

db::Value undo_json_value(const json& j) {
    if (j.is_null()) return {};
    if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
    if (j.is_number_integer()) return j.get<int64_t>();
    if (j.is_number()) return j.get<double>();
    if (j.is_string()) return j.get<std::string>();
    return j.dump();
}

std::string _review_rows_json(db::Connection& conn, int64_t problem_id) {
    json rows = json::object();
    auto card = conn.query_one("SELECT * FROM review_state WHERE problem_id = ?", {problem_id});
    // A null card is a state of its own: undo_review_change takes it as the instruction to delete
    // the card row.
    rows["card"] = card ? _row_object(*card) : json(nullptr);
    // JSON arrays compare by position, so the reviews need the fixed order by id; otherwise
    // unchanged rows could compare as changed.
    json reviews = json::array();
    for (const auto& r : conn.query("SELECT * FROM reviews WHERE problem_id = ? ORDER BY id", {problem_id}))
        reviews.push_back(_row_object(r));
    rows["reviews"] = std::move(reviews);
    return rows.dump();
}

// Must run after the change's last write to these rows: the due time and the rows after are read
// from the connection here, and a later write to them would make the record stale at once.
int64_t _record_review_undo(db::Connection& conn, int64_t problem_id, const std::string& action,
                            const std::string& rating, const std::string& before_rows,
                            const std::vector<int64_t>& resolved_prompts) {
    const auto next_due = conn.scalar("SELECT due_at FROM review_state WHERE problem_id = ?", {problem_id}).opt_text();
    conn.execute(
        "INSERT INTO review_undo (problem_id, action, rating, next_due_at, before_rows, after_rows, "
        "resolved_prompts, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {problem_id, action, rating, db::Value(next_due), before_rows, _review_rows_json(conn, problem_id),
         json(resolved_prompts).dump(), db::utcnow_iso()});
    const int64_t id = conn.last_insert_rowid();
    // With 50 kept, a new id of 73 removes ids up to 23 and leaves 24 to 73.
    conn.execute("DELETE FROM review_undo WHERE id <= ?", {id - REVIEW_UNDO_KEPT});
    return id;
}

std::optional<ReviewUndo> find_review_undo(db::Connection& conn, int64_t undo_id) {
    auto row = conn.query_one(FIND_UNDO, {undo_id});
    if (!row) return std::nullopt;
    ReviewUndo u = _undo_of(*row);
    u.undoable = _rows_unchanged(conn, u.problem_id, (*row)["after_rows"].as_text());
    return u;
}

UndoOutcome undo_review_change(db::Connection& conn, int64_t undo_id) {
    UndoOutcome outcome = db::in_write_transaction(conn, [&] {
        UndoOutcome out;
        auto row = conn.query_one(FIND_UNDO, {undo_id});
        if (!row) return out;
        out.change = _undo_of(*row);
        const int64_t problem_id = out.change->problem_id;
        // Compared inside the write transaction, so no other connection can change the rows
        // between this check and the writes below.
        if (!_rows_unchanged(conn, problem_id, (*row)["after_rows"].as_text())) {
            out.status = UndoStatus::stale;
            return out;
        }
        const json before = json::parse((*row)["before_rows"].as_text());

        // With reviews 4 and 7 before and 4, 7 and 9 now, 9 is deleted and 4 and 7 are written
        // back. With only 4 now, 7 is inserted again under its old id.
        std::set<int64_t> kept;
        for (const auto& review : before["reviews"]) kept.insert(review.at("id").get<int64_t>());
        for (const auto& r : conn.query("SELECT id FROM reviews WHERE problem_id = ?", {problem_id}))
            if (!kept.count(r[0].as_int())) conn.execute("DELETE FROM reviews WHERE id = ?", {r[0]});
        for (const auto& review : before["reviews"]) _put_row(conn, "reviews", "id", review, {"cloud_id"});

        if (before["card"].is_null())
            conn.execute("DELETE FROM review_state WHERE problem_id = ?", {problem_id});
        else
            _put_row(conn, "review_state", "problem_id", before["card"], {});

        // A prompt that no longer exists, or that belongs to another problem, matches no row and
        // is passed over.
        for (const auto& prompt : json::parse((*row)["resolved_prompts"].as_text()))
            conn.execute("UPDATE pending_events SET resolved = 0 WHERE id = ? AND problem_id = ?",
                         {prompt.get<int64_t>(), problem_id});
        // Without its record a repeated undo of the same id ends as gone instead of writing the
        // rows a second time.
        conn.execute("DELETE FROM review_undo WHERE id = ?", {undo_id});
        out.status = UndoStatus::undone;
        out.change->undoable = false;
        return out;
    });
    // Called once the transaction is over, and only for undone: the gone and stale paths wrote
    // nothing to upload.
    if (outcome.status == UndoStatus::undone) cloud_exchange().local_change(conn);
    return outcome;
}

}  // namespace drillwise::services
