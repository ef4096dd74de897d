/*
 * Decides which account's study data the live tables hold, and switches or wipes it. ensure_active
 * compares the key made by account_key with the stored data_account_key; when they differ it saves
 * the outgoing data to a snapshot, swaps in the incoming data, and removes rows that came from the
 * other practice site. The snapshot is written before the first delete, and the deletes, inserts
 * and new key share one transaction, so the stored key matches the rows. clear_local_cache stands
 * apart: it empties the tables and then the cache folders on disk.
 */
#include "app/services/accounts.h"

#include <filesystem>
#include <stdexcept>

#include "app/config.h"
#include "app/db.h"
#include "app/services/account_dataset.h"
#include "app/unicode_text.h"

namespace drillwise::services {

namespace fs = std::filesystem;

// Lowercases first, so names that differ only in case share a key. Letters and digits of other
// scripts stay, and each other character becomes one underscore: "Code Fan+1" on neetcode gives
// "neetcode:code_fan_1". A missing or empty name gives "unknown".
std::string account_key(const std::string& source, const std::optional<std::string>& username) {
    const std::string name = text::lower(username && !username->empty() ? *username : "unknown");
    std::string slug;
    text::for_each_code_point(name, [&](char32_t cp, size_t at, size_t len) {
        if (text::is_letter_or_digit(cp) || cp == '-' || cp == '_' || cp == '.')
            slug.append(name, at, len);
        else
            slug += '_';
    });
    return source + ":" + slug;
}

// The problems table is left out on purpose of the check: a catalog without progress, reviews,
// cards or submissions does not count as study data. LIMIT 1 spares reading whole tables.
bool _has_study_data(db::Connection& conn) {
    for (const char* table : {"progress", "reviews", "review_state", "submissions"})
        if (!conn.query(std::string("SELECT 1 FROM ") + table + " LIMIT 1").empty()) return true;
    return false;
}

void _scrub_foreign(db::Connection& conn, const std::string& source) {
    // Needed because the choice below has only two outcomes, and any other name would be treated
    // as leetcode.
    if (source != "neetcode" && source != "leetcode") throw std::invalid_argument("unknown practice site: " + source);
    // ?1 is 1 when LeetCode rows are foreign (a NeetCode account), 0 when NeetCode rows
    // are (a LeetCode account). A NULL provenance is neither.
    const db::Value leetcode_is_foreign = source == "neetcode" ? 1 : 0;
    // Builds one condition for both directions. The numbered ?1 lets a single bound value fill
    // both places. With NULL in the column, LIKE yields NULL, the whole condition is not true, and
    // the row is left alone.
    auto foreign = [](const char* column) {
        return std::string("((?1 = 1 AND ") + column + " LIKE 'leetcode%') OR (?1 = 0 AND " + column +
               " NOT LIKE 'leetcode%'))";
    };
    const std::string foreign_submissions = "SELECT id FROM submissions WHERE " + foreign("source");
    // Events and reviews that refer to foreign submissions are dealt with before the submissions
    // are deleted, because their foreign keys would otherwise block it. A review itself is kept
    // and only loses its link.
    conn.execute("DELETE FROM pending_events WHERE submission_id IN (" + foreign_submissions + ")",
                 {leetcode_is_foreign});
    conn.execute("UPDATE reviews SET triggering_submission_id = NULL WHERE triggering_submission_id IN (" +
                     foreign_submissions + ")",
                 {leetcode_is_foreign});
    conn.execute("DELETE FROM submissions WHERE " + foreign("source"), {leetcode_is_foreign});
    // The date and its source change together. The IS NOT NULL test keeps rows without a date as
    // they are, including their recorded source.
    conn.execute(
        "UPDATE progress SET first_success_at = NULL, first_success_at_source = 'unavailable' "
        "WHERE first_success_at IS NOT NULL AND " +
            foreign("first_success_at_source"),
        {leetcode_is_foreign});
    conn.execute(
        "UPDATE progress SET last_success_at = NULL, last_success_at_source = 'unavailable' "
        "WHERE last_success_at IS NOT NULL AND " +
            foreign("last_success_at_source"),
        {leetcode_is_foreign});
    conn.execute(
        "UPDATE progress SET solved_status = 0, first_seen_solved_at = NULL "
        "WHERE solved_status = 1 AND " +
            foreign("solved_status_source"),
        {leetcode_is_foreign});
    // Depends on solved_status as the update above left it, so it must run after it. It covers
    // every problem now marked unsolved, not just those changed in this call; resolved events
    // stay.
    conn.execute(
        "DELETE FROM pending_events WHERE resolved = 0 AND problem_id IN "
        "(SELECT problem_id FROM progress WHERE solved_status = 0)");
    // A problem with in-app review history keeps its schedule.
    conn.execute(
        "DELETE FROM review_state WHERE problem_id IN (SELECT problem_id FROM progress WHERE solved_status = 0) "
        "AND problem_id NOT IN (SELECT problem_id FROM reviews)");
}

// Returns true when a switch took place and false when the account was already active, in which
// case nothing is written or committed.
bool ensure_active(db::Connection& conn, const std::string& source, const std::optional<std::string>& username) {
    if (source != "neetcode" && source != "leetcode") throw std::invalid_argument("unknown practice site: " + source);
    const std::string key = account_key(source, username);
    const std::string live = db::get_setting(conn, "data_account_key");
    if (live == key) return false;

    // Ends whatever transaction the caller had open, so the rollback below undoes the switch and
    // not earlier work.
    conn.commit();
    // The outgoing data set is on disk before anything is deleted.
    if (!live.empty())
        _dump(conn, live);
    else if (_has_study_data(conn))
        _dump(conn, LEGACY_KEY);  // the first account adopts the existing data; keep a copy as it was

    try {
        // With no previous key the rows are kept and adopted by this account: there is no clear
        // and no restore, only the scrub of the other site's rows.
        if (!live.empty()) {
            _clear(conn);
            _restore(conn, key);
        }
        _scrub_foreign(conn, source);
        conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('data_account_key', ?)", {key});
        conn.commit();
    } catch (...) {
        // Brings back the outgoing account's rows and its key. The snapshot file is outside the
        // transaction and stays on disk.
        conn.rollback();
        throw;
    }
    return true;
}

// Returns the row counts from before the wipe, so they must be read ahead of the deletes.
std::map<std::string, int64_t> clear_local_cache(db::Connection& conn) {
    std::map<std::string, int64_t> counts;
    for (const char* table : {"problems", "progress", "reviews", "submissions"})
        counts[table] = conn.scalar(std::string("SELECT count(*) FROM ") + table).as_int();

    try {
        // Children before parents, so foreign keys hold at every step.
        for (auto t = db::ALL_TABLES.rbegin(); t != db::ALL_TABLES.rend(); ++t)
            conn.execute(std::string("DELETE FROM ") + *t);
        // The database part is final from here on; an exception from the folder step below does
        // not bring the rows back.
        conn.commit();
    } catch (...) {
        conn.rollback();
        throw;
    }

    const fs::path data_dir = config::config().DATA_DIR;
    std::error_code ec;
    // Resolved through links so that it can be compared with the resolved targets below. If the
    // folder does not exist this sets `ec`, and the removal is skipped.
    const fs::path real_data = fs::canonical(data_dir, ec);
    if (!ec) {
        for (const char* name : LOCAL_CACHE_DIRS) {
            // Follows links: a folder that is a link to another place is refused, so a
            // wipe never reaches outside the data directory.
            const fs::path target = fs::weakly_canonical(real_data / name, ec);
            // A target must sit directly in the data folder. If a cache name in /data links to
            // /other/cache, its parent is /other, not /data, and the call throws before removing
            // it.
            if (ec || target.parent_path() != real_data)
                throw std::runtime_error("Refusing to clear a cache path outside Drillwise data.");
            // A failed removal is not reported: `ec` is set anew by the next name's path lookup,
            // and the loop goes on.
            fs::remove_all(target, ec);
        }
    }
    // Makes the data folder if it was missing; a failure here is ignored and the counts are still
    // returned.
    fs::create_directories(data_dir, ec);
    return counts;
}

}  // namespace drillwise::services
