/*
 * Merges downloaded account events into the local database. apply_events works in one write
 * transaction: it settles the account scope, orders the events by seq, and compares each with the
 * version stored for its entity. An event that ranks higher goes to _apply_upsert or
 * _apply_delete, which hand over to a function or branch per type. Once applied, it leaves its
 * rank in cloud_sync_versions, the state that decides whether later events count. Submission links
 * and review cards are settled after the loop, because they depend on the page as a whole.
 */
#include "app/services/cloud/merge.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/clock.h"
#include "app/config.h"
#include "app/db.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/services/accounts.h"
#include "app/services/card_marks.h"
#include "app/services/cloud/canonical.h"
#include "app/services/cloud/constants.h"
#include "app/services/cloud/entities.h"
#include "app/services/cloud/scope.h"
#include "app/services/reviews.h"
#include "app/services/sync_apply.h"
#include "app/unicode_text.h"

namespace drillwise::services::cloud {

namespace {

using nlohmann::json;

// apply_events skips an event of a type not listed here and records no version for it. A new type
// needs an entry here as well as a branch in _apply_upsert, whose last branch would otherwise
// treat it as a connection.
constexpr std::array<const char*, 7> ENTITY_TYPES = {"review",     "submission", "progress", "setting",
                                                     "connection", "problem",    "card_mark"};

// Gives _member something to refer to when a key is missing, so it can return a reference in both
// cases.
const json NULL_JSON = nullptr;

// Member `key` of `obj`, or null.
const json& _member(const json& obj, const char* key) {
    // The result refers into `obj`, so it must not outlive it. A missing key and an explicit null
    // look the same to callers.
    auto it = obj.find(key);
    return it == obj.end() ? NULL_JSON : *it;
}

// A text member, or nullopt when missing or not a text.
std::optional<std::string> _text(const json& obj, const char* key) {
    const json& v = _member(obj, key);
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

// A text member that is there and not empty.
std::optional<std::string> _nonempty(const json& obj, const char* key) {
    auto v = _text(obj, key);
    if (!v || v->empty()) return std::nullopt;
    return v;
}

// A member "as given": the column gets the JSON value (null, text, number).
db::Value _as_given(const json& obj, const char* key) {
    const json& v = _member(obj, key);
    // SQLite columns have no boolean or nested types, so true becomes 1 and false 0, while an
    // array or object is stored as its JSON text.
    switch (v.type()) {
        case json::value_t::null: return nullptr;
        case json::value_t::string: return v.get<std::string>();
        case json::value_t::boolean: return v.get<bool>() ? 1 : 0;
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return static_cast<int64_t>(v.get<int64_t>());
        case json::value_t::number_float: return v.get<double>();
        default: return v.dump();
    }
}

// An integer member: the number (a real cut to its whole part), `fallback` otherwise.
int64_t _integer(const json& obj, const char* key, int64_t fallback) {
    const json& v = _member(obj, key);
    // Examples: true gives 1, 2.9 gives 2, -2.9 gives -2, and the text "3" gives `fallback`,
    // because texts are not parsed.
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_float()) return static_cast<int64_t>(v.get<double>());
    return fallback;
}

// A text member, or `fallback` when it is missing, null or empty.
db::Value _text_or(const json& obj, const char* key, const char* fallback) {
    // Only null and the empty text are replaced. Other types pass through, so a rating sent as 3
    // comes back as the integer 3; callers that need a text must check is_text() before as_text().
    const json& v = _member(obj, key);
    if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return fallback;
    return _as_given(obj, key);
}

// The problem named by the payload, trimmed; nullopt without one.
std::optional<std::string> _slug(const json& payload) {
    // A blank slug counts as none. Most upserts then do nothing yet report success, while a
    // catalogue problem is refused.
    auto slug = _text(payload, "problem_slug");
    if (!slug) return std::nullopt;
    std::string trimmed = text::trim(*slug);
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// Guards both the upsert and the delete of a setting. An event for a key outside SYNCED_SETTINGS
// changes no setting, but it still counts as applied and gets a version.
bool _is_synced_setting(const std::string& key) {
    return std::any_of(SYNCED_SETTINGS.begin(), SYNCED_SETTINGS.end(), [&](const char* k) { return key == k; });
}

// A solve date member that a replay can read: missing, null, or ISO 8601 text.
bool _readable_date(const json& obj, const char* key) {
    const json& v = _member(obj, key);
    return v.is_null() || (v.is_string() && parse_iso(v.get_ref<const std::string&>()).has_value());
}

// Makes a provisional title for a problem known only by its slug: "two-sum" becomes "Two Sum".
// Runs of hyphens stay as runs of spaces.
std::string _title_from_slug(const std::string& slug) {
    std::string spaced = slug;
    std::replace(spaced.begin(), spaced.end(), '-', ' ');
    std::string title;
    size_t i = 0;
    while (i < spaced.size()) {
        if (spaced[i] == ' ') {
            title += ' ';
            ++i;
            continue;
        }
        // `i` stands on a non-space here, so `end` is greater than `i` and the loop moves forward
        // on each pass.
        size_t end = spaced.find(' ', i);
        if (end == std::string::npos) end = spaced.size();
        title += text::capitalize(std::string_view(spaced).substr(i, end - i));
        i = end;
    }
    return title;
}

// ---- upserts, one function per type -----------------------------------------------------

// Reviews: inserted or overwritten by cloud id; the link to the triggering submission
// stays when the payload names one this device does not know (yet).
bool _upsert_review(db::Connection& conn, const std::string& id, const json& payload, std::string& link) {
    // Returning false refuses the event: apply_events counts it as skipped and stores no version.
    // Both checks come before _problem_id, so a refused review does not leave a new problem row
    // behind.
    auto reviewed_at = _text(payload, "reviewed_at");
    if (!reviewed_at || !parse_iso(*reviewed_at)) return false;
    db::Value rating = _text_or(payload, "rating", "good");
    if (!rating.is_text() || !scheduler::is_rating_word(rating.as_text())) return false;
    auto slug = _slug(payload);
    // Without a slug there is nothing to attach the review to. The event still returns true, so
    // its version is recorded and the same event is not considered newer when it comes again.
    if (!slug) return true;
    const int64_t problem_id = _problem_id(conn, *slug);

    // Example: the payload names submission S9, which this device lacks. `link` becomes S9 and
    // `submission` stays empty, so a new review is inserted with a NULL link. If S9 comes later in
    // the page, apply_events fills the link in from `link` after its loop.
    std::optional<int64_t> submission;
    const auto named = _nonempty(payload, "triggering_submission_cloud_id");
    if (named) {
        link = *named;
        submission = conn.scalar("SELECT id FROM submissions WHERE cloud_id = ?", {*named}).opt_int();
    }
    const db::Value failure_reason = _as_given(payload, "failure_reason");
    const int64_t used_hint = _integer(payload, "used_hint", 0);
    const db::Value help_level = _text_or(payload, "help_level", "none");
    const db::Value note = _as_given(payload, "note");
    const db::Value next_due_at = _as_given(payload, "next_due_at");

    auto existing = conn.scalar("SELECT id FROM reviews WHERE cloud_id = ?", {id}).opt_int();
    if (!existing) {
        conn.execute(
            "INSERT INTO reviews (cloud_id, problem_id, reviewed_at, rating, failure_reason, used_hint, help_level, "
            "note, next_due_at, triggering_submission_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {id, problem_id, *reviewed_at, rating, failure_reason, used_hint, help_level, note, next_due_at,
             db::Value(submission)});
    } else if (named && !submission) {
        // This statement leaves triggering_submission_id out on purpose: the named submission is
        // unknown here, and writing NULL would lose a link the row may already have.
        conn.execute(
            "UPDATE reviews SET problem_id = ?, reviewed_at = ?, rating = ?, failure_reason = ?, used_hint = ?, "
            "help_level = ?, note = ?, next_due_at = ? WHERE id = ?",
            {problem_id, *reviewed_at, rating, failure_reason, used_hint, help_level, note, next_due_at, *existing});
    } else {
        // Reached when the named submission was found or when none was named. In the second case
        // `submission` is empty and the link is cleared, as the payload says.
        conn.execute(
            "UPDATE reviews SET problem_id = ?, reviewed_at = ?, rating = ?, failure_reason = ?, used_hint = ?, "
            "help_level = ?, note = ?, next_due_at = ?, triggering_submission_id = ? WHERE id = ?",
            {problem_id, *reviewed_at, rating, failure_reason, used_hint, help_level, note, next_due_at,
             db::Value(submission), *existing});
    }
    return true;
}

// Submissions: a local row that is the same submission (same problem, external id and
// time) under another cloud id is re-keyed, or folded into the row that already has
// this id; then the row of this cloud id is inserted or overwritten, and an accepted,
// dated one moves the problem's solve dates.
void _upsert_submission(db::Connection& conn, const std::string& scope, const std::string& id, const json& payload) {
    auto slug = _slug(payload);
    if (!slug) return;
    const int64_t problem_id = _problem_id(conn, *slug);
    const db::Value external_id = _as_given(payload, "external_submission_id");
    const db::Value submitted_at = _as_given(payload, "submitted_at");
    const db::Value source = _text_or(payload, "source", "cloud");

    // IS is used instead of = because external id and time may be NULL, and in SQL NULL = NULL is
    // not true. With IS, two rows that both lack an external id can still match on problem and
    // time.
    if (auto same = conn.query_one(
            "SELECT id, cloud_id FROM submissions WHERE problem_id = ? AND external_submission_id IS ? "
            "AND submitted_at IS ? ORDER BY id LIMIT 1",
            {problem_id, external_id, submitted_at})) {
        const int64_t row_id = (*same)[0].as_int();
        const std::string old_id = (*same)[1].text_or_empty();
        // Example: row 12 has cloud id A and the event brings B. If no row has B, row 12 is
        // re-keyed to B. If row 20 already has B, the reviews and pending events of row 12 move to
        // row 20 and row 12 is deleted. Either way the row of B exists afterwards and is
        // overwritten below.
        if (old_id != id) {
            if (auto keeper = conn.scalar("SELECT id FROM submissions WHERE cloud_id = ?", {id}).opt_int()) {
                // The references move before the row goes, so no review or pending event is left
                // naming a deleted submission.
                conn.execute("UPDATE reviews SET triggering_submission_id = ? WHERE triggering_submission_id = ?",
                             {*keeper, row_id});
                conn.execute("UPDATE pending_events SET submission_id = ? WHERE submission_id = ?", {*keeper, row_id});
                conn.execute("DELETE FROM submissions WHERE id = ?", {row_id});
            } else {
                conn.execute("UPDATE submissions SET cloud_id = ? WHERE id = ?", {id, row_id});
            }
            // No local row carries the old cloud id any more, so its entity record for this
            // account goes too.
            if (!old_id.empty())
                conn.execute(
                    "DELETE FROM cloud_sync_entities WHERE account_scope = ? AND entity_type = 'submission' "
                    "AND entity_id = ?",
                    {scope, old_id});
        }
    }

    const db::Value status = _as_given(payload, "status");
    const db::Value language = _as_given(payload, "language");
    const db::Value created_at = _text_or(payload, "created_at", db::utcnow_iso().c_str());
    // A row that was re-keyed or kept above already has this cloud id, so it takes the update
    // branch and is not inserted twice.
    if (conn.scalar("SELECT 1 FROM submissions WHERE cloud_id = ?", {id}).is_null()) {
        conn.execute(
            "INSERT INTO submissions (cloud_id, problem_id, external_submission_id, submitted_at, status, language, "
            "source, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {id, problem_id, external_id, submitted_at, status, language, source, created_at});
    } else {
        conn.execute(
            "UPDATE submissions SET problem_id = ?, external_submission_id = ?, submitted_at = ?, status = ?, "
            "language = ?, source = ?, created_at = ? WHERE cloud_id = ?",
            {problem_id, external_id, submitted_at, status, language, source, created_at, id});
    }
    auto when = _nonempty(payload, "submitted_at");
    // A missing status is an empty optional, which never equals "accepted", so only an explicit
    // accepted status with a non-empty time gets through.
    if (_text(payload, "status") == "accepted" && when) {
        // `source` can be a number if the payload sent one, because _text_or passes other types
        // on; as_text() is called only on a text.
        const std::string from = source.is_text() ? source.as_text() : "cloud";
        propagate_success_date(conn, problem_id, *when, from);
    }
}

// Progress: the solved status, its source and the sync times are taken as sent; a solve
// date only moves earlier (first) or later (last), so a device that lacks a date never
// removes one another device knows. The card follows the payload's review_state.
bool _upsert_progress(db::Connection& conn, const json& payload) {
    // One unreadable solve date refuses the whole event before anything is written, so no
    // half-merged progress row or new problem row results.
    if (!_readable_date(payload, "first_success_at") || !_readable_date(payload, "last_success_at")) return false;
    auto slug = _slug(payload);
    if (!slug) return true;
    const int64_t problem_id = _problem_id(conn, *slug);

    const int64_t solved = _integer(payload, "solved_status", 0);
    // Read before the update below; the date comparisons use these stored values.
    auto stored = conn.query_one("SELECT first_success_at, last_success_at FROM progress WHERE problem_id = ?",
                                 {problem_id});
    // The first row for a problem takes the dates as sent, nulls included, since there is no local
    // date to protect.
    if (!stored) {
        conn.execute(
            "INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at, solved_status_source, "
            "first_success_at_source, last_success_at_source, first_seen_solved_at, last_synced_at, history_synced_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {problem_id, solved, _as_given(payload, "first_success_at"), _as_given(payload, "last_success_at"),
             _as_given(payload, "solved_status_source"), _as_given(payload, "first_success_at_source"),
             _as_given(payload, "last_success_at_source"), _as_given(payload, "first_seen_solved_at"),
             _as_given(payload, "last_synced_at"), _as_given(payload, "history_synced_at")});
    } else {
        conn.execute(
            "UPDATE progress SET solved_status = ?, solved_status_source = ?, first_seen_solved_at = ?, "
            "last_synced_at = ?, history_synced_at = ? WHERE problem_id = ?",
            {solved, _as_given(payload, "solved_status_source"), _as_given(payload, "first_seen_solved_at"),
             _as_given(payload, "last_synced_at"), _as_given(payload, "history_synced_at"), problem_id});
        // Example: with March stored as the first solve, January replaces it and May does not; for
        // the last solve, May replaces March and January does not. A null in the payload changes
        // neither. The comparison is on text, so it follows time only for dates written in the
        // same ISO format and offset. A date and its source are written together.
        const auto first = _text(payload, "first_success_at");
        const auto stored_first = (*stored)[0].opt_text();
        if (first && (!stored_first || *stored_first > *first))
            conn.execute("UPDATE progress SET first_success_at = ?, first_success_at_source = ? WHERE problem_id = ?",
                         {*first, _as_given(payload, "first_success_at_source"), problem_id});
        const auto last = _text(payload, "last_success_at");
        const auto stored_last = (*stored)[1].opt_text();
        if (last && (!stored_last || *stored_last < *last))
            conn.execute("UPDATE progress SET last_success_at = ?, last_success_at_source = ? WHERE problem_id = ?",
                         {*last, _as_given(payload, "last_success_at_source"), problem_id});
    }

    const json& state = _member(payload, "review_state");
    // A missing review_state counts as null and removes the card. An object without a non-empty
    // card_json or due_at, or a value of another type, leaves the stored card alone.
    if (state.is_null()) {
        conn.execute("DELETE FROM review_state WHERE problem_id = ?", {problem_id});
    } else if (state.is_object() && _nonempty(state, "card_json") && _nonempty(state, "due_at")) {
        conn.execute(
            "INSERT OR REPLACE INTO review_state (problem_id, card_json, due_at, historical_date_known, init_case, "
            "init_last_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {problem_id, *_nonempty(state, "card_json"), *_nonempty(state, "due_at"),
             _integer(state, "historical_date_known", 0), _as_given(state, "init_case"),
             _as_given(state, "init_last_at"), _text_or(state, "created_at", db::utcnow_iso().c_str())});
    }
    return true;
}

// Catalogue problems: the row of the slug takes the practice site's title, difficulty,
// pattern, address and list places as sent (they belong to no account, and a device
// without a site connection of its own has them only this way). A payload without a
// slug or title, or whose lists are not JSON text of an array (positions: of an object),
// is refused.
bool _upsert_catalogue_problem(db::Connection& conn, const json& payload) {
    auto slug = _slug(payload);
    auto title = _nonempty(payload, "title");
    if (!slug || !title) return false;
    const auto lists = _text(payload, "lists");
    const auto positions = _text(payload, "list_positions");
    // With exceptions turned off, parse returns a discarded value for malformed text. That value
    // is neither an array nor an object, so bad JSON and JSON of the wrong shape are refused by
    // the same test.
    if (!lists || !json::parse(*lists, nullptr, false).is_array()) return false;
    if (!positions || !json::parse(*positions, nullptr, false).is_object()) return false;
    const db::Value difficulty = _as_given(payload, "difficulty");
    const db::Value category = _as_given(payload, "category");
    const db::Value url = _as_given(payload, "url");
    const std::string now = db::utcnow_iso();
    // On a known slug the row is updated in place, so it keeps its id and created_at, and rows
    // that refer to it by problem_id stay valid. This is also how a problem first made by
    // _problem_id gets its real title and lists.
    conn.execute(
        "INSERT INTO problems (slug, title, difficulty, category, url, lists, list_positions, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (slug) DO UPDATE SET title = excluded.title, "
        "difficulty = excluded.difficulty, category = excluded.category, url = excluded.url, lists = excluded.lists, "
        "list_positions = excluded.list_positions, updated_at = excluded.updated_at",
        {*slug, *title, difficulty, category, url, *lists, *positions, now, now});
    return true;
}

// Card marks: the problem's marks as sent (a member that is not ISO text counts as no
// mark); its card is replayed when its reset or set date changed.
bool _upsert_card_mark(db::Connection& conn, const json& payload) {
    auto slug = _slug(payload);
    if (!slug) return true;
    CardMark mark;
    // Each payload key is paired with the address of the field it fills. A member that is missing,
    // empty or not ISO text leaves its field unset.
    for (auto [key, field] : {std::pair{"suspended_at", &mark.suspended_at}, std::pair{"reset_at", &mark.reset_at},
                              std::pair{"due_set_at", &mark.due_set_at}, std::pair{"due_override", &mark.due_override}}) {
        auto text = _nonempty(payload, key);
        if (text && parse_iso(*text)) *field = *text;
    }
    // A due override and the time it was set are only meaningful together, so if just one of them
    // was readable, both are dropped.
    if (mark.due_set_at.has_value() != mark.due_override.has_value()) mark.due_set_at = mark.due_override = std::nullopt;
    _store_card_mark(conn, _problem_id(conn, *slug), mark, db::utcnow_iso());
    return true;
}

// ---- the merge --------------------------------------------------------------------------

// A setting event carrying the default while this device holds a value of its own for
// that setting and has never staged or received a version of it: the device is joining
// the account with a choice the account has not seen, and a default never wins over a
// choice (the choice is staged next, and travels).
bool _default_over_choice(db::Connection& conn, const json& payload) {
    auto key = _text(payload, "key");
    if (!key || !_is_synced_setting(*key)) return false;
    const json& value = _member(payload, "value");
    // Turns the value into text by the same rules as _set_local_setting, so what is compared is
    // what would be stored: the number 20 becomes "20", and null becomes the empty text.
    const std::string incoming = value.is_string() ? value.get<std::string>() : (value.is_null() ? "" : value.dump());
    const std::string fallback = config::default_setting(*key);
    if (incoming != fallback) return false;
    auto local = conn.scalar("SELECT value FROM settings WHERE key = ?", {*key}).opt_text();
    // Example: default 20, local value 35, incoming 20 returns true, and the event is skipped if
    // no version exists. With no local row, or a local 20, it returns false and the event is
    // applied as usual.
    return local && *local != fallback;
}

// Tells whether this device has study data of its own. apply_events takes over an account name
// from a download only when it has none, so existing rows are not assigned to another account.
bool _has_study_rows(db::Connection& conn) {
    return !conn.scalar("SELECT 1 FROM progress UNION ALL SELECT 1 FROM reviews UNION ALL SELECT 1 FROM submissions "
                        "LIMIT 1")
                .is_null();
}

// The seq of a downloaded event, 0 when missing or not an integer.
int64_t _seq(const json& event) {
    const json& v = _member(event, "seq");
    return v.is_number_integer() ? v.get<int64_t>() : 0;
}

}  // namespace

// Builds the incoming side of the comparison with the triple stored in cloud_sync_versions.
// Members that are missing or of the wrong type become an empty text or 0, so a malformed event
// can still be compared.
EventRank _event_rank(const json& event) {
    EventRank r;
    r.occurred_at = _text(event, "occurred_at").value_or("");
    const json& revision = _member(event, "revision");
    r.revision = revision.is_number_integer() ? revision.get<int64_t>() : 0;
    r.event_id = _text(event, "event_id").value_or("");
    return r;
}

// Finds the problem, or creates it with a provisional title and an empty list array, so study rows
// can be merged before the catalogue event of their problem. Because it may write, callers
// validate the payload first.
int64_t _problem_id(db::Connection& conn, const std::string& slug) {
    if (auto id = conn.scalar("SELECT id FROM problems WHERE slug = ?", {slug}).opt_int()) return *id;
    const std::string now = db::utcnow_iso();
    conn.execute(
        "INSERT INTO problems (slug, title, lists, created_at, updated_at) VALUES (?, ?, '[]', ?, ?)",
        {slug, _title_from_slug(slug), now, now});
    return conn.last_insert_rowid();
}

// A text is stored without JSON quotes, null as the empty text, and other values as their JSON
// text: true becomes "true" and 30 becomes "30".
void _set_local_setting(db::Connection& conn, const std::string& key, const json& value) {
    std::string text;
    if (value.is_string())
        text = value.get<std::string>();
    else if (!value.is_null())
        text = value.dump();
    db::put_setting(conn, key, text);
}

// Routes an upsert by type. False means the payload was refused, and the caller then records no
// version. `link` is set only by a review that names a submission. The final branch does not check
// the type, so callers must pass only types from ENTITY_TYPES.
bool _apply_upsert(db::Connection& conn, const std::string& scope, const std::string& entity_type,
                   const std::string& entity_id, const json& payload, std::string& link) {
    if (entity_type == "setting") {
        auto key = _text(payload, "key");
        if (key && _is_synced_setting(*key)) _set_local_setting(conn, *key, _member(payload, "value"));
        return true;
    }
    if (entity_type == "problem") return _upsert_catalogue_problem(conn, payload);
    if (entity_type == "review") return _upsert_review(conn, entity_id, payload, link);
    if (entity_type == "progress") return _upsert_progress(conn, payload);
    if (entity_type == "card_mark") return _upsert_card_mark(conn, payload);
    if (entity_type == "submission") {
        _upsert_submission(conn, scope, entity_id, payload);
        return true;
    }
    // "connection": only the problem it names.
    if (auto slug = _slug(payload)) _problem_id(conn, *slug);
    return true;
}

// Undoes an entity by type and does nothing if it is not found locally. A deleted setting goes
// back to its default value, and a deleted submission leaves its reviews in place with an empty
// link. The payload is needed for settings, progress and card marks, which are not looked up by a
// stored cloud id.
void _apply_delete(db::Connection& conn, const std::string& entity_type, const std::string& entity_id,
                   const json& payload) {
    if (entity_type == "setting") {
        auto key = _text(payload, "key");
        if (key && _is_synced_setting(*key)) db::put_setting(conn, *key, config::default_setting(*key));
    } else if (entity_type == "review") {
        conn.execute("DELETE FROM reviews WHERE cloud_id = ?", {entity_id});
    } else if (entity_type == "submission") {
        if (auto id = conn.scalar("SELECT id FROM submissions WHERE cloud_id = ?", {entity_id}).opt_int()) {
            conn.execute("UPDATE reviews SET triggering_submission_id = NULL WHERE triggering_submission_id = ?", {*id});
            conn.execute("UPDATE pending_events SET submission_id = NULL WHERE submission_id = ?", {*id});
            conn.execute("DELETE FROM submissions WHERE id = ?", {*id});
        }
    } else if (entity_type == "progress") {
        auto slug = _slug(payload);
        if (!slug) return;
        // Looked up directly and not through _problem_id, which would create the problem just to
        // delete nothing from it.
        if (auto id = conn.scalar("SELECT id FROM problems WHERE slug = ?", {*slug}).opt_int()) {
            conn.execute("DELETE FROM review_state WHERE problem_id = ?", {*id});
            conn.execute("DELETE FROM progress WHERE problem_id = ?", {*id});
        }
    } else if (entity_type == "card_mark") {
        // A delete carries no slug: the marked problem is the one whose entity id it is.
        const std::string scope = _text(payload, "source_account").value_or("");
        // The entity id is computed from account and slug and cannot be turned back into a slug,
        // so it is computed for each marked problem until one matches. Storing an empty CardMark
        // clears the marks.
        for (const auto& row : conn.query(
                 "SELECT m.problem_id, p.slug FROM card_marks m JOIN problems p ON p.id = m.problem_id")) {
            if (card_mark_entity_id(scope, row[1].text_or_empty()) != entity_id) continue;
            _store_card_mark(conn, row[0].as_int(), CardMark{}, db::utcnow_iso());
            break;
        }
    }
    // "connection": nothing.
}

MergeCounts apply_events(db::Connection& conn, const json& events) {
    // Holds pointers into `events`, so sorting neither copies the events nor reorders the caller's
    // array. Entries without an object payload are dropped here and are not counted as skipped.
    std::vector<const json*> usable;
    if (events.is_array()) {
        usable.reserve(events.size());
        for (const json& e : events)
            if (e.is_object() && _member(e, "payload").is_object()) usable.push_back(&e);
    }

    return db::in_write_transaction(conn, [&] {
        MergeCounts counts;
        std::string scope = account_scope(conn);
        // Runs before the scope filter below, which would otherwise reject the first account's
        // events on a fresh device. The first event in page order that names a real account
        // decides, and `scope` changes at once so the rest of this page is matched against it.
        if (scope == LEGACY_KEY && !_has_study_rows(conn)) {
            for (const json* e : usable) {
                auto source = _nonempty((*e)["payload"], "source_account");
                // Events of another installation without an account name no account to adopt.
                if (!source || *source == LEGACY_KEY) continue;
                db::put_setting(conn, "data_account_key", *source);
                scope = *source;
                break;
            }
        }

        // Puts events in the account's order. The sort is stable, so events with equal seq,
        // including those without one that count as 0, stay in the order received.
        std::stable_sort(usable.begin(), usable.end(), [](const json* a, const json* b) { return _seq(*a) < _seq(*b); });

        std::vector<std::pair<std::string, std::string>> links;  // review cloud id, submission cloud id
        for (const json* e : usable) {
            const json& event = *e;
            const json& payload = event["payload"];
            const std::string type = _text(event, "entity_type").value_or("");
            // The catalogue is the same for every practice account.
            if (type != "problem" && _text(payload, "source_account") != scope) {
                // This also covers a payload without source_account, since an empty optional never
                // equals the scope.
                ++counts.skipped;
                continue;
            }
            const std::string id = _text(event, "entity_id").value_or("");
            const bool known_type =
                std::any_of(ENTITY_TYPES.begin(), ENTITY_TYPES.end(), [&](const char* t) { return type == t; });
            const std::string operation = _text(event, "operation").value_or("");
            const EventRank rank = _event_rank(event);
            // An entity with no stored version accepts any event. Otherwise the event must rank
            // strictly above the stored one, so receiving the same event again changes nothing.
            bool newer = true;
            bool versioned = false;
            if (known_type && !id.empty()) {
                if (auto stored = conn.query_one(
                        "SELECT occurred_at, revision, event_id FROM cloud_sync_versions "
                        "WHERE account_scope = ? AND entity_type = ? AND entity_id = ?",
                        {scope, type, id})) {
                    EventRank have{(*stored)[0].text_or_empty(), (*stored)[1].as_int(), (*stored)[2].text_or_empty()};
                    newer = rank > have;
                    versioned = true;
                }
            }
            // These tests come before any write for the event. A skipped event records no version,
            // so a setting default held back here does not stop a later event for that setting.
            if (!known_type || id.empty() || !newer || (operation != "upsert" && operation != "delete") ||
                (type == "setting" && operation == "upsert" && !versioned && _default_over_choice(conn, payload))) {
                ++counts.skipped;
                continue;
            }

            std::string hash;
            if (operation == "upsert") {
                std::string link;
                if (!_apply_upsert(conn, scope, type, id, payload, link)) {
                    ++counts.skipped;
                    continue;
                }
                if (!link.empty()) links.emplace_back(id, std::move(link));
                // Taken only once the upsert is accepted. A delete keeps the empty hash.
                hash = _hash(payload);
            } else {
                _apply_delete(conn, type, id, payload);
            }

            const json& revision = _member(event, "revision");
            const int64_t recorded_revision = revision.is_number_integer() ? revision.get<int64_t>() : 1;
            // Written for deletes too. The row outlives the deleted entity, so an older upsert
            // that arrives afterwards ranks below it and does not bring the entity back.
            conn.execute(
                "INSERT OR REPLACE INTO cloud_sync_versions (account_scope, entity_type, entity_id, payload_hash, "
                "revision, occurred_at, event_id, operation) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {scope, type, id, hash, recorded_revision, rank.occurred_at, rank.event_id, operation});
            // Unlike the versions table, this one lists only entities that exist: an upsert sets
            // the row and a delete removes it.
            if (operation == "upsert")
                conn.execute(
                    "INSERT OR REPLACE INTO cloud_sync_entities (account_scope, entity_type, entity_id, payload_hash, "
                    "revision) VALUES (?, ?, ?, ?, ?)",
                    {scope, type, id, hash, recorded_revision});
            else
                conn.execute(
                    "DELETE FROM cloud_sync_entities WHERE account_scope = ? AND entity_type = ? AND entity_id = ?",
                    {scope, type, id});
            ++counts.applied;
        }

        // Reviews whose submission came later in the same page point at it now.
        for (const auto& [review, submission] : links) {
            // If the submission is still unknown, the review is left as it is. A review deleted
            // later in the page matches no row, so its leftover link has no effect.
            if (auto sub = conn.scalar("SELECT id FROM submissions WHERE cloud_id = ?", {submission}).opt_int())
                conn.execute("UPDATE reviews SET triggering_submission_id = ? WHERE cloud_id = ?", {*sub, review});
        }
        // A late progress event may have brought a card older than the merged reviews.
        reconcile_review_states(conn);
        return counts;
    });
}

}  // namespace drillwise::services::cloud
