/*
 * Merges what a site reported (problems, solve state and submissions) into the database without
 * letting go of data already stored. apply_sync_result runs a whole save in one transaction:
 * problems and their progress rows first, then submissions, then events and review states, because
 * each step reads rows that the step before wrote. The row work sits in Saver, which keeps
 * compiled statements and a slug-to-id map for one save. The free functions at the end lend single
 * steps of Saver to other callers and leave the commit to them.
 */
#include "app/services/sync_apply.h"

#include <set>
#include <unordered_map>
#include <vector>

#include "app/clock.h"
#include "app/db.h"
#include "app/services/review_init.h"
#include "platform/json_text.h"

namespace drillwise::services {

namespace {

using ojson = nlohmann::ordered_json;
using providers::RemoteProblem;
using providers::RemoteSubmission;

// Solve times compare as instants: sites keep their own offsets, so texts can sort
// apart from the moments they name. Texts that do not read compare as text.
bool _earlier(const std::string& a, const std::string& b) {
    // As text "2024-05-01T23:00:00-05:00" sorts before "2024-05-02T01:00:00+00:00", yet it names
    // 04:00 UTC on the 2nd, which is later. One unreadable side is enough to send the pair to the
    // text comparison.
    auto x = parse_iso(a), y = parse_iso(b);
    if (x && y) return *x < *y;
    return a < b;
}

// Strict like _earlier: two texts that name the same instant are neither earlier nor later, so an
// equal time never replaces a stored one.
bool _later(const std::string& a, const std::string& b) {
    return _earlier(b, a);
}

// `saved_at` read back as the instant it names; the clock when it does not read.
DateTime _now_of(const std::string& saved_at) {
    auto dt = parse_iso(saved_at);
    return dt ? *dt : now_utc();
}

// True for an instant less than ACTIVITY_WINDOW before `now`; exactly the window's length is
// already outside. An instant after `now` gives a negative difference and therefore counts as
// inside.
bool _within_activity_window(const DateTime& now, const DateTime& instant) {
    const int64_t window_us = std::chrono::duration_cast<std::chrono::microseconds>(ACTIVITY_WINDOW).count();
    return now.utc_us() - instant.utc_us() < window_us;
}

// The fallback also sets the expected type: NULL, text that is not JSON, and JSON of another type
// (an object where an array is wanted) all give the fallback. Parsing runs without exceptions, so
// a damaged column does not abort the save.
ojson _parse_or(const std::optional<std::string>& text, ojson fallback) {
    if (!text) return fallback;
    ojson v = ojson::parse(*text, nullptr, false);
    if (v.is_discarded() || v.type() != fallback.type()) return fallback;
    return v;
}

// The prepared statements of one save, so that thousands of submissions do not each
// compile their SQL again.
class Saver {
  public:
    // Holds only a reference, so the connection must outlive the Saver. It neither begins nor
    // commits a transaction; that is up to the caller.
    explicit Saver(db::Connection& conn) : conn_(conn) {}

    // Inserts the problem or merges it into the stored row, found by slug, and returns the row's
    // id. Title, difficulty, category and URL take the reported values, while lists and positions
    // are only added to, so a sync of one list does not remove a problem from another.
    int64_t upsert_problem(const RemoteProblem& p, const std::string& saved_at) {
        _find_problem().bind({p.slug});
        if (!_find_problem().step()) {
            _find_problem().reset();
            ojson lists = ojson::array();
            for (const auto& key : p.lists)
                lists.push_back(key);
            ojson positions = ojson::object();
            for (const auto& [key, pos] : p.list_positions)
                positions[key] = pos;
            _insert_problem().bind({p.slug, p.title, p.difficulty, p.category, p.url, json_text::dumps_spaced(lists),
                                    json_text::dumps_spaced(positions), saved_at, saved_at});
            _insert_problem().run();
            int64_t id = conn_.last_insert_rowid();
            // Remembered so that this save's submissions for the slug need no further lookup.
            slug_ids_[p.slug] = id;
            return id;
        }
        // The columns are read before the reset, because SQLite offers a row's values only while
        // the statement stands on that row.
        const int64_t id = _find_problem().column(0).as_int();
        ojson stored_lists = _parse_or(_find_problem().column(1).opt_text(), ojson::array());
        ojson positions = _parse_or(_find_problem().column(2).opt_text(), ojson::object());
        _find_problem().reset();

        // Union of both sides without duplicates: stored ["b", "c"] with reported "a" and "b"
        // becomes ["a", "b", "c"]. Stored entries that are not strings are dropped.
        std::set<std::string> keys(p.lists.begin(), p.lists.end());
        for (const auto& k : stored_lists)
            if (k.is_string()) keys.insert(k.get<std::string>());
        ojson lists = ojson::array();
        for (const auto& k : keys)
            lists.push_back(k);  // sorted ascending
        // A reported position overwrites the stored one for the same key, and a new key goes to
        // the end. Stored {"x": 4, "y": 9} with reported y = 2 and z = 1 becomes {"x": 4, "y": 2,
        // "z": 1}.
        for (const auto& [key, pos] : p.list_positions)
            positions[key] = pos;  // stored keys keep their place
        _update_problem().bind({p.title, p.difficulty, p.category, p.url, json_text::dumps_spaced(lists),
                                json_text::dumps_spaced(positions), saved_at, id});
        _update_problem().run();
        slug_ids_[p.slug] = id;
        return id;
    }

    // Returns whether the problem had a progress row and whether it was solved.
    std::pair<bool, bool> upsert_progress(int64_t problem_id, const RemoteProblem& p, const std::string& saved_at) {
        // Put into the stored text form before any comparison or write, so a date without an
        // offset is handled as UTC here too.
        std::optional<std::string> first, last;
        if (p.first_success_at) first = instant_text(*p.first_success_at);
        if (p.last_success_at) last = instant_text(*p.last_success_at);
        const std::string solved_source = p.solved_source.value_or(providers::SOURCE_NEETCODE);

        _find_progress().bind({problem_id});
        if (!_find_progress().step()) {
            _find_progress().reset();
            // The source describes the date, so a missing date is marked unavailable and not
            // credited to the reporting site.
            db::Value first_source = first ? db::Value(p.timestamp_source) : db::Value(providers::SOURCE_UNAVAILABLE);
            db::Value last_source = last ? db::Value(p.timestamp_source) : db::Value(providers::SOURCE_UNAVAILABLE);
            // first_seen_solved_at is the time of this save, not the solve date, and stays NULL
            // while the problem is unsolved.
            _insert_progress().bind({problem_id, p.solved ? 1 : 0, first, last, solved_source, first_source,
                                     last_source, p.solved ? db::Value(saved_at) : db::Value(), saved_at});
            _insert_progress().run();
            return {false, false};
        }
        // State before this save's update. It is returned to the caller, which needs it to tell a
        // new solve from a known one after the row has changed.
        const bool was_solved = _find_progress().column(0).as_int() == 1;
        db::Value stored_first = _find_progress().column(1), stored_last = _find_progress().column(2);
        db::Value status_source = _find_progress().column(3), first_source = _find_progress().column(4),
                  last_source = _find_progress().column(5), first_seen = _find_progress().column(6);
        _find_progress().reset();

        // A reported first success fills a gap only; earlier dates arrive through
        // propagation from submissions.
        if (first && stored_first.is_null()) {
            stored_first = *first;
            first_source = db::Value(p.timestamp_source);
        }
        // The last success only moves forward. The source changes together with the date, so the
        // two keep describing the same report.
        if (last && (stored_last.is_null() || _later(*last, stored_last.text_or_empty()))) {
            stored_last = *last;
            last_source = db::Value(p.timestamp_source);
        }
        // Only the step from unsolved to solved touches these fields. A problem that was already
        // solved keeps its status source, and a first_seen_solved_at that is already set is kept.
        if (p.solved && !was_solved) {
            if (first_seen.is_null()) first_seen = saved_at;
            status_source = solved_source;
        }
        // Solved is never taken back: a report that calls a stored solved problem unsolved still
        // writes 1.
        _update_progress().bind({(was_solved || p.solved) ? 1 : 0, stored_first, stored_last, status_source,
                                 first_source, last_source, first_seen, saved_at, problem_id});
        _update_progress().run();
        return {true, was_solved};
    }

    // Widens the stored span of success dates to include `instant`. With first and last both on 5
    // March, an instant on 1 March moves only the first, one on 9 March only the last; with both
    // NULL it fills both. Without a progress row it does nothing, and it leaves solved_status
    // alone.
    void propagate(int64_t problem_id, const std::string& instant, const std::string& source) {
        _find_dates().bind({problem_id});
        if (!_find_dates().step()) {
            _find_dates().reset();
            return;
        }
        auto first = _find_dates().column(0).opt_text();
        auto last = _find_dates().column(1).opt_text();
        _find_dates().reset();
        // An instant equal to the stored one changes nothing, so the source recorded first stays.
        if (!first || _earlier(instant, *first)) {
            _set_first().bind({instant, source, problem_id});
            _set_first().run();
        }
        if (!last || _later(instant, *last)) {
            _set_last().bind({instant, source, problem_id});
            _set_last().run();
        }
    }

    // Keeps at most one unresolved newly_solved event per problem, so several reports of one solve
    // give one prompt. A resolved event does not block a new one. The submission id stays NULL,
    // since the event is about the problem.
    void raise_newly_solved(int64_t problem_id, const std::string& saved_at, const std::string& detail) {
        _open_newly_solved().bind({problem_id});
        bool open = _open_newly_solved().step();
        _open_newly_solved().reset();
        if (open) return;
        _insert_event().bind({"newly_solved", problem_id, nullptr, saved_at, detail});
        _insert_event().run();
    }

    // Stores one submission and updates the problem's progress from it. Returns 1 only when it
    // added a new_submission event, so 0 covers duplicates, unknown problems, attempts that were
    // not accepted and old history alike; a newly_solved event raised here is not counted.
    int record_submission(const RemoteSubmission& sub, const std::string& saved_at, const DateTime& now) {
        auto problem_id = _problem_id(sub.problem_slug);
        if (!problem_id) return 0;  // outside the catalog
        const bool accepted = sub.status == "accepted";
        std::optional<std::string> when;
        if (sub.submitted_at) when = instant_text(*sub.submitted_at);

        if (when) {
            // One dated row per problem, status and day is kept. SQLite's date() converts a text
            // with an offset to UTC first, so 23:30 at -02:00 on 1 May counts as 2 May.
            _same_day().bind({*problem_id, sub.status, *when});
            bool duplicate = _same_day().step();
            _same_day().reset();
            if (duplicate) {
                // The duplicate is not stored, but its time may still be the day's earliest or
                // latest: with 09:00 stored, a second accepted run at 18:00 moves last_success_at
                // to 18:00.
                if (accepted) propagate(*problem_id, *when, sub.source);
                return 0;
            }
        } else {
            // An undated record is a duplicate as soon as the problem has a row with the same
            // external id, dated or not. This check has to come first, because SQLite treats NULLs
            // in a unique key as distinct and the insert's conflict clause would let a repeated
            // undated row through.
            _same_id().bind({*problem_id, sub.external_id});
            bool duplicate = _same_id().step();
            _same_id().reset();
            if (duplicate) return 0;
        }

        _insert_submission().bind({*problem_id, sub.external_id, when, sub.status, sub.language, sub.source, saved_at});
        // No row is added when id and instant are already stored under another status, which the
        // same-day check does not catch. Stopping here also matters for the next line: after a
        // skipped insert, last_insert_rowid would still name an older row.
        if (_insert_submission().run() == 0) return 0;
        const int64_t submission_id = conn_.last_insert_rowid();
        if (!accepted) return 0;

        // Old history fills in dates and solve state silently; only a dated submission inside the
        // activity window may prompt the user.
        const bool live = sub.submitted_at && _within_activity_window(now, *sub.submitted_at);
        _mark_solved().bind({sub.source, saved_at, *problem_id});
        // The update touches only an unsolved progress row, so a row count above 0 means that this
        // submission made the problem solved. A problem that upsert_progress has already marked
        // solved gives 0 here, and apply_sync_result handles its prompt.
        if (_mark_solved().run() > 0 && live) raise_newly_solved(*problem_id, saved_at, VALID_SUBMISSION_DETAIL);
        if (!when) return 0;

        propagate(*problem_id, *when, sub.source);
        if (!live) return 0;
        // Only a problem that already has a review state gets a new_submission event.
        _has_review_state().bind({*problem_id});
        bool reviewed = _has_review_state().step();
        _has_review_state().reset();
        if (!reviewed) return 0;
        _insert_event().bind(
            {"new_submission", *problem_id, submission_id, saved_at, "Successful submission at " + *when});
        _insert_event().run();
        return 1;
    }

  private:
    // Each statement is compiled on first use, so a single propagation or submission
    // costs only the statements it runs.
    db::Statement& _statement(std::optional<db::Statement>& slot, const char* sql) {
        if (!slot) slot.emplace(conn_.prepare(sql));
        return *slot;
    }

    db::Statement& _find_problem() {
        return _statement(find_problem_, "SELECT id, lists, list_positions FROM problems WHERE slug = ?");
    }
    db::Statement& _insert_problem() {
        return _statement(
            insert_problem_,
            "INSERT INTO problems (slug, title, difficulty, category, url, lists, list_positions, created_at, "
            "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    }
    db::Statement& _update_problem() {
        return _statement(
            update_problem_,
            "UPDATE problems SET title = ?, difficulty = ?, category = ?, url = ?, lists = ?, list_positions = ?, "
            "updated_at = ? WHERE id = ?");
    }
    db::Statement& _find_progress() {
        return _statement(find_progress_,
                          "SELECT solved_status, first_success_at, last_success_at, solved_status_source, "
                          "first_success_at_source, last_success_at_source, first_seen_solved_at FROM progress "
                          "WHERE problem_id = ?");
    }
    db::Statement& _insert_progress() {
        return _statement(
            insert_progress_,
            "INSERT INTO progress (problem_id, solved_status, first_success_at, last_success_at, "
            "solved_status_source, first_success_at_source, last_success_at_source, first_seen_solved_at, "
            "last_synced_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    }
    db::Statement& _update_progress() {
        return _statement(update_progress_,
                          "UPDATE progress SET solved_status = ?, first_success_at = ?, last_success_at = ?, "
                          "solved_status_source = ?, first_success_at_source = ?, last_success_at_source = ?, "
                          "first_seen_solved_at = ?, last_synced_at = ? WHERE problem_id = ?");
    }
    db::Statement& _find_dates() {
        return _statement(find_dates_, "SELECT first_success_at, last_success_at FROM progress WHERE problem_id = ?");
    }
    db::Statement& _set_first() {
        return _statement(set_first_,
                          "UPDATE progress SET first_success_at = ?, first_success_at_source = ? WHERE problem_id = ?");
    }
    db::Statement& _set_last() {
        return _statement(set_last_,
                          "UPDATE progress SET last_success_at = ?, last_success_at_source = ? WHERE problem_id = ?");
    }
    db::Statement& _same_day() {
        return _statement(same_day_,
                          "SELECT 1 FROM submissions WHERE problem_id = ? AND status = ? AND submitted_at IS NOT NULL "
                          "AND date(submitted_at) = date(?) LIMIT 1");
    }
    db::Statement& _same_id() {
        // IS, unlike =, also matches NULL with NULL, so a record without an external id is
        // compared as well.
        return _statement(same_id_,
                          "SELECT 1 FROM submissions WHERE problem_id = ? AND external_submission_id IS ? LIMIT 1");
    }
    db::Statement& _insert_submission() {
        return _statement(
            insert_submission_,
            "INSERT INTO submissions (problem_id, external_submission_id, submitted_at, status, language, source, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (problem_id, external_submission_id, submitted_at) DO NOTHING");
    }
    db::Statement& _mark_solved() {
        // The solved_status = 0 condition makes the row count tell whether the state changed, and
        // COALESCE keeps an earlier first_seen_solved_at.
        return _statement(
            mark_solved_,
            "UPDATE progress SET solved_status = 1, solved_status_source = ?, "
            "first_seen_solved_at = COALESCE(first_seen_solved_at, ?) WHERE problem_id = ? AND solved_status = 0");
    }
    db::Statement& _has_review_state() {
        return _statement(has_review_state_, "SELECT 1 FROM review_state WHERE problem_id = ?");
    }
    db::Statement& _open_newly_solved() {
        return _statement(
            open_newly_solved_,
            "SELECT 1 FROM pending_events WHERE problem_id = ? AND kind = 'newly_solved' AND resolved = 0 LIMIT 1");
    }
    db::Statement& _insert_event() {
        return _statement(insert_event_,
                          "INSERT INTO pending_events (kind, problem_id, submission_id, detected_at, detail, resolved) "
                          "VALUES (?, ?, ?, ?, ?, 0)");
    }

    // Only hits are remembered. A slug outside the catalog is looked up again each time and gives
    // nullopt, which makes record_submission skip it.
    std::optional<int64_t> _problem_id(const std::string& slug) {
        auto it = slug_ids_.find(slug);
        if (it != slug_ids_.end()) return it->second;
        _find_problem().bind({slug});
        std::optional<int64_t> id;
        if (_find_problem().step()) id = _find_problem().column(0).as_int();
        _find_problem().reset();
        if (id) slug_ids_[slug] = *id;  // catalog rows are never deleted during a save
        return id;
    }

    db::Connection& conn_;
    std::optional<db::Statement> find_problem_;
    std::optional<db::Statement> insert_problem_;
    std::optional<db::Statement> update_problem_;
    std::optional<db::Statement> find_progress_;
    std::optional<db::Statement> insert_progress_;
    std::optional<db::Statement> update_progress_;
    std::optional<db::Statement> find_dates_;
    std::optional<db::Statement> set_first_;
    std::optional<db::Statement> set_last_;
    std::optional<db::Statement> same_day_;
    std::optional<db::Statement> same_id_;
    std::optional<db::Statement> insert_submission_;
    std::optional<db::Statement> mark_solved_;
    std::optional<db::Statement> has_review_state_;
    std::optional<db::Statement> open_newly_solved_;
    std::optional<db::Statement> insert_event_;
    std::unordered_map<std::string, int64_t> slug_ids_;
};

}  // namespace

// The keys keep this order in the output. RunSummary::to_json adds its own keys after them, and
// the text is written to the sync log.
nlohmann::ordered_json SyncSummary::to_json() const {
    nlohmann::ordered_json out;
    out["problems_seen"] = problems_seen;
    out["solved_total"] = solved_total;
    out["newly_solved"] = newly_solved;
    out["submissions_ingested"] = submissions_ingested;
    out["submission_events"] = submission_events;
    out["review_states_initialized"] = review_states_initialized;
    out["review_states_upgraded"] = review_states_upgraded;
    out["first_sync"] = first_sync;
    return out;
}

// The text form in which solve times are stored. An instant without an offset is taken as UTC,
// while an existing offset is kept and not converted.
std::string instant_text(const DateTime& instant) {
    DateTime dt = instant;
    if (!dt.has_offset()) dt.offset_s = 0;
    return to_iso(dt);
}

// Saves a whole result or nothing. It joins a transaction that is already open, but it also
// commits or rolls that one back, so earlier uncommitted writes of the caller share its fate.
// Whatever the caller writes afterwards needs a commit of its own.
SyncSummary apply_sync_result(db::Connection& conn, const providers::SyncResult& result) {
    // What the save reads (stored progress, cards, submissions) must not change before it
    // writes; the clock is read after the lock.
    if (!conn.in_transaction()) conn.begin_write();
    try {
        // One timestamp serves the whole save, and `now` is read back from it, so the stored times
        // and the activity window rest on the same moment.
        const std::string saved_at = db::utcnow_iso();
        const DateTime now = _now_of(saved_at);
        Saver saver(conn);
        SyncSummary summary;
        summary.problems_seen = static_cast<int64_t>(result.problems.size());
        summary.submissions_ingested = static_cast<int64_t>(result.submissions.size());

        std::vector<int64_t> newly_solved;
        for (const auto& p : result.problems) {
            const int64_t id = saver.upsert_problem(p, saved_at);
            auto [existed, was_solved] = saver.upsert_progress(id, p, saved_at);
            if (p.solved) ++summary.solved_total;
            // Collected here, before submissions are recorded, so the count covers solves the
            // site's problem list reported and not those known only from a submission. A problem
            // listed twice as solved is added once, because the second pass finds it solved.
            if (p.solved && (!existed || !was_solved)) newly_solved.push_back(id);
        }
        summary.newly_solved = static_cast<int64_t>(newly_solved.size());
        // Runs after the problem loop because a submission needs its catalog row to be stored and
        // its progress row to be marked solved.
        for (const auto& sub : result.submissions)
            summary.submission_events += saver.record_submission(sub, saved_at, now);

        // The first sync imports what is already solved without a prompt for each.
        summary.first_sync =
            conn.scalar("SELECT count(*) FROM sync_log WHERE status IN ('ok', 'partial')").as_int() == 0;
        // Only earlier runs logged as ok or partial count, so after nothing but failed or
        // cancelled runs the next one is still the first. raise_newly_solved skips a problem whose
        // prompt the submission loop has already opened.
        if (!summary.first_sync)
            for (int64_t id : newly_solved)
                saver.raise_newly_solved(id, saved_at, NEWLY_SOLVED_DETAIL);

        // Both calls come after all progress and submission writes and before the commit, so they
        // work on the merged data, and a failure in them undoes the save too.
        summary.review_states_initialized = initialize_review_states(conn);
        summary.review_states_upgraded = upgrade_review_states(conn);
        conn.commit();
        return summary;
    } catch (...) {
        conn.rollback();
        throw;
    }
}

// Begins and commits nothing: the change belongs to the caller's transaction, or is written at
// once when there is none.
void propagate_success_date(db::Connection& conn, int64_t problem_id, const std::string& instant,
                            const std::string& source) {
    Saver(conn).propagate(problem_id, instant, source);
}

// For a single submission. Each call compiles its statements anew and starts with an empty slug
// map, so a batch is better served by _record_submissions.
int _record_submission(db::Connection& conn, const providers::RemoteSubmission& sub, const std::string& saved_at) {
    return Saver(conn).record_submission(sub, saved_at, _now_of(saved_at));
}

int _record_submissions(db::Connection& conn, const std::vector<providers::RemoteSubmission>& subs,
                        const std::string& saved_at) {
    // Mostly duplicates on a quick check: thousands of reads and few writes. Outside a
    // transaction each read takes and drops the file lock on its own; one transaction
    // holds it once. IMMEDIATE, so a later write never has to upgrade a read lock
    // another writer is waiting on.
    if (!conn.in_transaction()) conn.begin_write();
    // One Saver for the batch, so statements and looked-up ids are reused from one submission to
    // the next.
    Saver saver(conn);
    const DateTime now = _now_of(saved_at);
    int prompts = 0;
    for (const auto& sub : subs) prompts += saver.record_submission(sub, saved_at, now);
    // The transaction is still open at this point, also when it was begun here, so the caller has
    // to commit it. The number returned counts the new_submission events added.
    return prompts;
}

// Without a detail the event gets the same text as a solve found by a full save. An unresolved
// newly_solved event for the problem makes the call do nothing.
void _raise_newly_solved(db::Connection& conn, int64_t problem_id, const std::string& saved_at,
                         const std::optional<std::string>& detail) {
    Saver(conn).raise_newly_solved(problem_id, saved_at, detail.value_or(NEWLY_SOLVED_DETAIL));
}

}  // namespace drillwise::services
