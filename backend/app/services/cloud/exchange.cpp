/*
 * Runs one exchange with the account service on the caller's connection. sync_now downloads first
 * if this account was never downloaded from, then stages local changes if asked, uploads pending
 * events in batches and downloads page by page. Progress is written after each batch and page, so
 * an exchange that breaks off resumes from there. Success stores a summary and clears the last
 * error; failure rolls back, records the message and rethrows.
 */
#include "app/services/cloud/exchange.h"

#include <sys/utsname.h>

#include <charconv>

#include "app/db.h"
#include "app/services/cloud/constants.h"
#include "app/services/cloud/errors.h"
#include "app/services/cloud/merge.h"
#include "app/services/cloud/outbox.h"
#include "app/services/cloud/request.h"
#include "app/services/cloud/scope.h"
#include "app/services/cloud/sync_state.h"
#include "app/services/cloud/token.h"
#include "app/unicode_text.h"
#include "platform/crypto.h"
#include "platform/event_log.h"

namespace drillwise::services::cloud {

namespace {

using nlohmann::json;

// The stored cursor of `key`, 0 when none or not a whole number.
int64_t _stored_cursor(db::Connection& conn, const std::string& key) {
    auto text = get_state(conn, key);
    if (!text) return 0;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be one number: "12x", a negative or one too large for 64 bits gives 0,
    // which downloads from the start again.
    if (ec != std::errc() || end != text->data() + text->size() || value < 0) return 0;
    return value;
}

// JSON truthiness, as the service's `has_more` is read.
bool _truthy(const json& v) {
    // Only emptiness counts for a string, so "false" and "0" are true, while 0, 0.0, null and an
    // empty array are false.
    switch (v.type()) {
        case json::value_t::boolean: return v.get<bool>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return v.get<int64_t>() != 0;
        case json::value_t::number_float: return v.get<double>() != 0.0;
        case json::value_t::string: return !v.get_ref<const std::string&>().empty();
        case json::value_t::array:
        case json::value_t::object: return !v.empty();
        default: return false;
    }
}

bool _is_integer(const json& obj, const char* key) {
    auto it = obj.find(key);
    // True for whole JSON numbers only: 5 passes, while 5.0, "5" and true do not.
    return it != obj.end() && it->is_number_integer();
}

void _upload(db::Connection& conn, const std::string& token, ExchangeCounts& counts) {
    const json device = _device_description(conn);
    for (;;) {
        // With 100 events pending, the batches hold 49, 49 and 2, and the next, empty one ends the
        // loop.
        std::vector<json> batch = pending_events(conn, UPLOAD_BATCH_EVENTS);
        if (batch.empty()) return;
        json body = {{"device", device}, {"events", batch}};
        const json answer = _request("POST", "/v1/sync/push", token, body);
        if (!_is_integer(answer, "accepted") || !_is_integer(answer, "duplicate"))
            throw CloudSyncError("The account service returned an invalid upload response.");
        // Marked only after a valid answer: if the request or the check above fails, the batch
        // keeps its status and goes out again next time. The loop relies on this update to take
        // the events out of the pending ones.
        db::in_write_transaction(conn, [&] {
            for (const json& e : batch)
                conn.execute(
                    "UPDATE cloud_sync_outbox SET status = 'uploaded', attempts = attempts + 1, last_error = NULL "
                    "WHERE event_id = ?",
                    {e["event_id"].get<std::string>()});
        });
        // Counts the events sent, including those the service already had.
        counts.uploaded += static_cast<int64_t>(batch.size());
    }
}

void _download(db::Connection& conn, const std::string& token, const std::string& account_id,
               ExchangeCounts& counts) {
    int64_t cursor = _stored_cursor(conn, _cursor_key(account_id, account_scope(conn)));
    for (;;) {
        const json page = _request("GET",
                                   "/v1/sync/pull?after=" + std::to_string(cursor) +
                                       "&limit=" + std::to_string(DOWNLOAD_PAGE_EVENTS),
                                   token);
        auto events = page.find("events");
        if (events == page.end() || !events->is_array() || !_is_integer(page, "cursor"))
            throw CloudSyncError("The account service returned an invalid download response.");
        const int64_t next = page["cursor"].get<int64_t>();
        // An idle exchange ends here with nothing to merge: no write, no schedule repair.
        const bool stored = get_state(conn, _cursor_key(account_id, account_scope(conn))).has_value();
        // An empty first page is still stored, with its cursor, even if that is 0: the stored key
        // is what tells _has_downloaded that a first download took place.
        if (!events->empty() || next != cursor || !stored) {
            // The merge comes before the cursor is moved. If it throws, the old cursor stays and
            // the same page is asked for again.
            const MergeCounts merged = apply_events(conn, *events);
            counts.downloaded += static_cast<int64_t>(events->size());
            counts.applied += merged.applied;
            // The merge may have adopted a scope: the cursor belongs to the one now live.
            set_state(conn, _cursor_key(account_id, account_scope(conn)), std::to_string(next));
            conn.commit();
        }
        auto more = page.find("has_more");
        if (more == page.end() || !_truthy(*more)) return;
        // A page that moves nothing would be asked for again and again.
        if (next == cursor && events->empty()) return;
        cursor = next;
    }
}

// Whether any download cursor of `account_id` is stored: false until the first download
// from that account completed a page.
bool _has_downloaded(db::Connection& conn, const std::string& account_id) {
    // The closing colon keeps account 1 from matching the cursors of account 12.
    const std::string prefix = "pull_cursor:" + account_id + ":";
    return !conn.scalar("SELECT 1 FROM cloud_sync_state WHERE substr(key, 1, ?) = ? LIMIT 1",
                        {int64_t(prefix.size()), prefix})
                .is_null();
}

void _record_failure(db::Connection& conn, const std::string& message) {
    const std::string cut = text::prefix(message, SYNC_ERROR_MAX_CHARS);
    db::in_write_transaction(conn, [&] {
        set_state(conn, "last_sync_error", cut);
        // Every event still pending gets the attempt and the message, whichever step failed;
        // uploaded ones are not touched.
        conn.execute("UPDATE cloud_sync_outbox SET attempts = attempts + 1, last_error = ? WHERE status = 'pending'",
                     {cut});
    });
}

}  // namespace

nlohmann::ordered_json ExchangeCounts::to_json() const {
    nlohmann::ordered_json j;
    j["queued"] = queued;
    j["uploaded"] = uploaded;
    j["downloaded"] = downloaded;
    j["applied"] = applied;
    return j;
}

std::string _cursor_key(const std::string& account_id, const std::string& scope) {
    // Hashing gives the scope a fixed 16 characters in the key, whatever it contains. The start of
    // the key is also matched by _has_downloaded and reset_device_identity, so the three must
    // change together.
    return "pull_cursor:" + account_id + ":" + platform::sha256_hex(scope).substr(0, 16);
}

std::string _account_id_text(const json& id) {
    if (id.is_string()) return id.get<std::string>();
    if (id.is_null()) return "";
    // A number becomes its JSON text, so 42 and "42" both give 42.
    return id.dump();
}

json _device_description(db::Connection& conn) {
    struct utsname names {};
    std::string node;
    if (::uname(&names) == 0) node = names.nodename;
    node = text::prefix(node, DEVICE_NAME_MAX_CHARS);
    if (node.empty()) node = DEFAULT_DEVICE_NAME;
    return {{"id", device_id(conn)}, {"name", node}, {"platform", _platform_name()}, {"app_version", APP_VERSION}};
}

ExchangeCounts sync_now(db::Connection& conn, ExchangeOptions options) {
    const auto token = stored_token(conn);
    const auto account = get_json_state(conn, "account");
    // Thrown outside the try block, so being signed out is not recorded as a failed exchange.
    if (!token || !account) throw CloudSyncError("Sign in to a Drillwise account first.");
    const std::string account_id = _account_id_text(account->value("id", json()));
    ExchangeCounts counts;
    try {
        // On the first exchange with an account, its events are merged before anything is staged,
        // because the merge may adopt another scope and staging has to work under the one that
        // results.
        if (!_has_downloaded(conn, account_id)) _download(conn, *token, account_id, counts);
        if (options.stage) {
            const StagingCounts staged = prepare_outbox(conn);
            counts.queued = staged.upserts + staged.deletes;
        }
        // Runs without staging too, so events left over from an earlier exchange still go out.
        _upload(conn, *token, counts);
        _download(conn, *token, account_id, counts);
        // Time, summary and the cleared error are committed together, so a reader never sees a new
        // time beside an old error.
        db::in_write_transaction(conn, [&] {
            const std::string at = db::utcnow_iso();
            json summary;
            summary["at"] = at;
            summary["queued"] = counts.queued;
            summary["uploaded"] = counts.uploaded;
            summary["downloaded"] = counts.downloaded;
            summary["applied"] = counts.applied;
            set_state(conn, "last_sync_at", at);
            set_json_state(conn, "last_sync_summary", summary);
            delete_state(conn, "last_sync_error");
        });
        // The background exchange runs every minute: only one that moved something is news.
        if (counts.queued || counts.uploaded || counts.downloaded)
            platform::log_line("cloud exchange: ok, " + counts.to_json().dump());
    } catch (const std::exception& e) {
        platform::log_line(std::string("cloud exchange failed: ") + e.what());
        // Drops whatever the failed step left uncommitted, so the record below neither joins it
        // nor commits it.
        conn.rollback();
        try {
            _record_failure(conn, e.what());
        } catch (...) {
            // The failure itself is what the caller must see.
        }
        // Rethrows the original exception with its own type, so a caller can still catch a
        // CloudSyncHTTPError and read its status.
        throw;
    }
    return counts;
}

}  // namespace drillwise::services::cloud
