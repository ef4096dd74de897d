// Devices syncing through the real account service: drillwise-account-service on
// loopback with its SQLite engine, and two to four real drillwise-server processes, each
// with its own data directory and credential file, signing in through the device flow
// (approved with the service's approve-device command). After each step the devices'
// study tables are compared row for row. Some devices run the background exchange on a
// short interval and are never touched while the changes of another arrive.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "account_service/support/service_process.h"
#include "app/db.h"
#include "app/scheduler/fsrs_engine.h"
#include "app/services/cloud/sync_state.h"
#include "support/server_process.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::services::cloud {
namespace {

namespace fs = std::filesystem;
using account_service::testing::run_service_command;
using account_service::testing::ServiceProcess;
using drillwise::testing::free_port;
using drillwise::testing::iso;
using drillwise::testing::ServerProcess;
using nlohmann::json;

constexpr const char* ALICE = "neetcode:alice";
const std::vector<std::string> CATALOG = {"two-sum", "valid-anagram", "group-anagrams", "top-k-frequent-elements"};

fs::path _temp(const std::string& name) {
    std::random_device rd;
    fs::path p = fs::temp_directory_path() / ("drillwise-devices-" + name + "-" + std::to_string(rd()));
    fs::create_directories(p);
    return p;
}

// The account service, restartable on the same port and database.
class Service {
  public:
    Service() : folder_(_temp("service")), db_url_("sqlite://" + (folder_ / "accounts.db").string()) {
        start();
        EXPECT_EQ(run_service_command({"add-user", "--db", db_url_, "alice"}).status, 0);
    }
    ~Service() {
        process_.reset();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    void start() {
        process_ = std::make_unique<ServiceProcess>(
            db_url_, port_ ? std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port_)}
                           : std::vector<std::string>{});
        ASSERT_TRUE(process_->ready()) << process_->output();
        port_ = process_->port();
    }
    void kill() {
        process_->signal(SIGKILL);
        process_->wait_exit();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    const std::string& db_url() const { return db_url_; }

  private:
    fs::path folder_;
    std::string db_url_;
    int port_ = 0;
    std::unique_ptr<ServiceProcess> process_;
};

// One installation: a data directory, a credential file beside it, a server process.
class Device {
  public:
    // `ipad`: the server runs in iPad mode, where the tablet's shell syncs through the
    // native endpoint.
    explicit Device(const std::string& name, bool ipad = false)
        : data_(_temp(name)), credentials_(data_.string() + "-credentials.json"), ipad_(ipad) {}
    // `interval_s`: the background exchange's interval (DRILLWISE_CLOUD_SYNC_INTERVAL);
    // 0 keeps the default of a minute, which no test waits for.
    Device(const std::string& name, int interval_s) : Device(name) { interval_s_ = interval_s; }
    ~Device() {
        process_.reset();
        std::error_code ec;
        fs::remove_all(data_, ec);
        fs::remove(credentials_, ec);
        fs::remove(credentials_.string() + ".lock", ec);
        fs::remove_all(home(), ec);
    }
    // The server's home folder: its snapshot exports land in its Downloads.
    fs::path home() const { return data_.string() + "-home"; }

    db::Connection db() { return db::connect((data_ / "app.db").string()); }

    // A practice account's data set: every catalog problem solved, with the card a
    // practice-site sync gives it.
    void seed(const std::string& scope, const std::vector<std::string>& slugs, const std::string& first_solve) {
        auto conn = db();
        for (const auto& slug : slugs) {
            const int64_t p = drillwise::testing::add_problem(conn, {.slug = slug});
            drillwise::testing::add_progress(conn, p, {.first_success_at = first_solve});
            const auto card = scheduler::init_from_history(iso(first_solve), std::nullopt, slug);
            drillwise::testing::add_card(conn, p, {.due_at = to_iso(card.due_at), .card_json = card.card_json});
        }
        db::put_setting(conn, "data_account_key", scope);
        conn.commit();
    }

    void start(const std::string& service_url) {
        port_ = free_port();
        std::map<std::string, std::string> env{{"TALLOWAY_DATA", data_.string()},
                                               {"TALLOWAY_PORT", std::to_string(port_)},
                                               {"DRILLWISE_ACCOUNT_API_URL", service_url},
                                               {"DRILLWISE_CREDENTIAL_STORE", "file:" + credentials_.string()},
                                               {"DRILLWISE_IPAD", ipad_ ? "1" : "0"},
                                               {"HOME", home().string()}};
        if (interval_s_) env["DRILLWISE_CLOUD_SYNC_INTERVAL"] = std::to_string(interval_s_);
        fs::create_directories(home());
        process_ = std::make_unique<ServerProcess>(env);
        ASSERT_TRUE(process_->wait_healthy(port_, 30)) << process_->output();
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(60, 0);
    }

    httplib::Result post(const std::string& path, const std::string& body = "",
                         const char* type = "application/json") {
        return client_->Post(path, body, type);
    }
    httplib::Result post_form(const std::string& path, const httplib::Params& form) { return client_->Post(path, form); }

    // The device flow end to end: connect, approve the code at the service, poll.
    json sign_in(const Service& service) {
        auto start = post("/drillwise/connect", R"({"provider":"github"})");
        EXPECT_EQ(start->status, 200) << start->body;
        const json started = json::parse(start->body);
        const std::string url = started["authorization_url"];
        const size_t at = url.find("user_code=") + 10;
        const std::string code = url.substr(at, url.find('&', at) - at);
        // The code the user compares is in the answer, as the service wrote it.
        EXPECT_EQ(started["user_code"], code);
        EXPECT_GT(started["expires_in"].get<int>(), 0);
        auto approved = run_service_command({"approve-device", "--db", service.db_url(), code, "alice"});
        EXPECT_EQ(approved.status, 0) << approved.err;
        auto poll = post("/drillwise/poll");
        EXPECT_EQ(poll->status, 200) << poll->body;
        json answer = json::parse(poll->body);
        EXPECT_EQ(answer["status"], "connected") << poll->body;
        return answer;
    }

    // One exchange through the navigation's JSON endpoint; the answer's body.
    json sync() {
        auto res = post(ipad_ ? "/native/drillwise/sync" : "/drillwise/sync-now");
        if (!res) return {{"ok", false}, {"error", "no answer: " + httplib::to_string(res.error())}};
        json body = json::parse(res->body);
        body["http_status"] = res->status;
        return body;
    }

    int64_t problem_id(const std::string& slug) {
        auto conn = db();
        return conn.scalar("SELECT id FROM problems WHERE slug = ?", {slug}).as_int();
    }
    void rate(const std::string& slug, const std::string& rating, const std::string& note = "") {
        auto res = post_form("/review/" + std::to_string(problem_id(slug)), {{"rating", rating}, {"note", note}});
        ASSERT_EQ(res->status, 303) << res->body;
    }
    std::string token() {
        std::ifstream in(credentials_);
        std::stringstream ss;
        ss << in.rdbuf();
        return json::parse(ss.str())["entries"][0]["secret"];
    }

    // Every synced row of the study tables, keyed the way every device names it (problem
    // slugs and cloud ids, never local row ids).
    json study_tables() {
        auto conn = db();
        json out = {{"progress", json::object()}, {"review_state", json::object()}, {"reviews", json::object()},
                    {"submissions", json::object()}, {"settings", json::object()}};
        auto rows = [&](const char* sql) { return conn.query(sql); };
        auto value = [](const db::Value& v) -> json {
            if (v.is_null()) return nullptr;
            if (v.is_int()) return v.as_int();
            if (v.is_real()) return v.as_real();
            return v.as_text();
        };
        auto record = [&](json& into, const db::Row& row) {
            json fields = json::object();
            for (size_t i = 1; i < row.size(); ++i) fields[row.names()[i]] = value(row[i]);
            into[row[0].as_text()] = fields;
        };
        for (const auto& r : rows("SELECT p.slug, pr.* FROM progress pr JOIN problems p ON p.id = pr.problem_id"))
            record(out["progress"], r);
        for (const auto& r : rows("SELECT p.slug, rs.* FROM review_state rs JOIN problems p ON p.id = rs.problem_id"))
            record(out["review_state"], r);
        for (const auto& r : rows("SELECT r.cloud_id, p.slug, r.reviewed_at, r.rating, r.failure_reason, r.used_hint, "
                                  "r.help_level, r.note, r.next_due_at, s.cloud_id AS triggering_submission "
                                  "FROM reviews r JOIN problems p ON p.id = r.problem_id "
                                  "LEFT JOIN submissions s ON s.id = r.triggering_submission_id"))
            record(out["reviews"], r);
        for (const auto& r : rows("SELECT s.cloud_id, p.slug, s.external_submission_id, s.submitted_at, s.status, "
                                  "s.language, s.source, s.created_at FROM submissions s "
                                  "JOIN problems p ON p.id = s.problem_id"))
            record(out["submissions"], r);
        for (const char* key : {"target_list", "deadline", "study_days", "max_new_per_day", "max_reviews_per_day",
                                "buffer_days", "onboarding_days", "wallpaper", "desired_retention", "fsrs_parameters"})
            out["settings"][key] = db::get_setting(conn, key);
        out["catalogue"] = json::object();
        for (const auto& r : rows("SELECT slug, title, difficulty, category, url, lists, list_positions FROM problems"))
            record(out["catalogue"], r);
        for (auto& [name, table] : out["progress"].items()) table.erase("problem_id");
        for (auto& [name, table] : out["review_state"].items()) table.erase("problem_id");
        return out;
    }

    void stop() { process_.reset(); }

    // SIGTERM, as the shell ends the server: its exit status, or -1 when it is still
    // running after `timeout_s`.
    int terminate(double timeout_s) {
        process_->kill_now(SIGTERM);
        return process_->wait_exit(timeout_s);
    }

    int port() const { return port_; }
    httplib::Result get(const std::string& path) { return client_->Get(path, {{"Accept", "text/html"}}); }

    // Posts the study settings form with `changes` over the values it shows now.
    void save_settings(const std::map<std::string, std::string>& changes) {
        auto conn = db();
        httplib::Params form;
        for (const char* key : {"target_list", "deadline", "study_days", "max_new_per_day", "max_reviews_per_day",
                                "buffer_days", "onboarding_days", "backfill_per_sync"}) {
            auto it = changes.find(key);
            const std::string value = it != changes.end() ? it->second : db::get_setting(conn, key);
            if (std::string(key) != "study_days") {
                form.emplace(key, value);
                continue;
            }
            std::stringstream days(value);  // one field per chosen day
            for (std::string day; std::getline(days, day, ',');) form.emplace(key, day);
        }
        auto res = post_form("/settings", form);
        ASSERT_EQ(res->status, 303) << res->body;
    }

  private:
    fs::path data_;
    fs::path credentials_;
    bool ipad_;
    int interval_s_ = 0;
    int port_ = 0;
    std::unique_ptr<ServerProcess> process_;
    std::unique_ptr<httplib::Client> client_;
};

// Exchanges on every device until two whole rounds in a row move nothing; false when it
// never settles.
bool settle(std::initializer_list<Device*> devices) {
    // Two quiet rounds in a row: a change's background exchange may have done a
    // device's upload just before its sync took the lock, so that sync reports nothing
    // while a device synced earlier in the round has yet to receive the change.
    int quiet_rounds = 0;
    for (int round = 0; round < 10; ++round) {
        bool quiet = true;
        for (Device* d : devices) {
            json r = d->sync();
            EXPECT_EQ(r["ok"], true) << r.dump();
            if (r["queued"] != 0 || r["uploaded"] != 0 || r["applied"] != 0) quiet = false;
        }
        quiet_rounds = quiet ? quiet_rounds + 1 : 0;
        if (quiet_rounds == 2) return true;
    }
    return false;
}

void expect_same(Device& a, Device& b) {
    const json x = a.study_tables(), y = b.study_tables();
    for (const char* table : {"progress", "review_state", "reviews", "submissions", "settings", "catalogue"})
        EXPECT_EQ(x[table], y[table]) << table << "\n" << x[table].dump(1) << "\n" << y[table].dump(1);
}

TEST(CloudDevices, ReviewsEditsDeletesSettingsAndALateOlderCardConverge) {
    Service service;
    Device one("one"), two("two");
    one.seed(ALICE, CATALOG, "2026-01-10T08:00:00+00:00");
    two.seed(ALICE, CATALOG, "2026-01-10T08:00:00+00:00");
    one.start(service.url());
    two.start(service.url());
    // Progress and the catalogue entry of each problem; no settings: none was chosen.
    EXPECT_EQ(one.sign_in(service)["sync"]["uploaded"], 4 + 4);
    two.sign_in(service);

    // Reviews on both devices.
    one.rate("two-sum", "good");
    two.rate("valid-anagram", "hard", "forgot the counting trick");
    ASSERT_TRUE(settle({&one, &two}));
    expect_same(one, two);
    EXPECT_EQ(one.study_tables()["reviews"].size(), 2u);

    // An edit of the other device's review, a delete, a setting.
    {
        auto conn = one.db();
        const int64_t review = conn.scalar("SELECT r.id FROM reviews r JOIN problems p ON p.id = r.problem_id "
                                           "WHERE p.slug = 'valid-anagram'").as_int();
        auto res = one.post_form("/review/" + std::to_string(one.problem_id("valid-anagram")) + "/history/" +
                                     std::to_string(review),
                                 {{"action", "save"}, {"rating", "good"}, {"note", "two passes"}});
        EXPECT_EQ(res->status, 303);
    }
    {
        auto conn = two.db();
        const int64_t review = conn.scalar("SELECT r.id FROM reviews r JOIN problems p ON p.id = r.problem_id "
                                           "WHERE p.slug = 'two-sum'").as_int();
        two.post_form("/review/" + std::to_string(two.problem_id("two-sum")) + "/history/" + std::to_string(review),
                      {{"action", "delete"}});
    }
    one.post_form("/settings", {{"target_list", "blind75"}, {"deadline", "2026-08-01"}, {"study_days", "1"},
                                {"max_new_per_day", "2"}, {"max_reviews_per_day", "9"}, {"buffer_days", "7"},
                                {"onboarding_days", "10"}, {"backfill_per_sync", "12"}});
    ASSERT_TRUE(settle({&one, &two}));
    expect_same(one, two);
    json tables = two.study_tables();
    ASSERT_EQ(tables["reviews"].size(), 1u);
    EXPECT_EQ(tables["reviews"].begin()->at("note"), "two passes");
    EXPECT_EQ(tables["reviews"].begin()->at("rating"), "good");
    EXPECT_EQ(tables["settings"]["deadline"], "2026-08-01");

    // A late progress event carrying an older card (a device that was behind): the
    // device that merges it replays the reviews into the very card the rater made.
    one.rate("group-anagrams", "good");
    ASSERT_TRUE(settle({&one, &two}));
    json stale;
    {
        auto conn = one.db();
        auto row = conn.query_one(
            "SELECT payload, entity_id FROM cloud_sync_outbox WHERE entity_type = 'progress' "
            "AND payload LIKE '%group-anagrams%' ORDER BY created_at DESC LIMIT 1");
        stale = {{"payload", json::parse((*row)[0].as_text())}, {"entity_id", (*row)[1].as_text()}};
    }
    one.rate("group-anagrams", "easy");
    ASSERT_TRUE(settle({&one, &two}));
    const json card_after_both = one.study_tables()["review_state"]["group-anagrams"];
    {
        httplib::Client raw("127.0.0.1", std::stoi(service.url().substr(service.url().rfind(':') + 1)));
        json late = {{"event_id", "late-progress-event"}, {"device_id", "an-old-device"}, {"entity_type", "progress"},
                     {"entity_id", stale["entity_id"]}, {"operation", "upsert"}, {"revision", 99},
                     {"occurred_at", "2099-01-01T00:00:00+00:00"}, {"payload", stale["payload"]}};
        json body = {{"device", {{"id", "an-old-device"}, {"name", "old"}, {"platform", "web"}, {"app_version", "0.1.0"}}},
                     {"events", {late}}};
        auto pushed = raw.Post("/v1/sync/push", {{"Authorization", "Bearer " + one.token()}}, body.dump(),
                               "application/json");
        ASSERT_EQ(pushed->status, 200) << pushed->body;
    }
    json merged = two.sync();
    EXPECT_EQ(merged["applied"], 1);
    EXPECT_EQ(two.study_tables()["review_state"]["group-anagrams"], card_after_both);
    ASSERT_TRUE(settle({&one, &two}));
    expect_same(one, two);
    EXPECT_EQ(one.study_tables()["review_state"]["group-anagrams"]["card_json"], card_after_both["card_json"]);
}

TEST(CloudDevices, ScopesStayApartAndANewDeviceAdoptsTheAccount) {
    Service service;
    Device neet("neet"), leet("leet"), fresh("fresh");
    neet.seed(ALICE, {"two-sum", "valid-anagram"}, "2026-01-10T08:00:00+00:00");
    leet.seed("leetcode:alice", {"two-sum", "contains-duplicate"}, "2026-02-01T08:00:00+00:00");
    for (Device* d : {&neet, &leet, &fresh}) d->start(service.url());
    neet.sign_in(service);
    neet.rate("two-sum", "good");
    leet.sign_in(service);
    leet.rate("contains-duplicate", "again");
    ASSERT_TRUE(settle({&neet, &leet}));

    // One cloud account, two practice accounts: neither device takes the other's rows,
    // though both download them.
    json n = neet.study_tables(), l = leet.study_tables();
    EXPECT_EQ(n["progress"].size(), 2u);
    EXPECT_TRUE(n["progress"].contains("valid-anagram"));
    EXPECT_FALSE(n["progress"].contains("contains-duplicate"));
    EXPECT_FALSE(l["progress"].contains("valid-anagram"));
    EXPECT_EQ(n["reviews"].size(), 1u);
    EXPECT_EQ(l["reviews"].size(), 1u);
    EXPECT_NE(n["review_state"]["two-sum"], l["review_state"]["two-sum"]);

    // A new, empty device takes the scope of the first events it downloads.
    json first = fresh.sign_in(service);
    EXPECT_GT(first["sync"]["applied"], 0);
    {
        auto conn = fresh.db();
        EXPECT_EQ(db::get_setting(conn, "data_account_key"), ALICE);
    }
    ASSERT_TRUE(settle({&neet, &leet, &fresh}));
    expect_same(neet, fresh);
}

TEST(CloudDevices, TheTabletSyncsThroughItsNativeEndpoint) {
    Service service;
    Device desk("desk"), tablet("tablet", true);
    desk.seed(ALICE, {"two-sum", "valid-anagram"}, "2026-01-10T08:00:00+00:00");
    desk.start(service.url());
    tablet.start(service.url());
    {
        // Signed out, the tablet's sync says so and changes nothing.
        json r = tablet.sync();
        EXPECT_EQ(r["http_status"], 200);
        EXPECT_EQ(r["connected"], false);
    }
    desk.sign_in(service);
    tablet.sign_in(service);
    tablet.rate("two-sum", "hard", "on the tablet");
    json r = tablet.sync();
    EXPECT_EQ(r["http_status"], 200) << r.dump();
    EXPECT_EQ(r["connected"], true);
    for (const char* count : {"queued", "uploaded", "downloaded", "applied"}) EXPECT_TRUE(r[count].is_number()) << count;
    ASSERT_TRUE(settle({&desk, &tablet}));
    expect_same(desk, tablet);
    EXPECT_EQ(desk.study_tables()["reviews"].size(), 1u);
}

TEST(CloudDevices, OfflineWorkAndAServiceStoppedMidExchangeLoseNothing) {
    Service service;
    Device one("one"), two("two");
    one.seed(ALICE, CATALOG, "2026-01-10T08:00:00+00:00");
    two.seed(ALICE, CATALOG, "2026-01-10T08:00:00+00:00");
    one.start(service.url());
    two.start(service.url());
    one.sign_in(service);
    two.sign_in(service);
    ASSERT_TRUE(settle({&one, &two}));

    // Both devices work while the service is gone.
    service.kill();
    one.rate("two-sum", "easy");
    two.rate("two-sum", "again", "offline note");
    two.rate("top-k-frequent-elements", "good");
    json failed = one.sync();
    EXPECT_EQ(failed["http_status"], 502);
    EXPECT_EQ(failed["error"].get<std::string>().rfind("Could not reach the Drillwise account service: ", 0), 0u);
    {
        auto conn = two.db();
        two.sync();
        EXPECT_GT(conn.scalar("SELECT count(*) FROM cloud_sync_outbox WHERE status = 'pending' AND attempts > 0")
                      .as_int(),
                  0);
    }

    // A lot to upload, and the service killed while one device is in the middle of it.
    service.start();
    {
        auto conn = one.db();
        const int64_t p = conn.scalar("SELECT id FROM problems WHERE slug = 'valid-anagram'").as_int();
        for (int i = 0; i < 400; ++i)
            drillwise::testing::add_review(
                conn, p, {.reviewed_at = to_iso(DateTime::from_utc_us(iso("2026-01-11T00:00:00+00:00").utc_us() +
                                                                      int64_t(i) * 3600 * US_PER_SECOND)),
                          .rating = i % 5 ? "good" : "again"});
        conn.commit();
    }
    auto exchange = std::async(std::launch::async, [&] { return one.sync(); });
    {
        auto conn = one.db();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (conn.scalar("SELECT count(*) FROM cloud_sync_outbox WHERE status = 'uploaded' "
                           "AND entity_type = 'review'").as_int() < 60 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    service.kill();
    json cut = exchange.get();
    {
        auto conn = one.db();
        const int64_t pending = conn.scalar("SELECT count(*) FROM cloud_sync_outbox WHERE status = 'pending'").as_int();
        if (cut["ok"] == false) {
            EXPECT_GT(pending, 0) << "the exchange failed but everything was uploaded";
        }
    }
    service.start();
    ASSERT_TRUE(settle({&one, &two}));
    expect_same(one, two);
    json tables = two.study_tables();
    EXPECT_EQ(tables["reviews"].size(), 403u);
    size_t offline_notes = 0;
    for (auto& [id, review] : tables["reviews"].items()) offline_notes += review["note"] == "offline note";
    EXPECT_EQ(offline_notes, 1u);
}

// ---- settings chosen on one device, any order of joining ---------------------------------

const std::map<std::string, std::string> CHOSEN = {{"deadline", "2027-03-01"}, {"max_new_per_day", "2"}};

void expect_chosen(Device& d, const char* name) {
    const json settings = d.study_tables()["settings"];
    EXPECT_EQ(settings["deadline"], "2027-03-01") << name;
    EXPECT_EQ(settings["max_new_per_day"], "2") << name;
}

TEST(CloudDevices, SettingsChosenOnOneDeviceReachEveryDeviceWhateverTheOrder) {
    // Each order: the steps in sequence; "choose" posts device 1's settings form.
    struct Order {
        const char* name;
        std::vector<std::string> steps;
    };
    const std::vector<Order> orders = {
        {"the chooser first", {"sign 1", "choose", "sync 1", "sign 2", "sign 3"}},
        {"the chooser last, chosen before signing in", {"choose", "sign 2", "sign 3", "sign 1"}},
        {"a device that saved its untouched form first",
         {"choose", "save 2", "sign 2", "sync 2", "sign 1", "sign 3"}},
        {"the new devices first, chosen after joining", {"sign 3", "sign 2", "sign 1", "choose", "sync 1"}},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.name);
        Service service;
        Device one("one"), two("two"), three("three");
        one.seed(ALICE, CATALOG, "2026-01-10T08:00:00+00:00");
        Device* devices[] = {&one, &two, &three};
        for (Device* d : devices) d->start(service.url());
        for (const std::string& step : order.steps) {
            if (step == "choose") {
                one.save_settings(CHOSEN);
                continue;
            }
            Device& d = *devices[step.back() - '1'];
            if (step.rfind("sign", 0) == 0) d.sign_in(service);
            else if (step.rfind("sync", 0) == 0) d.sync();
            else if (step.rfind("save", 0) == 0) d.save_settings({});
        }
        ASSERT_TRUE(settle({&one, &two, &three}));
        expect_chosen(one, "device 1");
        expect_chosen(two, "device 2");
        expect_chosen(three, "device 3");
        expect_same(one, two);
        expect_same(one, three);
    }
}

// ---- the background exchange ----------------------------------------------------------------

// Waits until `done` holds, checking every 50 ms; the seconds it took, or -1 after
// `limit_s`.
template <class F>
double seconds_until(F&& done, double limit_s) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done()) return s;
        if (s > limit_s) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool same_study_data(Device& a, Device& b) {
    const json x = a.study_tables(), y = b.study_tables();
    for (const char* table : {"progress", "review_state", "reviews", "submissions", "settings"})
        if (x[table] != y[table]) return false;
    return true;
}

TEST(CloudDevices, ChangesArriveByThemselvesAndWaitingOnesLeaveOnceTheServiceIsBack) {
    Service service;
    Device one("one", 2), two("two", 2);
    one.seed(ALICE, CATALOG, "2026-01-10T08:00:00+00:00");
    one.start(service.url());
    two.start(service.url());
    one.sign_in(service);
    two.sign_in(service);
    ASSERT_GE(seconds_until([&] { return same_study_data(one, two); }, 5), 0);

    // Device 2 is never touched again: no page, no sync.
    auto arrives = [&](const char* what) {
        const double s = seconds_until([&] { return same_study_data(one, two); }, 5);
        EXPECT_GE(s, 0) << what << " did not reach the other device within 5 s";
    };
    one.rate("two-sum", "hard", "first try");
    arrives("a rating");
    {
        auto conn = one.db();
        const int64_t review = conn.scalar("SELECT id FROM reviews").as_int();
        auto res = one.post_form("/review/" + std::to_string(one.problem_id("two-sum")) + "/history/" +
                                     std::to_string(review),
                                 {{"action", "save"}, {"rating", "good"}, {"note", "edited"}});
        ASSERT_EQ(res->status, 303);
    }
    arrives("an edit");
    {
        auto conn = one.db();
        const int64_t review = conn.scalar("SELECT id FROM reviews").as_int();
        one.post_form("/review/" + std::to_string(one.problem_id("two-sum")) + "/history/" + std::to_string(review),
                      {{"action", "delete"}});
    }
    arrives("a delete");
    one.save_settings({{"deadline", "2027-05-01"}});
    arrives("a settings change");
    EXPECT_EQ(two.study_tables()["settings"]["deadline"], "2027-05-01");

    // The service goes away; a change waits, and the failure shows.
    service.kill();
    one.rate("valid-anagram", "good");
    auto pending = [&] {
        auto conn = one.db();
        return conn.scalar("SELECT count(*) FROM cloud_sync_outbox WHERE status = 'pending'").as_int();
    };
    auto failed = [&] {
        auto conn = one.db();
        return services::cloud::get_state(conn, "last_sync_error").has_value();
    };
    ASSERT_GE(seconds_until(failed, 10), 0);
    EXPECT_GT(pending(), 0);
    auto failing = one.get("/settings");
    EXPECT_NE(failing->body.find("Account: not in step"), std::string::npos);
    // Two failed attempts: the next retry waits 10 s at most.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    service.start();
    const double left = seconds_until([&] { return pending() == 0; }, 10 + 2);
    EXPECT_GE(left, 0) << "the waiting change did not leave within one retry";
    // Device 2 failed its own exchanges while the service was away (up to 16 s: three
    // failures on a 2 s interval), so it may be waiting out a 20 s retry of its own.
    EXPECT_GE(seconds_until([&] { return same_study_data(one, two); }, 20 + 2), 0);
    // The error is gone from Settings and the header as soon as an exchange succeeded.
    auto settled = one.get("/settings");
    EXPECT_EQ(settled->body.find("Could not reach"), std::string::npos);
    EXPECT_NE(settled->body.find("Account: in step"), std::string::npos);

    // SIGTERM still ends the server promptly, background thread and all.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(two.terminate(5), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
}

// ---- a snapshot carried to another desktop ----------------------------------------------------

TEST(CloudDevices, AnImportedSnapshotSyncsAsADeviceOfItsOwn) {
    Service service;
    Device one("one"), two("two");
    one.seed(ALICE, CATALOG, "2026-01-10T08:00:00+00:00");
    one.start(service.url());
    two.start(service.url());
    one.sign_in(service);
    one.rate("two-sum", "good");
    two.sign_in(service);
    ASSERT_TRUE(settle({&one, &two}));

    // A change still waiting on device 1 travels in the snapshot, too.
    {
        auto conn = one.db();
        const int64_t p = conn.scalar("SELECT id FROM problems WHERE slug = 'group-anagrams'").as_int();
        drillwise::testing::add_review(conn, p, {.reviewed_at = "2026-02-01T09:00:00+00:00", .rating = "easy"});
        conn.commit();
    }
    auto exported = one.post_form("/companion/export", {});
    ASSERT_EQ(exported->status, 303) << exported->body;
    const fs::path archive = one.home() / "Downloads" / "drillwise-snapshot.zip";
    ASSERT_TRUE(fs::exists(archive)) << exported->get_header_value("Location");
    std::string bytes;
    {
        std::ifstream in(archive, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        bytes = ss.str();
    }
    std::string exporter_id;
    {
        auto conn = one.db();
        exporter_id = services::cloud::get_state(conn, "device_id").value_or("");
    }
    httplib::Client upload("127.0.0.1", two.port());
    httplib::MultipartFormDataItems items = {{"snapshot", bytes, "drillwise-snapshot.zip", "application/zip"}};
    auto imported = upload.Post("/companion/import", items);
    ASSERT_EQ(imported->status, 303);
    ASSERT_NE(imported->get_header_value("Location").find("message="), std::string::npos)
        << imported->get_header_value("Location");
    {
        auto conn = two.db();
        const std::string own = services::cloud::get_state(conn, "device_id").value_or("");
        EXPECT_FALSE(own.empty());
        EXPECT_NE(own, exporter_id);
        EXPECT_FALSE(services::cloud::get_state(conn, "last_sync_summary"));
    }

    // Both go on changing; they converge row for row, nothing lost or taken twice.
    one.rate("valid-anagram", "hard", "after the export");
    two.rate("top-k-frequent-elements", "again", "on the importer");
    ASSERT_TRUE(settle({&one, &two}));
    expect_same(one, two);
    json tables = two.study_tables();
    EXPECT_EQ(tables["reviews"].size(), 4u);
    {
        // The importer's events are its own: they carry its new id, never the exporter's.
        auto conn = two.db();
        EXPECT_EQ(conn.scalar("SELECT count(*) FROM cloud_sync_outbox WHERE payload LIKE '%on the importer%' "
                              "AND device_id = ?",
                              {exporter_id})
                      .as_int(),
                  0);
        EXPECT_GT(conn.scalar("SELECT count(*) FROM cloud_sync_outbox WHERE payload LIKE '%on the importer%'").as_int(),
                  0);
    }
}

// ---- the catalogue ----------------------------------------------------------------------------

TEST(CloudDevices, ADeviceWithoutASiteConnectionGetsTheCatalogue) {
    Service service;
    Device one("one"), two("two");
    {
        auto conn = one.db();
        drillwise::testing::add_problem(conn, {.slug = "two-sum", .title = "Two Sum", .difficulty = "Easy",
                                               .category = "Arrays & Hashing", .lists = {"neetcode150", "blind75"},
                                               .positions = {{"neetcode150", 1}, {"blind75", 1}},
                                               .url = "https://neetcode.io/problems/two-sum"});
        drillwise::testing::add_problem(conn, {.slug = "lru-cache", .title = "LRU Cache", .difficulty = "Medium",
                                               .category = "Linked List", .lists = {"neetcode150"},
                                               .positions = {{"neetcode150", 2}}});
        db::put_setting(conn, "data_account_key", ALICE);
        conn.commit();
    }
    one.start(service.url());
    two.start(service.url());
    one.sign_in(service);
    two.sign_in(service);
    ASSERT_TRUE(settle({&one, &two}));
    EXPECT_EQ(one.study_tables()["catalogue"], two.study_tables()["catalogue"]);
    EXPECT_EQ(two.study_tables()["catalogue"]["lru-cache"]["title"], "LRU Cache");
    auto page = two.get("/problems");
    EXPECT_NE(page->body.find("LRU Cache"), std::string::npos);
}

}  // namespace
}  // namespace drillwise::services::cloud
