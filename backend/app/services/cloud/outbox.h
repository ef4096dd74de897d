// Staging: the outbox of events this device owes the account service. Each staging run
// compares the current entities with what this device last staged or received of each
// (the tracked entities of the scope) and writes one event per difference: an upsert for
// a new or changed entity, a delete for a tracked one that is gone (never for a setting
// or a catalogue problem: those are not deleted, only changed). An unchanged data
// set stages nothing, so staging may run after every change. Nothing here touches the
// network; the exchange uploads the outbox.
//
// Tables (per scope): cloud_sync_entities (what the cloud has from this device: payload
// hash and revision), cloud_sync_versions (the newest version staged or applied, which
// numbers the next revision), cloud_sync_outbox (the events, "pending" until an upload
// batch holding them is accepted, then "uploaded"; rows stay).
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/services/cloud/constants.h"
#include "platform/sqlite.h"

namespace drillwise::services::cloud {

struct StagingCounts {
    int64_t upserts = 0;  // upsert events staged by this run
    int64_t deletes = 0;  // delete events staged by this run
    int64_t pending = 0;  // every outbox event still pending afterwards, of any scope
};

// Stages the differences under the current scope in one transaction that holds the
// write lock from the start (cloud ids given to new rows, the device id made on first
// use, events, tracked entities and versions) and commits it. Upserts carry the
// entity's payload and revision (its version's plus 1, or 1); deletes carry
// {"source_account": scope} and the next revision. occurred_at and created_at are the
// run's time. The caller must have no transaction open. Raises DbError (nothing is
// staged then).
StagingCounts prepare_outbox(db::Connection& conn);

// Up to `limit` pending events (clamped to 1 ... UPLOAD_BATCH_EVENTS) of every scope,
// oldest first (created_at, then event_id, as text), in upload form: event_id,
// device_id, entity_type, entity_id, operation, revision, occurred_at and the payload
// object. Raises nlohmann::json::parse_error for a stored payload that is not JSON,
// DbError on a database failure.
std::vector<nlohmann::json> pending_events(db::Connection& conn, int limit = UPLOAD_BATCH_EVENTS);

}  // namespace drillwise::services::cloud
