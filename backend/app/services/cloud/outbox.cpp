/*
 * Turns the difference between the current study data and the tracked entities into outbox events,
 * and reads those events back for upload. Staging makes two passes: the first goes over the
 * current entities, writes upserts for new or changed ones and marks the tracked rows it meets;
 * the second writes deletes for tracked rows left unmarked. A staged event is written together
 * with its tracked entity and version, so the next run compares against what was just staged.
 * Revisions come from the versions table, which outlives the tracked row of a deleted entity.
 */
#include "app/services/cloud/outbox.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "app/db.h"
#include "app/services/cloud/canonical.h"
#include "app/services/cloud/entities.h"
#include "app/services/cloud/scope.h"

namespace drillwise::services::cloud {

namespace {

// One row of cloud_sync_entities in the current scope. The hash decides whether an upsert is
// needed; the revision serves only as the fallback number of a delete whose version row is
// missing.
struct Tracked {
    std::string entity_type;
    std::string entity_id;
    std::string payload_hash;
    int64_t revision = 0;
};

// The NUL between the parts keeps pairs apart that would otherwise join to the same text, such as
// "ab" + "c" and "a" + "bc".
std::string _key(std::string_view type, std::string_view id) {
    std::string key(type);
    key += '\0';
    key += id;
    return key;
}

}  // namespace

StagingCounts prepare_outbox(db::Connection& conn) {
    return db::in_write_transaction(conn, [&] {
        StagingCounts counts;
        const std::string scope = account_scope(conn);
        // One time serves the whole run, so its events tie on created_at and pending_events orders
        // them by their random event ids.
        const std::string now = db::utcnow_iso();
        const std::string device = device_id(conn);
        const std::vector<Entity> entities = current_entities(conn);

        // Only the tracked entities are loaded whole: with nothing changed (the common
        // case, staging runs after every change) no version is read at all.
        std::vector<Tracked> tracked;
        // Indexes stay valid when tracked outgrows its reserve, which happens when more rows are
        // tracked than entities exist.
        std::unordered_map<std::string, size_t> tracked_at;  // key -> index into tracked
        tracked.reserve(entities.size());
        tracked_at.reserve(entities.size());
        {
            // The unary + in the condition is what keeps SQLite from using an index on
            // account_scope.
            auto st = conn.prepare(
                // A plain scan of the table: through the key's index every row would cost
                // a second lookup, and a device rarely tracks more than one scope.
                "SELECT entity_type, entity_id, payload_hash, revision FROM cloud_sync_entities "
                "WHERE +account_scope = ?");
            st.bind({scope});
            while (st.step()) {
                Tracked t{std::string(st.column_text(0).value_or("")), std::string(st.column_text(1).value_or("")),
                          std::string(st.column_text(2).value_or("")), st.column(3).as_int()};
                // The size before push_back is the index the row is about to get, and the key must
                // be built before t is moved from.
                tracked_at.emplace(_key(t.entity_type, t.entity_id), tracked.size());
                tracked.push_back(std::move(t));
            }
        }
        std::vector<bool> still_current(tracked.size(), false);

        auto version_revision = conn.prepare(
            "SELECT revision FROM cloud_sync_versions WHERE account_scope = ? AND entity_type = ? AND entity_id = ?");
        auto insert_event = conn.prepare(
            "INSERT INTO cloud_sync_outbox (event_id, account_scope, device_id, entity_type, entity_id, operation, "
            "revision, occurred_at, payload, status, attempts, last_error, created_at) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 'pending', 0, NULL, ?)");
        auto put_tracked = conn.prepare(
            "INSERT OR REPLACE INTO cloud_sync_entities (account_scope, entity_type, entity_id, payload_hash, revision) "
            "VALUES (?, ?, ?, ?, ?)");
        auto put_version = conn.prepare(
            "INSERT OR REPLACE INTO cloud_sync_versions (account_scope, entity_type, entity_id, payload_hash, revision, "
            "occurred_at, event_id, operation) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        // The version's revision plus one; without a version, `fallback` plus one.
        auto next_revision = [&](const std::string& type, const std::string& id, int64_t fallback) {
            version_revision.bind({scope, type, id});
            // With a stored version 4 the next revision is 5; a new entity without a version gets
            // 1; a delete without a version but tracked at 3 gets 4.
            const int64_t revision = version_revision.step() ? version_revision.column(0).as_int() : fallback;
            // The statement is shared by both passes, so it is reset before the next bind.
            version_revision.reset();
            return revision + 1;
        };

        // One buffer is reused for all lookups; its layout must stay the same as that of _key, or
        // no tracked entity would be found.
        std::string key;
        for (const Entity& e : entities) {
            key.assign(e.entity_type);
            key += '\0';
            key += e.entity_id;
            const std::string hash = hash_of_canonical(e.payload_json);
            if (auto t = tracked_at.find(key); t != tracked_at.end()) {
                // Marked before the hash is compared: an unchanged entity left unmarked would be
                // taken for a deleted one in the second pass.
                still_current[t->second] = true;
                if (tracked[t->second].payload_hash == hash) continue;
            }
            // An entity that returns after a delete continues its numbering: deleted at revision
            // 3, it comes back as 4.
            const int64_t revision = next_revision(e.entity_type, e.entity_id, 0);
            const std::string event_id = random_id();
            insert_event.bind({event_id, scope, device, e.entity_type, e.entity_id, "upsert", revision, now,
                               e.payload_json, now});
            insert_event.run();
            put_tracked.bind({scope, e.entity_type, e.entity_id, hash, revision});
            put_tracked.run();
            // The version shares event id, time and revision with the event, so when the event
            // comes back from the service its rank is not above the stored one and the merge skips
            // it.
            put_version.bind({scope, e.entity_type, e.entity_id, hash, revision, now, event_id, "upsert"});
            put_version.run();
            ++counts.upserts;
        }

        const std::string delete_payload = _json({{"source_account", scope}});
        auto drop_tracked = conn.prepare(
            "DELETE FROM cloud_sync_entities WHERE account_scope = ? AND entity_type = ? AND entity_id = ?");
        for (size_t i = 0; i < tracked.size(); ++i) {
            if (still_current[i]) continue;
            const Tracked& t = tracked[i];
            // A setting has no delete: one without a row (an installation from before
            // defaults stopped travelling) is simply the default, never sent over a choice.
            if (t.entity_type == "setting" || t.entity_type == "problem") continue;
            const int64_t revision = next_revision(t.entity_type, t.entity_id, t.revision);
            const std::string event_id = random_id();
            insert_event.bind({event_id, scope, device, t.entity_type, t.entity_id, "delete", revision, now,
                               delete_payload, now});
            insert_event.run();
            // Without the tracked row the next run no longer sees this entity as gone, so the
            // delete is staged once.
            drop_tracked.bind({scope, t.entity_type, t.entity_id});
            drop_tracked.run();
            put_version.bind({scope, t.entity_type, t.entity_id, "", revision, now, event_id, "delete"});
            put_version.run();
            ++counts.deletes;
        }
        // Counted inside the transaction, so the events of this run are included.
        counts.pending = conn.scalar("SELECT count(*) FROM cloud_sync_outbox WHERE status = 'pending'").as_int();
        return counts;
    });
}

std::vector<nlohmann::json> pending_events(db::Connection& conn, int limit) {
    // A limit of 0 or below becomes 1; SQLite would read a negative LIMIT as no limit.
    limit = std::clamp(limit, 1, UPLOAD_BATCH_EVENTS);
    std::vector<nlohmann::json> events;
    for (const auto& row : conn.query(
             "SELECT event_id, device_id, entity_type, entity_id, operation, revision, occurred_at, payload "
             "FROM cloud_sync_outbox WHERE status = 'pending' ORDER BY created_at, event_id LIMIT ?",
             {limit})) {
        nlohmann::json e = nlohmann::json::object();
        e["event_id"] = row["event_id"].text_or_empty();
        e["device_id"] = row["device_id"].text_or_empty();
        e["entity_type"] = row["entity_type"].text_or_empty();
        e["entity_id"] = row["entity_id"].text_or_empty();
        e["operation"] = row["operation"].text_or_empty();
        e["revision"] = row["revision"].as_int();
        e["occurred_at"] = row["occurred_at"].text_or_empty();
        // The column holds JSON text; parsing it makes the upload carry an object instead of a
        // quoted string.
        e["payload"] = nlohmann::json::parse(row["payload"].text_or_empty());
        events.push_back(std::move(e));
    }
    return events;
}

}  // namespace drillwise::services::cloud
