/*
 * Changes the scheduling settings, replays the cards that depend on them, and can take the whole
 * change back. _reschedule_in_transaction stores the new texts, saves the old cards and due times,
 * replays each card with a history through rebuild_review_state and records a digest of the
 * result. An undo is allowed only while a fresh digest still equals the recorded one; it then
 * copies the saved rows back without replaying anything. The digest covers every card and review,
 * so rating a single problem afterwards also rules the undo out.
 */
#include "app/services/schedule_change.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "app/db.h"
#include "app/scheduler/fsrs_settings.h"
#include "app/services/cloud_exchange.h"
#include "app/services/reviews.h"
#include "platform/crypto.h"

namespace drillwise::services {

namespace {

using nlohmann::json;

constexpr const char* PARAMETERS_KEY = "fsrs_parameters";
constexpr const char* RETENTION_KEY = "desired_retention";

// Kept as raw texts rather than parsed settings, so an undo puts back the exact text and the
// digest notices a change of wording alone.
EngineSettingTexts _stored_texts(db::Connection& conn) {
    return {db::get_setting(conn, PARAMETERS_KEY), db::get_setting(conn, RETENTION_KEY)};
}

// A setting that keeps its value keeps no new row: an unchosen default must not travel to
// the account over another device's choice.
void _put_texts(db::Connection& conn, const EngineSettingTexts& texts) {
    if (db::get_setting(conn, PARAMETERS_KEY) != texts.fsrs_parameters)
        db::put_setting(conn, PARAMETERS_KEY, texts.fsrs_parameters);
    if (db::get_setting(conn, RETENTION_KEY) != texts.desired_retention)
        db::put_setting(conn, RETENTION_KEY, texts.desired_retention);
}

// Everything an undo would overwrite, as one digest: both settings, every card's text and
// due time, every review's due time (a review added or removed since shows too).
std::string _digest(db::Connection& conn) {
    const EngineSettingTexts texts = _stored_texts(conn);
    // The separators keep different contents from running together: without them card 1 with text
    // "23" and card 12 with text "3" would both add "123".
    std::string all = texts.fsrs_parameters + '\0' + texts.desired_retention + '\0';
    auto cards = conn.prepare("SELECT problem_id, card_json, due_at FROM review_state ORDER BY problem_id");
    while (cards.step()) {
        all += std::to_string(cards.column(0).as_int()) + '\x1f';
        all += cards.column_text(1).value_or("");
        all += '\x1f';
        all += cards.column_text(2).value_or("");
        all += '\x1e';
    }
    all += '\0';
    auto reviews = conn.prepare("SELECT id, problem_id, next_due_at FROM reviews ORDER BY id");
    while (reviews.step()) {
        all += std::to_string(reviews.column(0).as_int()) + '\x1f' + std::to_string(reviews.column(1).as_int()) + '\x1f';
        all += reviews.column_text(2).value_or("");
        all += '\x1e';
    }
    return platform::sha256_hex(all);
}

// The problems whose card the engine derives from a history: solve dates or ratings.
std::vector<int64_t> _cards_with_history(db::Connection& conn) {
    // A card with neither solve dates nor reviews is left out because a replay would make it a
    // fresh card due at `now`, losing the due time it has.
    std::vector<int64_t> ids;
    for (const auto& row : conn.query(
             "SELECT rs.problem_id FROM review_state rs LEFT JOIN progress pr ON pr.problem_id = rs.problem_id "
             "WHERE (pr.first_success_at IS NOT NULL AND pr.first_success_at <> '') "
             "OR EXISTS (SELECT 1 FROM reviews r WHERE r.problem_id = rs.problem_id) ORDER BY rs.problem_id"))
        ids.push_back(row[0].as_int());
    return ids;
}

// Rows are stored by position, such as [12, card text, due time] for a card and [40, due time or
// null] for a review; undo_schedule_change reads them back by the same indexes.
json _rows_before(db::Connection& conn, const std::vector<int64_t>& problems) {
    json cards = json::array();
    json reviews = json::array();
    auto card = conn.prepare("SELECT card_json, due_at FROM review_state WHERE problem_id = ?");
    auto review = conn.prepare("SELECT id, next_due_at FROM reviews WHERE problem_id = ? ORDER BY id");
    for (int64_t id : problems) {
        card.bind({id});
        if (card.step()) cards.push_back({id, card.column(0).as_text(), card.column(1).as_text()});
        // SQLite takes new bindings only on a statement that has been reset after stepping, so
        // both statements are reset before the next problem.
        card.reset();
        review.bind({id});
        while (review.step()) {
            const auto next_due = review.column(1).opt_text();
            reviews.push_back({review.column(0).as_int(), next_due ? json(*next_due) : json(nullptr)});
        }
        review.reset();
    }
    return {{"cards", std::move(cards)}, {"reviews", std::move(reviews)}};
}

}  // namespace

// The order matters: the old texts and engine are read before the new texts go in, the rows are
// saved before the replay, and the digest is taken after it. The caller supplies the transaction,
// so a failure part way must be rolled back there.
std::optional<int64_t> _reschedule_in_transaction(db::Connection& conn, const EngineSettingTexts& settings,
                                                  const std::string& what, std::optional<DateTime> now) {
    const EngineSettingTexts before = _stored_texts(conn);
    const scheduler::EngineSettings old_engine = scheduler::read_engine_settings(conn);
    _put_texts(conn, settings);
    // Texts that differ but give equal engine settings stay stored, with no card replayed and no
    // new undo record. An earlier record is kept, but changed texts alter the digest and make it
    // stale.
    if (scheduler::read_engine_settings(conn) == old_engine) return std::nullopt;

    const std::vector<int64_t> problems = _cards_with_history(conn);
    const json rows = _rows_before(conn, problems);
    // rebuild_review_state reads the engine settings from the connection itself, which is why the
    // new texts must already be stored here.
    for (int64_t id : problems) rebuild_review_state(conn, id, now);

    // Only the latest change can be undone: its record replaces the one before.
    conn.execute("DELETE FROM schedule_undo");
    conn.execute(
        "INSERT INTO schedule_undo (what, cards, before_settings, before_rows, after_digest, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {what, int64_t(problems.size()),
         json{{PARAMETERS_KEY, before.fsrs_parameters}, {RETENTION_KEY, before.desired_retention}}.dump(), rows.dump(),
         _digest(conn), db::utcnow_iso()});
    return conn.last_insert_rowid();
}

std::optional<int64_t> change_engine_settings(db::Connection& conn, const EngineSettingTexts& settings,
                                              const std::string& what) {
    auto id = db::in_write_transaction(conn, [&] { return _reschedule_in_transaction(conn, settings, what); });
    // Runs for a nullopt id as well, since new setting texts may have been written even though no
    // card was rescheduled.
    cloud_exchange().local_change(conn);
    return id;
}

std::optional<ScheduleUndo> find_schedule_undo(db::Connection& conn, int64_t undo_id) {
    auto row = conn.query_one("SELECT id, what, cards, after_digest FROM schedule_undo WHERE id = ?", {undo_id});
    if (!row) return std::nullopt;
    // Computing the digest reads every card and review, so the cost of this lookup grows with the
    // whole history and not with the size of the change.
    return ScheduleUndo{(*row)[0].as_int(), (*row)[1].as_text(), (*row)[2].as_int(),
                        _digest(conn) == (*row)[3].as_text()};
}

ScheduleUndoStatus undo_schedule_change(db::Connection& conn, int64_t undo_id) {
    const ScheduleUndoStatus status = db::in_write_transaction(conn, [&] {
        auto row = conn.query_one("SELECT before_settings, before_rows, after_digest FROM schedule_undo WHERE id = ?",
                                  {undo_id});
        if (!row) return ScheduleUndoStatus::gone;
        // Checked under the same transaction as the writes, so the saved rows cannot overwrite a
        // review or setting that arrives in between.
        if (_digest(conn) != (*row)[2].as_text()) return ScheduleUndoStatus::stale;
        const json settings = json::parse((*row)[0].as_text());
        // The settings go back together with the cards; restoring only one of them would leave
        // cards that the stored settings did not produce.
        _put_texts(conn, {settings.at(PARAMETERS_KEY).get<std::string>(), settings.at(RETENTION_KEY).get<std::string>()});
        const json rows = json::parse((*row)[1].as_text());
        auto card = conn.prepare("UPDATE review_state SET card_json = ?, due_at = ? WHERE problem_id = ?");
        for (const auto& c : rows.at("cards")) {
            // The saved order is id, card text, due time, while the UPDATE takes the id last.
            card.bind({c[1].get<std::string>(), c[2].get<std::string>(), c[0].get<int64_t>()});
            card.run();
        }
        auto review = conn.prepare("UPDATE reviews SET next_due_at = ? WHERE id = ?");
        for (const auto& r : rows.at("reviews")) {
            // A due time that was NULL before the change goes back as NULL, not as an empty text.
            review.bind({r[1].is_null() ? db::Value() : db::Value(r[1].get<std::string>()), r[0].get<int64_t>()});
            review.run();
        }
        conn.execute("DELETE FROM schedule_undo WHERE id = ?", {undo_id});
        return ScheduleUndoStatus::undone;
    });
    // Only a completed undo has something to upload, and it is announced after the transaction has
    // ended.
    if (status == ScheduleUndoStatus::undone) cloud_exchange().local_change(conn);
    return status;
}

}  // namespace drillwise::services
