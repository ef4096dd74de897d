// The account service under concurrent and interrupted writes: racing pushes with a
// reader that must never see a seq skipped, two service processes on one PostgreSQL,
// and a service killed (kill -9) or stopped (SIGTERM) in the middle of pushes.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "account_service/support/api_client.h"
#include "account_service/support/engines.h"
#include "account_service/support/service_process.h"

using namespace drillwise::account_service::testing;
using nlohmann::json;

namespace {

// Pushes `batches` batches of `per_batch` events named after `writer`; counts a push
// that fails or does not account for every event.
void _write(int port, const std::string& token, const std::string& writer, int batches, int per_batch,
            std::atomic<int>& failures) {
    // Each call has its own client, so writer threads share only the failure counter, which is
    // atomic.
    ApiClient api(port);
    for (int b = 0; b < batches; ++b) {
        json events = json::array();
        for (int i = 0; i < per_batch; ++i)
            events.push_back(make_event(writer + "-" + std::to_string(b) + "-" + std::to_string(i)));
        auto answer = api.push(token, events, writer);
        // The status is tested first, so the counts are read only from a successful answer. For 7
        // events, 7 + 0, 0 + 7 and 3 + 4 all pass; a sum of 6 would mean that an event went
        // unreported.
        if (answer.status != 200 ||
            answer.body["accepted"].get<int>() + answer.body["duplicate"].get<int>() != per_batch)
            ++failures;
    }
}

// Follows the account from cursor 0 while `writing` holds, then to the end; fails the
// test when a page's first seq is not cursor + 1 or seqs inside it do not rise by one.
// Returns the event ids seen, in order.
std::vector<std::string> _follow(int port, const std::string& token, const std::atomic<bool>& writing) {
    ApiClient api(port);
    std::vector<std::string> seen;
    int64_t cursor = 0;
    while (true) {
        // The flag has to be read before the page is requested. If writing was already over at
        // that moment, a page without more to follow really is the end. Read after the pull, it
        // could turn false just after a push that the page did not yet contain, and those events
        // would be missed.
        bool last_round = !writing;
        // A limit of 5 is smaller than the batches of 7, 10 and 20 used here, so page boundaries
        // fall inside batches.
        auto page = api.pull(token, cursor, 5);
        if (page.status != 200) {
            ADD_FAILURE() << "pull failed: " << page.status << " " << page.text;
            return seen;
        }
        for (const auto& e : page.body["events"]) {
            // With the cursor at 5 the next event must be 6. If 7 became visible before 6, the
            // reader would move its cursor past 6 and never be given it.
            if (e["seq"].get<int64_t>() != cursor + 1) {
                ADD_FAILURE() << "seq " << e["seq"] << " after cursor " << cursor;
                return seen;
            }
            cursor = e["seq"];
            seen.push_back(e["event_id"]);
        }
        if (last_round && !page.body["has_more"].get<bool>()) return seen;
    }
}

class Concurrency : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        std::string why;
        db_ = fresh_database(GetParam(), why);
        // An empty address means the engine is not available here, and `why` says so. Skipping in
        // SetUp keeps the test body from running.
        if (db_.empty()) GTEST_SKIP() << why;
    }
    std::string db_;
};

TEST_P(Concurrency, RacingWritersNeverLetAReaderSkipASeq) {
    ServiceProcess service(db_);
    ASSERT_TRUE(service.ready()) << service.output();
    add_user(db_, "alice");
    // Two devices of one account, two writers each.
    std::string tokens[2] = {sign_in(service.port(), db_, "alice"), sign_in(service.port(), db_, "alice")};
    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    std::vector<std::string> seen;
    // The reader starts before the writers so that it pulls while their pushes are being
    // committed.
    std::thread reader([&] { seen = _follow(service.port(), tokens[0], writing); });
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back(_write, service.port(), tokens[w % 2], "w" + std::to_string(w), 12, 7,
                             std::ref(failures));
    for (auto& t : writers) t.join();
    // The order matters: the writers are joined first, then the flag is cleared, then the reader
    // is joined. Clearing the flag earlier could end the reader before the last push, and joining
    // the reader earlier would wait forever.
    writing = false;
    reader.join();
    EXPECT_EQ(failures, 0);
    // 4 writers with 12 batches of 7 events make 336.
    EXPECT_EQ(seen.size(), 4u * 12 * 7);
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size());
}

TEST_P(Concurrency, AnInterruptedServiceKeepsEveryAcknowledgedPush) {
    add_user(db_, "alice");
    // Both rounds use the same database, so the second also finds the first round's events. The
    // signal number at the front of each event id keeps the two sets apart.
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(sig == SIGKILL ? "kill -9" : "SIGTERM");
        std::vector<std::string> acknowledged;
        std::mutex mutex;
        std::atomic<bool> stop{false};
        {
            ServiceProcess service(db_);
            ASSERT_TRUE(service.ready()) << service.output();
            std::string token = sign_in(service.port(), db_, "alice");
            std::vector<std::thread> writers;
            std::atomic<int> pushes{0};
            for (int w = 0; w < 3; ++w) {
                writers.emplace_back([&, w] {
                    ApiClient api(service.port());
                    // The writers push without pause until the service is gone, so the signal
                    // lands among running requests.
                    for (int b = 0; !stop; ++b) {
                        json events = json::array();
                        std::string prefix = std::to_string(sig) + "-" + std::to_string(w) + "-" + std::to_string(b);
                        for (int i = 0; i < 10; ++i) events.push_back(make_event(prefix + "-" + std::to_string(i)));
                        auto answer = api.push(token, events);
                        if (answer.status == 0) return;  // the service is gone
                        // Only events from a push answered with 200 are recorded; for others the
                        // test makes no claim that they were kept.
                        if (answer.status != 200) continue;
                        // Three writers append to the one list, hence the lock.
                        std::lock_guard lock(mutex);
                        for (auto& e : events) acknowledged.push_back(e["event_id"]);
                        ++pushes;
                    }
                });
            }
            auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // Waiting for 30 acknowledged pushes makes sure there is something to lose when the
            // signal comes. The 60 second limit keeps a stuck service from hanging the test.
            while (pushes < 30 && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_GE(pushes, 30) << service.output();
            // `stop` is set only after the service has exited, so the writers are still pushing
            // when the signal arrives. A killed process reports 128 + 9 = 137, while SIGTERM must
            // lead to an orderly exit with 0.
            service.signal(sig);
            int status = service.wait_exit();
            stop = true;
            for (auto& t : writers) t.join();
            EXPECT_EQ(status, sig == SIGKILL ? 128 + SIGKILL : 0) << service.output();
        }
        ServiceProcess restarted(db_);
        ASSERT_TRUE(restarted.ready()) << restarted.output();
        std::string token = sign_in(restarted.port(), db_, "alice");
        // With the flag false from the start, _follow just reads to the end of what is stored.
        std::atomic<bool> done{false};
        auto stored = _follow(restarted.port(), token, done);
        std::set<std::string> have(stored.begin(), stored.end());
        EXPECT_EQ(have.size(), stored.size()) << "no event stored twice";
        // The check goes one way only. The store may hold more than was acknowledged, because a
        // push can be committed just before its answer is lost.
        for (const auto& id : acknowledged) EXPECT_TRUE(have.count(id)) << id << " was acknowledged but is lost";
        // Nothing half-stored: every push is all or nothing, 10 events each.
        EXPECT_EQ(stored.size() % 10, 0u);
    }
}

TEST(Connections, FiftyDevicesConnectingAtOnceAreAllAnswered) {
    std::string why;
    std::string db = fresh_database(Engine::sqlite, why);
    ServiceProcess service(db);
    ASSERT_TRUE(service.ready()) << service.output();
    add_user(db, "alice");
    std::string token = sign_in(service.port(), db, "alice");
    std::atomic<int> failures{0};
    std::vector<std::thread> devices;
    // Every device has its own client and sends one batch of 20 events, all with the same token,
    // so the load lies in the number of simultaneous connections.
    for (int d = 0; d < 50; ++d)
        devices.emplace_back(_write, service.port(), token, "c" + std::to_string(d), 1, 20, std::ref(failures));
    for (auto& t : devices) t.join();
    EXPECT_EQ(failures, 0);
}

// Runs each TEST_P of the fixture once per engine and puts the engine's name into the test's name.
INSTANTIATE_TEST_SUITE_P(Engines, Concurrency, ::testing::Values(Engine::sqlite, Engine::postgres),
                         [](const auto& p) { return engine_name(p.param); });

TEST(SharedPostgres, TwoServiceProcessesTakePushesAtOnceWithoutLosingOrRepeatingASeq) {
    std::string why;
    std::string db = fresh_database(Engine::postgres, why);
    if (db.empty()) GTEST_SKIP() << why;
    ServiceProcess a(db);
    ServiceProcess b(db);
    ASSERT_TRUE(a.ready() && b.ready()) << a.output() << b.output();
    add_user(db, "alice");
    std::string token = sign_in(a.port(), db, "alice");  // a token of one process works on the other
    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    std::vector<std::string> seen;
    std::thread reader([&] { seen = _follow(b.port(), token, writing); });
    std::vector<std::thread> writers;
    // Odd writers use process `a` and even ones `b`, so both assign seqs in the same account at
    // the same time. Writer p0 therefore goes through `b`.
    for (int w = 0; w < 6; ++w)
        writers.emplace_back(_write, w % 2 ? a.port() : b.port(), token, "p" + std::to_string(w), 10, 7,
                             std::ref(failures));
    // The same batches re-sent through the other process count as duplicates only.
    std::atomic<int> resend_failures{0};
    // Sends p0's batches through `a` while p0 itself sends them through `b`. Either side may be
    // first with a batch, so only the sum of accepted and duplicate is fixed, not how it splits.
    std::thread resender([&] {
        ApiClient api(a.port());
        for (int bnum = 0; bnum < 10; ++bnum) {
            json events = json::array();
            // The ids must be built exactly as in _write, for example "p0-3-5" for batch 3 and
            // event 5, or they would count as new events.
            for (int i = 0; i < 7; ++i) events.push_back(make_event("p0-" + std::to_string(bnum) + "-" + std::to_string(i)));
            auto answer = api.push(token, events);
            if (answer.status != 200 || answer.body["accepted"].get<int>() + answer.body["duplicate"].get<int>() != 7)
                ++resend_failures;
        }
    });
    for (auto& t : writers) t.join();
    resender.join();
    writing = false;
    reader.join();
    EXPECT_EQ(resend_failures, 0);
    // A writer's batch may have been beaten by the resender: count distinct ids instead.
    std::set<std::string> distinct(seen.begin(), seen.end());
    EXPECT_EQ(distinct.size(), seen.size()) << "an event was stored twice";
    // 6 writers with 10 batches of 7 make 420; the resender adds none, as its ids are all p0's.
    EXPECT_EQ(distinct.size(), 6u * 10 * 7);
}

}  // namespace
