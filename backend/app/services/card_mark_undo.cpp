/*
 * Snapshots the mark row, card row and review due times of a set of problems as JSON text, and can
 * later write such a snapshot back. The code making a change takes the rows before its first write
 * and passes them to _record_card_mark_undo after its last one, in the same transaction; that call
 * reads the rows after from the database. An undo compares the live rows with the rows after, and
 * restores the rows before only when the two are equal.
 */
#include "app/services/card_mark_undo.h"

#include <nlohmann/json.hpp>

#include "app/db.h"
#include "app/services/cloud_exchange.h"
#include "app/services/review_undo.h"

namespace drillwise::services {

namespace {

using nlohmann::json;

// These names are the keys of the objects _row builds and also the order of the bound values, so
// both lists must match the SELECTs in _problem_rows and the column lists of the INSERTs in
// _restore.
constexpr const char* MARK_COLUMNS[] = {"suspended_at", "reset_at", "due_set_at", "due_override", "updated_at"};
constexpr const char* CARD_COLUMNS[] = {"card_json", "due_at",       "historical_date_known",
                                        "init_case", "init_last_at", "created_at"};

// Gives the row as an object keyed by column name, or JSON null when there is no row; _restore
// takes that null as the order to delete.
json _row(db::Connection& conn, const char* sql, int64_t problem_id) {
    auto row = conn.query_one(sql, {problem_id});
    if (!row) return nullptr;
    json obj = json::object();
    for (size_t i = 0; i < row->size(); ++i) obj[row->names()[i]] = undo_value_json((*row)[i]);
    return obj;
}

json _problem_rows(db::Connection& conn, int64_t problem_id) {
    json reviews = json::array();
    // The fixed order by id matters because JSON arrays compare element by element; without it,
    // equal reviews could look changed.
    for (const auto& r :
         conn.query("SELECT id, next_due_at FROM reviews WHERE problem_id = ? ORDER BY id", {problem_id}))
        reviews.push_back({r[0].as_int(), undo_value_json(r[1])});
    return {{"problem_id", problem_id},
            {"mark", _row(conn,
                          "SELECT suspended_at, reset_at, due_set_at, due_override, updated_at FROM card_marks "
                          "WHERE problem_id = ?",
                          problem_id)},
            {"card", _row(conn,
                          "SELECT card_json, due_at, historical_date_known, init_case, init_last_at, created_at "
                          "FROM review_state WHERE problem_id = ?",
                          problem_id)},
            {"reviews", std::move(reviews)}};
}

std::vector<int64_t> _ids(const json& rows) {
    std::vector<int64_t> ids;
    for (const auto& p : rows) ids.push_back(p.at("problem_id").get<int64_t>());
    return ids;
}

// Puts the problem's mark and card rows back as `before` holds them, and its reviews' due
// times (reviews added or removed since make the record stale before this runs).
void _restore(db::Connection& conn, const json& before) {
    const int64_t id = before.at("problem_id").get<int64_t>();
    const json& mark = before.at("mark");
    if (mark.is_null()) {
        conn.execute("DELETE FROM card_marks WHERE problem_id = ?", {id});
    } else {
        std::vector<db::Value> values = {id};
        for (const char* c : MARK_COLUMNS) values.push_back(undo_json_value(mark.at(c)));
        conn.execute(
            "INSERT OR REPLACE INTO card_marks (problem_id, suspended_at, reset_at, due_set_at, due_override, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?)",
            values);
    }
    const json& card = before.at("card");
    if (card.is_null()) {
        conn.execute("DELETE FROM review_state WHERE problem_id = ?", {id});
    } else {
        std::vector<db::Value> values = {id};
        for (const char* c : CARD_COLUMNS) values.push_back(undo_json_value(card.at(c)));
        conn.execute(
            "INSERT OR REPLACE INTO review_state (problem_id, card_json, due_at, historical_date_known, init_case, "
            "init_last_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            values);
    }
    auto review = conn.prepare("UPDATE reviews SET next_due_at = ? WHERE id = ?");
    // Each entry is a pair [id, next_due_at]; the review's other columns are left alone.
    for (const auto& r : before.at("reviews")) {
        review.bind({undo_json_value(r[1]), r[0].get<int64_t>()});
        review.run();
    }
}

// Leaves `undoable` false, because it looks at the record alone; find_card_mark_undo fills it in
// from the live rows.
CardMarkUndo _undo_of(const db::Row& row) {
    CardMarkUndo u;
    u.id = row["id"].as_int();
    u.action = row["action"].as_text();
    u.what = row["what"].as_text();
    u.problem_ids = _ids(json::parse(row["after_rows"].as_text()));
    return u;
}

// Reads the rows again for the ids in the record's own order, so the arrays line up, and compares
// parsed values rather than text. As updated_at is among them, storing the same marks again at
// another time also counts as a change.
bool _unchanged(db::Connection& conn, const std::string& after_rows) {
    const json after = json::parse(after_rows);
    return json::parse(_card_mark_rows(conn, _ids(after))) == after;
}

}  // namespace

std::string _card_mark_rows(db::Connection& conn, const std::vector<int64_t>& problem_ids) {
    json rows = json::array();
    for (int64_t id : problem_ids) rows.push_back(_problem_rows(conn, id));
    return rows.dump();
}

int64_t _record_card_mark_undo(db::Connection& conn, const std::string& action, const std::string& what,
                               const std::vector<int64_t>& problem_ids, const std::string& before_rows) {
    conn.execute(
        "INSERT INTO card_mark_undo (action, what, problems, before_rows, after_rows, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {action, what, int64_t(problem_ids.size()), before_rows, _card_mark_rows(conn, problem_ids), db::utcnow_iso()});
    const int64_t id = conn.last_insert_rowid();
    // With 50 kept, writing record 53 drops ids 1 to 3 and leaves 4 to 53.
    conn.execute("DELETE FROM card_mark_undo WHERE id <= ?", {id - CARD_MARK_UNDO_KEPT});
    return id;
}

std::optional<CardMarkUndo> find_card_mark_undo(db::Connection& conn, int64_t undo_id) {
    auto row = conn.query_one("SELECT * FROM card_mark_undo WHERE id = ?", {undo_id});
    if (!row) return std::nullopt;
    CardMarkUndo u = _undo_of(*row);
    u.undoable = _unchanged(conn, (*row)["after_rows"].as_text());
    return u;
}

CardMarkUndoOutcome undo_card_mark_change(db::Connection& conn, int64_t undo_id) {
    // The check and the restore share one write transaction, so no other connection can change the
    // rows between them. A missing record leaves the default status, gone.
    CardMarkUndoOutcome outcome = db::in_write_transaction(conn, [&] {
        CardMarkUndoOutcome out;
        auto row = conn.query_one("SELECT * FROM card_mark_undo WHERE id = ?", {undo_id});
        if (!row) return out;
        out.change = _undo_of(*row);
        if (!_unchanged(conn, (*row)["after_rows"].as_text())) {
            out.status = CardMarkUndoStatus::stale;
            return out;
        }
        for (const auto& before : json::parse((*row)["before_rows"].as_text())) _restore(conn, before);
        // A second undo of the same id then finds no record and reports gone.
        conn.execute("DELETE FROM card_mark_undo WHERE id = ?", {undo_id});
        out.status = CardMarkUndoStatus::undone;
        return out;
    });
    // Runs after the transaction has returned, and not for gone or stale, which wrote nothing.
    if (outcome.status == CardMarkUndoStatus::undone) cloud_exchange().local_change(conn);
    return outcome;
}

}  // namespace drillwise::services
