// Staging: which entities a data set makes, their ids and payloads, and which events a
// change stages (and which it does not).
#include "app/services/cloud/outbox.h"

#include <gtest/gtest.h>

#include "app/config.h"
#include "app/db.h"
#include "app/services/cloud/canonical.h"
#include "app/services/cloud/entities.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::services::cloud {
namespace {

using namespace drillwise::testing;
using nlohmann::json;

class Staging : public ::testing::Test {
  protected:
    TempDataDir dir;
    db::Connection conn = dir.connect();

    // The outbox rows of one entity type, oldest first.
    std::vector<db::Row> events(const std::string& type) {
        return conn.query(
            "SELECT entity_id, operation, revision, payload, account_scope FROM cloud_sync_outbox "
            "WHERE entity_type = ? ORDER BY rowid",
            {type});
    }
    int64_t count(const char* sql) { return conn.scalar(sql).as_int(); }
};

TEST_F(Staging, FirstRunStagesEverythingOnceThenNothing) {
    const int64_t p = add_problem(conn, {.slug = "two-sum"});
    add_progress(conn, p, {.first_success_at = "2026-01-01T10:00:00+00:00"});
    add_card(conn, p, {.due_at = "2026-01-05T10:00:00+00:00"});
    add_review(conn, p, {.reviewed_at = "2026-01-05T10:00:00+00:00", .rating = "hard"});
    add_submission(conn, p, "2026-01-01T10:00:00+00:00", "111");
    conn.commit();

    StagingCounts first = prepare_outbox(conn);
    EXPECT_EQ(first.upserts, 1 + 1 + 1 + 1);  // review, submission, progress, the catalogue entry
    EXPECT_EQ(first.deletes, 0);
    EXPECT_EQ(first.pending, 4);
    EXPECT_EQ(count("SELECT count(*) FROM cloud_sync_outbox WHERE revision != 1 OR operation != 'upsert'"), 0);
    // Settings never chosen are defaults and do not travel.
    EXPECT_TRUE(events("setting").empty());
    // The catalogue entry belongs to no scope: its id and payload are the same everywhere.
    auto catalogue = events("problem");
    ASSERT_EQ(catalogue.size(), 1u);
    EXPECT_EQ(catalogue[0]["entity_id"].as_text(), catalogue_entity_id("two-sum"));
    json problem = json::parse(catalogue[0]["payload"].as_text());
    EXPECT_EQ(problem, (json{{"category", nullptr}, {"difficulty", "Medium"}, {"list_positions", "{}"},
                             {"lists", R"(["neetcode150"])"}, {"problem_slug", "two-sum"}, {"title", "two-sum"},
                             {"url", nullptr}}));
    EXPECT_EQ(catalogue[0]["payload"].as_text(), _json(problem));  // stored canonical

    StagingCounts again = prepare_outbox(conn);
    EXPECT_EQ(again.upserts + again.deletes, 0);
    EXPECT_EQ(again.pending, 4);
    EXPECT_FALSE(conn.in_transaction());
}

TEST_F(Staging, OneSyncedSettingStagesOneEventAndLocalSettingsNone) {
    prepare_outbox(conn);
    db::set_setting(conn, "show_browser_during_sync", "1");  // stays on this device
    EXPECT_EQ(prepare_outbox(conn).upserts, 0);
    db::set_setting(conn, "deadline", "2026-09-01");
    StagingCounts c = prepare_outbox(conn);
    EXPECT_EQ(c.upserts, 1);
    db::set_setting(conn, "deadline", "2026-10-01");
    EXPECT_EQ(prepare_outbox(conn).upserts, 1);
    auto rows = events("setting");
    ASSERT_EQ(rows.size(), 2u);
    const auto& last = rows.back();
    EXPECT_EQ(last["revision"].as_int(), 2);
    EXPECT_EQ(json::parse(last["payload"].as_text()),
              (json{{"key", "deadline"}, {"source_account", "legacy:pre-accounts"}, {"value", "2026-10-01"}}));
    EXPECT_EQ(last["entity_id"].as_text(), setting_entity_id("legacy:pre-accounts", "deadline"));

    // A setting has no delete: one whose row is gone (an installation from before
    // defaults stopped travelling) stages nothing that would reset other devices.
    conn.execute("DELETE FROM settings WHERE key = 'deadline'");
    conn.commit();
    StagingCounts gone = prepare_outbox(conn);
    EXPECT_EQ(gone.upserts + gone.deletes, 0);
}

TEST_F(Staging, DeletedReviewStagesADeleteOnceWithOnlyTheScope) {
    const int64_t p = add_problem(conn, {.slug = "two-sum"});
    const int64_t r = add_review(conn, p, {.reviewed_at = "2026-01-05T10:00:00+00:00"});
    conn.commit();
    prepare_outbox(conn);
    const std::string cloud_id = conn.scalar("SELECT cloud_id FROM reviews WHERE id = ?", {r}).as_text();
    EXPECT_EQ(cloud_id.size(), 32u);

    conn.execute("DELETE FROM reviews WHERE id = ?", {r});
    conn.commit();
    StagingCounts c = prepare_outbox(conn);
    EXPECT_EQ(c.deletes, 1);
    auto rows = events("review");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["entity_id"].as_text(), cloud_id);
    EXPECT_EQ(rows[1]["operation"].as_text(), "delete");
    EXPECT_EQ(rows[1]["revision"].as_int(), 2);
    EXPECT_EQ(rows[1]["payload"].as_text(), R"({"source_account":"legacy:pre-accounts"})");
    EXPECT_EQ(prepare_outbox(conn).deletes, 0);
}

TEST_F(Staging, ProgressPayloadsAndSubmissionIdsAreDerivedFromContent) {
    // A card without a progress row: every progress member null, the card as an object.
    const int64_t p = add_problem(conn, {.slug = "valid-anagram"});
    add_card(conn, p, {.due_at = "2026-02-01T00:00:00+00:00", .init_case = "status_only"});
    const int64_t q = add_problem(conn, {.slug = "two-sum"});
    add_submission(conn, q, "2026-01-01T10:00:00+00:00", "111");
    conn.commit();

    auto entities = current_entities(conn);
    std::vector<Entity> progress;
    for (const auto& e : entities)
        if (e.entity_type == "progress") progress.push_back(e);
    ASSERT_EQ(progress.size(), 1u);
    json payload = progress[0].payload();
    for (const char* member : {"solved_status", "first_success_at", "last_success_at", "solved_status_source",
                               "first_success_at_source", "last_success_at_source", "first_seen_solved_at",
                               "last_synced_at", "history_synced_at"})
        EXPECT_TRUE(payload.at(member).is_null()) << member;
    EXPECT_EQ(payload["review_state"]["due_at"], "2026-02-01T00:00:00+00:00");
    EXPECT_EQ(payload["review_state"]["init_case"], "status_only");
    EXPECT_TRUE(payload["review_state"]["card_json"].is_string());
    EXPECT_EQ(progress[0].entity_id, content_id({"legacy:pre-accounts", "valid-anagram"}));
    // Every entity's text is exactly the canonical form of its payload.
    for (const auto& e : entities) EXPECT_EQ(e.payload_json, _json(e.payload())) << e.payload_json;

    // Another device importing the same submission of the same account gives it the same id.
    const std::string expected =
        content_id({"legacy:pre-accounts", "submission", "two-sum", "111", "2026-01-01T10:00:00+00:00"});
    EXPECT_EQ(conn.scalar("SELECT cloud_id FROM submissions").as_text(), expected);
    {
        TempDataDir other;
        auto c2 = other.connect();
        add_submission(c2, add_problem(c2, {.slug = "two-sum"}), "2026-01-01T10:00:00+00:00", "111");
        ensure_entity_ids(c2);
        EXPECT_EQ(c2.scalar("SELECT cloud_id FROM submissions").as_text(), expected);
    }
}

TEST_F(Staging, AdoptingAnAccountRestagesUnderTheNewScopeAndDeletesNothing) {
    const int64_t p = add_problem(conn, {.slug = "two-sum"});
    add_progress(conn, p);
    add_review(conn, p, {.reviewed_at = "2026-01-05T10:00:00+00:00"});
    add_submission(conn, p, "2026-01-01T10:00:00+00:00", "111");
    conn.commit();
    prepare_outbox(conn);
    const std::string review_id = conn.scalar("SELECT cloud_id FROM reviews").as_text();
    const std::string submission_id = conn.scalar("SELECT cloud_id FROM submissions").as_text();

    db::set_setting(conn, "data_account_key", "neetcode:alice");
    StagingCounts c = prepare_outbox(conn);
    EXPECT_EQ(c.upserts, 4);  // review, submission, progress, the catalogue entry
    EXPECT_EQ(c.deletes, 0);
    EXPECT_EQ(count("SELECT count(*) FROM cloud_sync_outbox WHERE account_scope = 'neetcode:alice' AND revision = 1"),
              4);
    EXPECT_EQ(conn.scalar("SELECT cloud_id FROM reviews").as_text(), review_id);
    EXPECT_EQ(conn.scalar("SELECT cloud_id FROM submissions").as_text(), submission_id);
    EXPECT_EQ(json::parse(events("progress").back()["payload"].as_text())["source_account"], "neetcode:alice");
}

TEST_F(Staging, PendingEventsAreClampedAndInUploadForm) {
    for (const char* key : {"deadline", "study_days", "max_new_per_day", "max_reviews_per_day", "buffer_days",
                            "onboarding_days", "wallpaper", "target_list"})
        db::put_setting(conn, key, config::default_setting(key));
    conn.commit();
    prepare_outbox(conn);  // eight setting events: each was chosen (stored), if as its default
    EXPECT_EQ(pending_events(conn, 0).size(), 1u);
    EXPECT_EQ(pending_events(conn, 500).size(), 8u);
    for (int i = 0; i < 50; ++i) {
        db::set_setting(conn, "deadline", "2026-01-" + std::to_string(10 + i % 20));
        prepare_outbox(conn);
    }
    EXPECT_EQ(pending_events(conn, 500).size(), 49u);
    json e = pending_events(conn, 1)[0];
    std::vector<std::string> keys;
    for (auto& [k, v] : e.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"device_id", "entity_id", "entity_type", "event_id", "occurred_at",
                                              "operation", "payload", "revision"}));
    EXPECT_TRUE(e["payload"].is_object());
    EXPECT_EQ(e["device_id"].get<std::string>().size(), 32u);
}

// Payloads are written straight from rows; their bytes (and so their hashes) must be
// those of the canonical form of the same object, or two devices disagree on every note.
TEST(CanonicalPayload, RowWriterMatchesTheCanonicalForm) {
    const std::vector<std::string> texts = {
        "plain-slug", "", "say \"hi\"", "back\\slash", "line\nbreak\ttab", std::string("nul\0in", 6),
        "del\x7f", "caf\xc3\xa9", "emoji \xf0\x9f\x98\x80", "{\"card\":1}"};
    for (const std::string& t : texts) {
        CanonicalObject obj;
        obj.text("a", t).value("b", db::Value(t)).integer("c", 7).null("d");
        const json same = {{"a", t}, {"b", t}, {"c", 7}, {"d", nullptr}};
        EXPECT_EQ(obj.finish(), _json(same)) << t;
    }
}

}  // namespace
}  // namespace drillwise::services::cloud
