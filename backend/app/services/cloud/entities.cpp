/*
 * Turns the live study tables into one flat list of entities for sync. current_entities first
 * completes missing cloud ids and reads the account scope, then lets one reader per kind of entity
 * append to a shared vector. The readers write each payload straight from the row as canonical
 * text, so members must be added in ascending key order. An entity's id is either the row's stored
 * cloud id or a content id computed from its slug or setting key.
 */
#include "app/services/cloud/entities.h"

#include "app/db.h"
#include "app/services/cloud/canonical.h"
#include "app/services/cloud/constants.h"
#include "app/services/cloud/scope.h"

namespace drillwise::services::cloud {

namespace {

// Column `i` of the current row as the member `key`: text without a copy, else the
// stored number or null.
void _put(CanonicalObject& obj, std::string_view key, const db::Statement& st, int i) {
    if (auto t = st.column_text(i))
        obj.text(key, *t);
    else
        obj.value(key, st.column(i));
}

// An integer member: a stored real is cut to its whole part, null stays null.
void _put_int(CanonicalObject& obj, std::string_view key, const db::Statement& st, int i) {
    // A column holding 1.0 in one database and 1 in another gives the text 1 in both, so the
    // payloads hash alike. Text is not converted and goes out as stored.
    db::Value v = st.column(i);
    if (v.is_int() || v.is_real())
        obj.integer(key, v.as_int());
    else
        obj.value(key, v);
}

void _reviews(db::Connection& conn, const std::string& scope, std::vector<Entity>& out) {
    // The columns are selected in the order of the payload's member names, so the indexes below
    // simply count up. source_account is no column and takes no index. A new member belongs at its
    // alphabetical place in both the query and the writer calls, with the later indexes moved up
    // by one.
    auto st = conn.prepare(
        "SELECT r.cloud_id, r.failure_reason, r.help_level, r.next_due_at, r.note, p.slug, r.rating, "
        "r.reviewed_at, s.cloud_id, r.used_hint FROM reviews r JOIN problems p ON p.id = r.problem_id "
        "LEFT JOIN submissions s ON s.id = r.triggering_submission_id ORDER BY r.id");
    while (st.step()) {
        std::string id(st.column_text(0).value_or(""));
        CanonicalObject obj;  // members in key order
        obj.text("cloud_id", id);
        _put(obj, "failure_reason", st, 1);
        _put(obj, "help_level", st, 2);
        _put(obj, "next_due_at", st, 3);
        _put(obj, "note", st, 4);
        _put(obj, "problem_slug", st, 5);
        _put(obj, "rating", st, 6);
        _put(obj, "reviewed_at", st, 7);
        obj.text("source_account", scope);
        // Null when the review names no submission or the named one has no row: the left join
        // keeps the review either way.
        _put(obj, "triggering_submission_cloud_id", st, 8);
        _put_int(obj, "used_hint", st, 9);
        // The id was copied into the payload above, so it can be moved out here.
        out.push_back({"review", std::move(id), obj.finish()});
    }
}

void _submissions(db::Connection& conn, const std::string& scope, std::vector<Entity>& out) {
    auto st = conn.prepare(
        "SELECT s.cloud_id, s.created_at, s.external_submission_id, s.language, p.slug, s.source, s.status, "
        "s.submitted_at FROM submissions s JOIN problems p ON p.id = s.problem_id ORDER BY s.id");
    while (st.step()) {
        std::string id(st.column_text(0).value_or(""));
        CanonicalObject obj;
        obj.text("cloud_id", id);
        _put(obj, "created_at", st, 1);
        _put(obj, "external_submission_id", st, 2);
        _put(obj, "language", st, 3);
        _put(obj, "problem_slug", st, 4);
        _put(obj, "source", st, 5);
        obj.text("source_account", scope);
        _put(obj, "status", st, 6);
        _put(obj, "submitted_at", st, 7);
        out.push_back({"submission", std::move(id), obj.finish()});
    }
}

void _progress(db::Connection& conn, const std::string& scope, std::vector<Entity>& out) {
    // Both joins are left joins, so a problem with only a card, or only a progress row, still
    // gives an entity; the WHERE clause drops problems that have neither.
    auto st = conn.prepare(
        "SELECT p.slug, pr.problem_id, pr.first_seen_solved_at, pr.first_success_at, pr.first_success_at_source, "
        "pr.history_synced_at, pr.last_success_at, pr.last_success_at_source, pr.last_synced_at, "
        "pr.solved_status, pr.solved_status_source, rs.problem_id, rs.card_json, rs.created_at, rs.due_at, "
        "rs.historical_date_known, rs.init_case, rs.init_last_at "
        "FROM problems p LEFT JOIN progress pr ON pr.problem_id = p.id "
        "LEFT JOIN review_state rs ON rs.problem_id = p.id "
        "WHERE pr.problem_id IS NOT NULL OR rs.problem_id IS NOT NULL ORDER BY p.slug");
    while (st.step()) {
        const std::string slug(st.column_text(0).value_or(""));
        std::string review_state = "null";
        // Column 11 is the card row's join key, null only when there is no such row. Testing it
        // tells a missing row from one whose other columns happen to be null: the first gives
        // review_state null, the second an object with null members.
        if (!st.column(11).is_null()) {
            CanonicalObject rs;
            _put(rs, "card_json", st, 12);
            _put(rs, "created_at", st, 13);
            _put(rs, "due_at", st, 14);
            _put_int(rs, "historical_date_known", st, 15);
            _put(rs, "init_case", st, 16);
            _put(rs, "init_last_at", st, 17);
            review_state = rs.finish();
        }
        CanonicalObject obj;
        // Without a progress row every progress member is null (the columns read null).
        _put(obj, "first_seen_solved_at", st, 2);
        _put(obj, "first_success_at", st, 3);
        _put(obj, "first_success_at_source", st, 4);
        _put(obj, "history_synced_at", st, 5);
        _put(obj, "last_success_at", st, 6);
        _put(obj, "last_success_at_source", st, 7);
        _put(obj, "last_synced_at", st, 8);
        obj.text("problem_slug", slug);
        // Added raw because it is already JSON, an object or the word null; text() would turn it
        // into a quoted string.
        obj.raw("review_state", review_state);
        _put_int(obj, "solved_status", st, 9);
        _put(obj, "solved_status_source", st, 10);
        obj.text("source_account", scope);
        out.push_back({"progress", progress_entity_id(scope, slug), obj.finish()});
    }
}

// The problems a practice site described (placeholders made for a slug that arrived
// before its catalogue entry have no list, difficulty or address, and stay local).
void _catalogue(db::Connection& conn, std::vector<Entity>& out) {
    // This reader takes no scope: neither the payload nor the id names an account, so a problem is
    // the same entity whoever is signed in.
    auto st = conn.prepare(
        "SELECT category, difficulty, list_positions, lists, slug, title, url FROM problems "
        "WHERE lists <> '[]' OR difficulty IS NOT NULL OR url IS NOT NULL ORDER BY slug");
    while (st.step()) {
        const std::string slug(st.column_text(4).value_or(""));
        CanonicalObject obj;
        _put(obj, "category", st, 0);
        _put(obj, "difficulty", st, 1);
        _put(obj, "list_positions", st, 2);
        _put(obj, "lists", st, 3);
        obj.text("problem_slug", slug);
        _put(obj, "title", st, 5);
        _put(obj, "url", st, 6);
        out.push_back({"problem", catalogue_entity_id(slug), obj.finish()});
    }
}

// Only settings with a stored row: one never chosen here (nor received) is the
// default, and a default must not travel over a value chosen on another device.
void _settings(db::Connection& conn, const std::string& scope, std::vector<Entity>& out) {
    // One prepared statement serves every key, bound anew on each pass.
    auto st = conn.prepare("SELECT value FROM settings WHERE key = ?");
    for (const char* key : SYNCED_SETTINGS) {
        st.bind({key});
        if (st.step()) {
            CanonicalObject obj;
            obj.text("key", key);
            obj.text("source_account", scope);
            obj.text("value", st.column_text(0).value_or(""));
            out.push_back({"setting", setting_entity_id(scope, key), obj.finish()});
        }
        // Needed after a hit and a miss alike: SQLite refuses new bindings on a statement that was
        // stepped and not reset.
        st.reset();
    }
}

void _card_marks(db::Connection& conn, const std::string& scope, std::vector<Entity>& out) {
    // Only problems with a mark row appear. A mark whose columns are all null still gives an
    // entity, with null members.
    auto st = conn.prepare(
        "SELECT p.slug, m.due_override, m.due_set_at, m.reset_at, m.suspended_at FROM card_marks m "
        "JOIN problems p ON p.id = m.problem_id ORDER BY p.slug");
    while (st.step()) {
        const std::string slug(st.column_text(0).value_or(""));
        CanonicalObject obj;
        _put(obj, "due_override", st, 1);
        _put(obj, "due_set_at", st, 2);
        obj.text("problem_slug", slug);
        _put(obj, "reset_at", st, 3);
        obj.text("source_account", scope);
        _put(obj, "suspended_at", st, 4);
        out.push_back({"card_mark", card_mark_entity_id(scope, slug), obj.finish()});
    }
}

}  // namespace

std::string card_mark_entity_id(const std::string& scope, const std::string& slug) {
    // The parts are joined by NUL characters, so neighbouring texts cannot run together: ("ab",
    // "c") and ("a", "bc") give different ids. The middle word keeps a card mark's id apart from
    // the progress id of the same slug and scope. Changing any part gives every existing mark a
    // new id.
    return content_id({scope, "card_mark", slug});
}

std::string progress_entity_id(const std::string& scope, const std::string& slug) {
    return content_id({scope, slug});
}

// The fixed word stands where the other ids have the scope.
std::string catalogue_entity_id(const std::string& slug) { return content_id({"problem", slug}); }

std::string setting_entity_id(const std::string& scope, const std::string& key) {
    return content_id({scope, "setting", key});
}

void ensure_entity_ids(db::Connection& conn) {
    // A review has no content id to fall back on, so its random id must be stored before the
    // review is first sent or copied; from then on it is left as it is.
    for (const auto& row : conn.query("SELECT id FROM reviews WHERE cloud_id IS NULL OR cloud_id = ''"))
        conn.execute("UPDATE reviews SET cloud_id = ? WHERE id = ?", {random_id(), row[0]});

    auto missing = conn.query(
        "SELECT s.id, p.slug, s.external_submission_id, s.submitted_at FROM submissions s "
        "JOIN problems p ON p.id = s.problem_id WHERE s.cloud_id IS NULL OR s.cloud_id = '' ORDER BY s.id");
    // The scope is read only when some submission needs an id.
    if (missing.empty()) return;
    const std::string scope = account_scope(conn);
    for (const auto& row : missing) {
        // Each id is stored before the next row is checked, and rows come in id order. If rows 5
        // and 9 have the same slug and neither external id nor time, row 5 gets the content id,
        // and row 9 then finds it taken and gets a random one.
        std::string id = content_id({scope, "submission", row[1].text_or_empty(), row[2].text_or_empty(),
                                     row[3].text_or_empty()});
        // Two rows the unique key cannot tell apart (no external id, no time) would
        // share the id; the second gets a random one rather than failing every staging.
        if (!conn.scalar("SELECT 1 FROM submissions WHERE cloud_id = ?", {id}).is_null()) id = random_id();
        conn.execute("UPDATE submissions SET cloud_id = ? WHERE id = ?", {id, row[0]});
    }
}

std::vector<Entity> current_entities(db::Connection& conn) {
    // Must come before every reader: reviews and submissions use cloud_id as their entity id, and
    // a review's payload also holds the id of its submission. A submission named later would
    // change the payload of a review already written.
    ensure_entity_ids(conn);
    const std::string scope = account_scope(conn);
    std::vector<Entity> out;
    // Only an estimate: progress, catalogue and card marks share the 1024 spare places, and a
    // longer list merely makes the vector grow.
    out.reserve(size_t(conn.scalar("SELECT (SELECT count(*) FROM reviews) + (SELECT count(*) FROM submissions)")
                           .as_int()) +
                SYNCED_SETTINGS.size() + 1024);
    _reviews(conn, scope, out);
    _submissions(conn, scope, out);
    _progress(conn, scope, out);
    _catalogue(conn, out);
    _settings(conn, scope, out);
    _card_marks(conn, scope, out);
    return out;
}

}  // namespace drillwise::services::cloud
