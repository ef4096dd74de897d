// The synced entities: what of the live study data the cloud carries, each as a type, an
// id and a payload. Reviews and submissions are one entity per row (keyed by the row's
// cloud id), per-problem progress (with the problem's card) one per problem, and each
// synced setting one, and each problem of the practice-site catalogue one. Payloads name
// the account scope they were built under in `source_account` (except catalogue
// problems, which belong to every scope) and problems by slug, never by local row ids.
//
// Payload members (every member always present, null where the column is null):
//   review      cloud_id, source_account, problem_slug, reviewed_at, rating,
//               failure_reason, used_hint (integer), help_level, note, next_due_at,
//               triggering_submission_cloud_id
//   submission  cloud_id, source_account, problem_slug, external_submission_id,
//               submitted_at, status, language, source, created_at
//   progress    source_account, problem_slug, solved_status (integer), first_success_at,
//               last_success_at, solved_status_source, first_success_at_source,
//               last_success_at_source, first_seen_solved_at, last_synced_at,
//               history_synced_at, review_state (null, or card_json, due_at,
//               historical_date_known (integer), init_case, init_last_at, created_at)
//   problem     problem_slug, title, difficulty, category, url, lists and
//               list_positions (the stored JSON texts); only problems with a list, a
//               difficulty or an address (not placeholders)
//   setting     source_account, key, value (the stored value as text); only settings
//               with a stored row: a default is never an entity
//   card_mark   source_account, problem_slug, suspended_at, reset_at, due_set_at,
//               due_override (services/card_marks.h); one per problem with a mark. A
//               type of its own, so a device from before marks skips it whole (it
//               skips unknown types) instead of reading a card it cannot replay.
//
// Plain functions on the caller's connection; nothing here commits.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sqlite.h"

namespace drillwise::services::cloud {

// One synced entity. The payload is kept as its canonical JSON text: staging hashes
// thousands of them and parses only the few that changed.
struct Entity {
    std::string entity_type;   // "review", "submission", "progress", "problem" or "setting"
    std::string entity_id;
    std::string payload_json;  // canonical JSON of the payload object

    // The payload as a JSON object.
    nlohmann::json payload() const { return nlohmann::json::parse(payload_json); }
};

// Gives every review without a cloud id (null or empty) a random one (32 hexadecimal
// digits), and every submission without one the content id of its scope, "submission",
// problem slug, external id and submission time (empty texts for nulls), so two devices
// that import the same submission of one account give it the same id. Should that id
// already belong to another row, the submission gets a random id instead. Joins the
// caller's transaction. Raises DbError.
void ensure_entity_ids(db::Connection& conn);

// Every entity of the live data under the current scope, in this order: reviews (by row
// id), submissions (by row id), progress (by problem slug, for every problem with a
// progress row, a review_state row or both), catalogue problems (by slug), settings (in SYNCED_SETTINGS order, those
// with a stored row), card marks (by problem slug). Calls
// ensure_entity_ids first. Raises DbError.
std::vector<Entity> current_entities(db::Connection& conn);

// The id of the progress entity of `slug` and of the setting entity of `key`, under
// `scope`: content ids of (scope, slug) and of (scope, "setting", key).
std::string progress_entity_id(const std::string& scope, const std::string& slug);
std::string setting_entity_id(const std::string& scope, const std::string& key);

// The id of the catalogue entity of `slug`, the same under every scope: the content id
// of ("problem", slug).
std::string catalogue_entity_id(const std::string& slug);

// The id of the card mark entity of `slug` under `scope`: the content id of (scope,
// "card_mark", slug).
std::string card_mark_entity_id(const std::string& scope, const std::string& slug);

}  // namespace drillwise::services::cloud
