// The merge: folding events downloaded from the account service into the local
// database. Per entity, last writer wins by the event's rank (its time, then revision,
// then event id); the versions table makes re-delivered events, this device's own events
// coming back, and anything older than what was last applied or staged no-ops. A page
// of events is merged in one transaction, followed by a link pass (reviews whose
// submission arrived later in the page) and a repair of the review schedules from the
// merged history (reviews and progress travel as separate events, so a late progress
// event may carry an older card).
//
// An installation without a practice account and without study data adopts the account
// scope of the events it downloads: that is how a new device receives its data.
#pragma once

#include <cstdint>
#include <compare>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/sqlite.h"

namespace drillwise::services::cloud {

struct MergeCounts {
    int64_t applied = 0;  // events merged
    int64_t skipped = 0;  // events of another scope, of an unknown type or operation,
                          // without id, not newer than the stored version, or holding
                          // what this database cannot store
};

// The order of two versions of one entity: occurred_at (text order), then revision,
// then event id (text order).
struct EventRank {
    std::string occurred_at;
    int64_t revision = 0;
    std::string event_id;
    auto operator<=>(const EventRank&) const = default;
};

// The rank of a downloaded event: occurred_at ("" when missing or not a text), revision
// (0 when missing or not an integer), event_id ("" likewise).
EventRank _event_rank(const nlohmann::json& event);

// Merges `events` (a JSON array; anything else merges nothing) and commits, in one
// transaction that holds the write lock from the start:
//   1. Entries that are not objects, or whose payload is not an object, are dropped
//      (counted neither applied nor skipped).
//   2. Adoption: while the scope is "legacy:pre-accounts" and progress, reviews and
//      submissions are empty, the first event (in list order) naming a practice
//      account in `source_account` sets `data_account_key` to it, and that is the scope
//      from then on.
//   3. In ascending `seq` (missing counts as 0; ties keep list order): skip events of
//      another scope (catalogue problems belong to every scope), of a type other than
//      review, submission, progress, problem, setting or connection, without entity_id,
//      of an operation other than upsert or delete, whose rank is not above the stored
//      version of (scope, type, id), and setting upserts carrying the default while
//      this device holds another value of that setting and no version of it (a device
//      joining with a choice of its own: a default never wins over a choice). Otherwise apply
//      the upsert or delete, record the version (payload hash, "" for a delete;
//      revision, 1 when missing; occurred_at; event_id; operation) and the tracked
//      entity (set for an upsert, removed for a delete), so what arrived from another
//      device is not staged back.
//   4. Link pass, then reconcile_review_states.
// A review whose time is not ISO 8601 or whose rating is not one of the four words, and
// a progress event whose solve dates are not ISO 8601, are skipped (they could never be
// replayed, and one failing page would stop every later exchange).
// On a database failure the whole page is rolled back and the error raised (DbError).
MergeCounts apply_events(db::Connection& conn, const nlohmann::json& events);

// ---- Internal steps, exposed for tests ------------------------------------------------

// Applies one upsert of `entity_type` / `entity_id` under `scope` (see merge.cpp for the
// rules of each type). Returns false, changing nothing, for a payload this database
// cannot hold (see apply_events); true otherwise, also when the payload changes nothing
// (no problem slug, a setting that does not travel). `link` receives the cloud id of a
// review's triggering submission when the payload names one.
bool _apply_upsert(db::Connection& conn, const std::string& scope, const std::string& entity_type,
                   const std::string& entity_id, const nlohmann::json& payload, std::string& link);

// Applies one delete (see merge.cpp). Review and submission deletes act by entity id;
// setting and progress deletes only when the payload names `key` or `problem_slug`.
void _apply_delete(db::Connection& conn, const std::string& entity_type, const std::string& entity_id,
                   const nlohmann::json& payload);

// The id of the problem with `slug`, created as a placeholder when missing: the title
// made from the slug (hyphens as blanks, each word capitalised), lists "[]", created_at
// and updated_at now. It joins no list until a practice-site sync fills it in.
int64_t _problem_id(db::Connection& conn, const std::string& slug);

// Writes `value` as the setting `key`, as text ("" for null, a text as it is, any other
// value as its JSON), without committing.
void _set_local_setting(db::Connection& conn, const std::string& key, const nlohmann::json& value);

}  // namespace drillwise::services::cloud
