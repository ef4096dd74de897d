// The companion round trip through real server processes (the mode is read once per
// process): a desktop exports its data, a tablet in iPad mode imports it, syncs practice
// rows and GitHub commits through its native endpoints and exports back to a second
// desktop. The databases are compared row for row at every hand-over. Outside iPad mode
// the native paths are unknown paths.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <random>

#include <nlohmann/json.hpp>

#include "app/db.h"
#include "app/providers/neetcode.h"
#include "app/web/companion.h"
#include "support/server_process.h"
#include "support/snapshot_fixture.h"
#include "support/study_fixture.h"

namespace drillwise::web {
namespace {

using namespace drillwise::testing;
namespace fs = std::filesystem;
using json = nlohmann::json;

// Starts server processes on separate data directories and drives them over HTTP, then opens their
// SQLite files to see what was really stored. A fixture seeds a desktop database, whose snapshot
// goes to a tablet and from there to a second desktop. The other fixture tests check that the
// native paths are absent outside iPad mode and that refused requests leave no trace. This address
// ties the steps together: it is stored by the seed, travels inside the snapshot and has to match
// the `repo_url` of later GitHub checks.
const char* const REPO = "https://github.com/sample/solutions";

// Sends `request` as it stands to 127.0.0.1:`port` and returns everything answered within
// `timeout` (the server keeps the connection open, so the read ends at the time-out or
// once `until` shows up).
std::string raw_exchange(int port, const std::string& request, const std::string& until,
                         std::chrono::milliseconds timeout) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connection gives an empty answer, which then fails the caller's comparison.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return "";
    }
    ::send(fd, request.data(), request.size(), 0);
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The search covers the whole answer and not just the latest piece, so a marker split over two
    // reads is still found.
    while (answer.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 50 ms brings the loop back to its deadline test even when the
        // server sends nothing; a plain blocking read could hang on the open connection.
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means the server closed the connection and a negative value is an error; either way
        // what has arrived so far is returned.
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return answer;
}

// A drillwise-server process on a data directory of its own.
class Server {
  public:
    // The port is chosen here and handed to the process through its environment, so that the
    // client knows where to connect. The download folder is passed with a trailing "/", while the
    // export message is expected to name it without one.
    Server(const fs::path& data, const fs::path& downloads, bool ipad)
        : port_(free_port()),
          process_({{"TALLOWAY_PORT", std::to_string(port_)},
                    {"TALLOWAY_DATA", data.string()},
                    {"XDG_DOWNLOAD_DIR", downloads.string() + "/"},
                    {"DRILLWISE_IPAD", ipad ? "1" : "0"}}),
          client_("127.0.0.1", port_) {
        client_.set_read_timeout(60, 0);
        // Throwing stops the test at once with the server's own output in the message, instead of
        // letting each later request fail without a reason.
        if (!process_.wait_healthy(port_, 30)) throw std::runtime_error("server did not start: " + process_.output());
    }
    httplib::Client& client() { return client_; }
    int port() const { return port_; }

    // POSTs `body` as JSON and returns the status and the parsed answer.
    std::pair<int, json> post_json(const std::string& path, const json& body) {
        auto res = client_.Post(path, body.dump(), "application/json");
        // The result is empty only when no HTTP answer came at all; an error status is still a
        // result and is returned to the caller.
        if (!res) throw std::runtime_error("no answer from " + path);
        // The parse throws on anything but JSON, so the refusals read through this helper have to
        // be JSON as well.
        return {res->status, json::parse(res->body)};
    }
    // The decoded redirect target of an action.
    std::string redirect(const httplib::Result& res) {
        // Actions report their outcome in the address of a 303. Any other answer becomes a fixed
        // text, so the caller's comparison fails with something readable.
        if (!res || res->status != 303) return "no redirect";
        // The `true` also turns "+" into a space, which lets the tests compare the message as
        // plain text.
        return httplib::detail::decode_url(res->get_header_value("Location"), true);
    }
    std::string import(const std::string& bytes) {
        httplib::MultipartFormDataItems items = {{"snapshot", bytes, "drillwise-snapshot.zip", "application/zip"}};
        return redirect(client_.Post("/companion/import", items));
    }

  private:
    // The order of these members matters: they are initialised as declared, and both the process
    // and the client need the port. On destruction the client goes before the process.
    int port_;
    ServerProcess process_;
    httplib::Client client_;
};

class CompanionRoundTrip : public ::testing::Test {
  protected:
    // The random suffix keeps runs at the same time out of each other's directories.
    fs::path root = fs::temp_directory_path() / ("drillwise-companion-" + std::to_string(std::random_device{}()));
    void TearDown() override {
        // With an error code the removal does not throw, so a leftover file cannot turn a passed
        // test into a failed one. Servers that are locals of the test body have been destroyed by
        // now.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A desktop installation that has synced: three problems (two solved, one with a
    // card and a review), a finished sync, the connected NeetCode account and its
    // repository, an account snapshot and a wallpaper.
    void seed_desktop(const fs::path& data) {
        fs::create_directories(data);
        db::Connection conn = db::connect((data / "app.db").string());
        // The order of these three inserts counts: later queries name Two Sum as problem 1 and
        // Group Anagrams as problem 3.
        const int64_t a = add_problem(conn, {.slug = "two-sum", .title = "Two Sum", .category = "Arrays & Hashing",
                                             .positions = {{"neetcode150", 0}}});
        const int64_t b = add_problem(conn, {.slug = "valid-anagram", .title = "Valid Anagram",
                                             .category = "Arrays & Hashing", .positions = {{"neetcode150", 1}}});
        const int64_t c = add_problem(conn, {.slug = "group-anagrams", .title = "Group Anagrams",
                                             .category = "Arrays & Hashing", .positions = {{"neetcode150", 2}}});
        add_progress(conn, a, {.first_success_at = "2026-01-02T10:00:00+00:00"});
        add_progress(conn, b, {});
        // Group Anagrams is left unsolved here so that the tablet's practice sync has exactly one
        // problem to report as newly solved.
        add_progress(conn, c, {.solved_status = 0});
        add_card(conn, a, {.due_at = "2026-02-01T10:00:00+00:00"});
        add_review(conn, a, {.reviewed_at = "2026-01-20T09:00:00+00:00", .failure_reason = "Implementation bug"});
        conn.execute("INSERT INTO sync_log (started_at, finished_at, status, summary) VALUES "
                     "('2026-01-02T09:00:00+00:00', '2026-01-02T09:01:00+00:00', 'ok', '{}')");
        for (const auto& [key, value] : std::map<std::string, std::string>{{"neetcode_connected", "1"},
                                                                            {"neetcode_username", "sample"},
                                                                            {"data_account_key", "neetcode:sample"},
                                                                            {"github_repo_url", REPO}})
            db::put_setting(conn, key, value);
        // The server opens the file through its own connection and would not see rows that are
        // still uncommitted.
        conn.commit();
        write_file(data / "accounts" / "leetcode__sample.json", "{\"progress\": []}");
        write_file(data / "wallpapers" / "custom-light.png", "png bytes");
        // This session file is planted to show that the export leaves the browser profile behind.
        write_file(data / "browser_profile" / "Default" / "Cookies", "desktop session");
    }

    static std::string iso_now() {
        const std::time_t now = std::time(nullptr);
        char text[32];
        // The time is UTC in the form GitHub uses for commit dates, such as 2026-01-10T12:00:00Z:
        // 20 characters and the terminator, well within the buffer.
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
        return text;
    }
};

TEST_F(CompanionRoundTrip, DesktopToTabletAndBackKeepsEveryRow) {
    const fs::path desktop = root / "desktop", tablet = root / "tablet", second = root / "second";
    const fs::path downloads = root / "Downloads";  // made by the export
    seed_desktop(desktop);
    // Both are declared outside the block because they are compared after the first desktop's
    // server is gone.
    TableRows exported;
    std::string snapshot;
    {
        Server mac(desktop, downloads, false);
        EXPECT_EQ(mac.redirect(mac.client().Post("/companion/export")),
                  "/settings?message=Snapshot exported to " + downloads.string() +
                      " \u2014 open Drillwise on the iPad and import it from Settings.");
        exported = table_rows(desktop / "app.db");
        snapshot = read_file(downloads / "drillwise-snapshot.zip");
    }
    // The comparison is exact, so an extra member such as the browser profile's cookies would fail
    // it, and so would another order.
    EXPECT_EQ(zip_member_names(downloads / "drillwise-snapshot.zip"),
              (std::vector<std::string>{"app.db", "accounts/leetcode__sample.json", "wallpapers/custom-light.png"}));

    Server ipad(tablet, root / "ipad-downloads", true);
    // A file that is no snapshot changes nothing.
    const auto fresh = file_tree(tablet);
    EXPECT_EQ(ipad.import(make_zip({{"notes.txt", "hello"}})),
              "/settings?error=Import failed: That file isn't a Drillwise snapshot (no app.db inside).");
    // The whole tree is compared, so a leftover unpacked file would show up as well as a changed
    // database.
    EXPECT_EQ(file_tree(tablet), fresh);

    EXPECT_EQ(ipad.import(snapshot), "/settings?message=Snapshot imported \u2014 2 solved of 3 problems.");
    // The device id is taken out on both sides, so it may differ between installations; the
    // remaining data must match.
    EXPECT_EQ(without_device_id(table_rows(tablet / "app.db")), without_device_id(exported));
    EXPECT_EQ(read_file(tablet / "accounts" / "leetcode__sample.json"), "{\"progress\": []}");
    EXPECT_FALSE(fs::exists(tablet / "browser_profile"));

    // The connector configuration the tablet shell runs.
    auto config = ipad.client().Get("/native/neetcode/config");
    ASSERT_TRUE(config);
    ASSERT_EQ(config->status, 200);
    const json cfg = json::parse(config->body);
    // The expected scripts are read from the source tree, so the server has to hand out the text
    // of these files unchanged.
    const fs::path scripts = fs::path(DRILLWISE_SOURCE_ROOT) / "backend" / "app" / "page_scripts";
    EXPECT_EQ(cfg["base_url"], "https://neetcode.io");
    EXPECT_EQ(cfg["target_list"], "neetcode150");
    EXPECT_EQ(cfg["list_url"], "https://neetcode.io/practice/practice/neetcode150");
    EXPECT_EQ(cfg["auth_script"], read_file(scripts / "auth_check.js"));
    EXPECT_EQ(cfg["expand_script"], read_file(scripts / "expand_accordions.js"));
    EXPECT_EQ(cfg["extract_script"], read_file(scripts / "extract_rows.js"));
    EXPECT_EQ(cfg["username"], "sample");
    EXPECT_EQ(cfg["github_repo_url"], REPO);

    // Connecting with a repository address that is no GitHub one keeps the stored one.
    auto [connect_status, connected] =
        ipad.post_json("/native/neetcode/connect", {{"username", " sample "}, {"github_repo_url", "http://x/y"}});
    EXPECT_EQ(connect_status, 200);
    // The spaces around the name are gone from the message, and the unusable repository address
    // does not turn the answer into an error.
    EXPECT_EQ(connected, json({{"ok", true}, {"message", "Connected to NeetCode as sample."}}));

    // The practice rows the extraction script read: Group Anagrams is newly solved.
    const json rows = json::array({
        {{"slug", "two-sum"}, {"title", "Two Sum"}, {"difficulty", "Easy"}, {"category", "Arrays & Hashing 3 / 9"},
         {"solved", true}, {"position", 0}},
        {{"slug", "valid-anagram"}, {"title", "Valid Anagram"}, {"difficulty", "Easy"},
         {"category", "Arrays & Hashing"}, {"solved", true}, {"position", 1}},
        {{"slug", "group-anagrams"}, {"title", "Group Anagrams"}, {"difficulty", "Medium"},
         {"category", "Arrays & Hashing"}, {"solved", true}, {"position", 2}},
        {{"slug", "top-k-frequent-elements"}, {"title", "Top K Frequent Elements"}, {"difficulty", "Medium"},
         {"category", "Arrays & Hashing"}, {"solved", false}, {"position", 3}},
    });
    auto [sync_status, synced] = ipad.post_json("/native/neetcode/sync", {{"rows", rows}});
    ASSERT_EQ(sync_status, 200) << synced.dump();
    // Four rows arrive and three are solved, but two of those were solved in the snapshot already,
    // which leaves one new. `first_sync` is false although this tablet has never synced itself,
    // since it goes on from the imported data.
    EXPECT_EQ(synced["problems_seen"], 4);
    EXPECT_EQ(synced["solved_total"], 3);
    EXPECT_EQ(synced["newly_solved"], 1);
    EXPECT_EQ(synced["first_sync"], false);
    EXPECT_EQ(synced["status"], "ok");
    EXPECT_EQ(synced["notes"], json::array({"Solved status synced by the iPad native NeetCode connector."}));
    EXPECT_EQ(synced["message"], "Synced 4 problems, 3 solved.");

    // The repository's commits as the GitHub REST API lists them.
    const json history = json::array({
        {{"sha", "aaaaaaaaaaaaaaaa"},
         {"commit", {{"message", "Add: group-anagrams - submission-1"}, {"author", {{"date", "2026-01-10T12:00:00Z"}}}}}},
        {{"sha", "bbbbbbbbbbbbbbbb"},
         {"commit", {{"message", "Bulk sync: 2 submissions"}, {"author", {{"date", "2026-01-01T00:00:00Z"}}}}},
         {"files", json::array({{{"filename", "arrays/valid-anagram/submission-0.py"}},
                                {{"filename", "arrays/two-sum/submission-0.py"}}})}},
        {{"sha", "cccccccccccccccc"}, {"commit", {{"message", "Update README"}}}},
    });
    // The three commits give 1 + 2 + 0 records. The first names its problem in the message, the
    // bulk commit names two through its file paths, and the README commit names none.
    auto [history_status, imported] =
        ipad.post_json("/native/neetcode/github-history", {{"commits", history}, {"repo_url", REPO}});
    ASSERT_EQ(history_status, 200) << imported.dump();
    EXPECT_EQ(imported["submissions_ingested"], 3);
    EXPECT_EQ(imported["review_states_upgraded"], 1);  // Group Anagrams now has its solve date
    EXPECT_EQ(imported["notes"], json::array({"GitHub sync repo: 3 accepted submission records."}));
    EXPECT_EQ(imported["message"], "Imported 3 GitHub submission records. Updated 1 review schedules.");

    // A fresh accepted commit of a problem under review, from the same repository
    // written with a trailing "/": a "was this a review?" prompt.
    const json fresh_commit = json::array(
        {{{"sha", "dddddddddddddddd"},
          {"commit", {{"message", "Add: two-sum - submission-2"}, {"author", {{"date", iso_now()}}}}}}});
    // The refused request comes before the accepted one and carries the same commit. Had the
    // refusal stored anything, the check that follows could no longer count that commit as newly
    // ingested.
    auto [moved_status, moved] = ipad.post_json("/native/neetcode/github-check",
                                                {{"commits", fresh_commit}, {"repo_url", "https://github.com/x/y"}});
    EXPECT_EQ(moved_status, 409);
    EXPECT_EQ(moved, json({{"detail", "GitHub sync repository changed."}}));
    auto [check_status, checked] = ipad.post_json(
        "/native/neetcode/github-check", {{"commits", fresh_commit}, {"repo_url", std::string(REPO) + "/"}});
    ASSERT_EQ(check_status, 200) << checked.dump();
    // Comparing the dumped text is stricter than comparing the values, because nlohmann::json
    // treats 1 and 1.0 as equal. Its sorted keys make the order in the literal irrelevant. Two Sum
    // was solved before, so its commit counts as a submission event and not as a newly solved one.
    EXPECT_EQ(checked.dump(), json::parse(R"({"submissions_seen": 1, "submissions_ingested": 1,
        "submission_events": 1, "newly_solved_events": 0, "review_states_initialized": 0,
        "review_states_upgraded": 0})").dump());

    // What the tablet holds now: the Mac's rows, plus exactly what it synced.
    const TableRows now = table_rows(tablet / "app.db");
    // The fresh commit only raised a prompt, so no review was written for it.
    EXPECT_EQ(now.at("reviews"), exported.at("reviews"));
    EXPECT_EQ(now.at("problems").size(), 4u);
    // Only id and slug are compared, as a sync may update the other columns. The ids have to stay
    // the same because progress and events refer to problems by them.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(now.at("problems")[i][0], exported.at("problems")[i][0]);  // id
        EXPECT_EQ(now.at("problems")[i][1], exported.at("problems")[i][1]);  // slug
    }
    // Two entries have joined the imported one, which stays first and unchanged.
    EXPECT_EQ(now.at("sync_log").size(), 3u);
    EXPECT_EQ(now.at("sync_log")[0], exported.at("sync_log")[0]);
    {
        db::Connection conn((tablet / "app.db").string());
        // The row is put together from two sources: the practice page says that the problem is
        // solved, the repository says when. The commit's "Z" is stored as "+00:00".
        auto group = conn.query_one(
            "SELECT solved_status, solved_status_source, first_success_at, first_success_at_source FROM progress "
            "WHERE problem_id = 3");
        ASSERT_TRUE(group);
        EXPECT_EQ((*group)[0].as_int(), 1);
        EXPECT_EQ((*group)[1].as_text(), "neetcode_practice_page");
        EXPECT_EQ((*group)[2].as_text(), "2026-01-10T12:00:00+00:00");
        EXPECT_EQ((*group)[3].as_text(), "neetcode_github_repo");
        // Three records come from the history import and one from the check.
        EXPECT_EQ(conn.scalar("SELECT count(*) FROM submissions WHERE source = 'neetcode_github_repo'").as_int(), 4);
        // The inner query sorts by id so that the events are joined in the order they were raised.
        // The practice sync raised the first and the check the second; the imported history added
        // none.
        EXPECT_EQ(conn.scalar("SELECT group_concat(kind || ':' || problem_id, ' ') FROM "
                              "(SELECT kind, problem_id FROM pending_events ORDER BY id)")
                      .as_text(),
                  "newly_solved:3 new_submission:1");
        // The count matches the three solved problems; the newly added fourth is unsolved.
        EXPECT_EQ(conn.scalar("SELECT count(*) FROM review_state").as_int(), 3);
    }

    // The running server's pages show the imported and synced data.
    auto page = ipad.client().Get("/problems");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("Top K Frequent Elements"), std::string::npos);

    // The disconnect comes before the export, so its changes to the database are part of what the
    // second desktop receives.
    auto [bye_status, bye] = ipad.post_json("/native/neetcode/disconnect", json::object());
    EXPECT_EQ(bye_status, 200);
    EXPECT_EQ(bye, json({{"ok", true}, {"message", "NeetCode disconnected."}}));

    // And back to another desktop: the tablet's database arrives row for row.
    EXPECT_EQ(ipad.redirect(ipad.client().Post("/companion/export")),
              "/settings?message=Snapshot exported to " + (root / "ipad-downloads").string() +
                  " \u2014 open Drillwise on the iPad and import it from Settings.");
    // The rows are read after the last change to the tablet, which makes them the right side to
    // compare the second desktop with.
    const TableRows on_tablet = table_rows(tablet / "app.db");
    Server mac2(second, root / "second-downloads", false);
    // The count has grown from 2 of 3 to 3 of 4: Group Anagrams is solved now and Top K Frequent
    // Elements was added.
    EXPECT_EQ(mac2.import(read_file(root / "ipad-downloads" / "drillwise-snapshot.zip")),
              "/settings?message=Snapshot imported \u2014 3 solved of 4 problems.");
    EXPECT_EQ(without_device_id(table_rows(second / "app.db")), without_device_id(on_tablet));
}

TEST_F(CompanionRoundTrip, NativeEndpointsAreUnknownPathsOutsideIpadMode) {
    Server mac(root / "desktop", root / "Downloads", false);
    // A path that exists in neither mode supplies the reference answers. The real native paths
    // must give the same 404 and body, so that a client cannot tell them from a mistyped address.
    auto unknown_get = mac.client().Get("/native/neetcode/unknown");
    auto unknown_post = mac.client().Post("/native/neetcode/unknown", "{}", "application/json");
    ASSERT_TRUE(unknown_get && unknown_post);
    EXPECT_EQ(unknown_get->status, 404);
    auto config = mac.client().Get("/native/neetcode/config");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->status, 404);
    EXPECT_EQ(config->body, unknown_get->body);
    for (const char* path : {"/native/drillwise/sync", "/native/neetcode/connect", "/native/neetcode/sync",
                             "/native/neetcode/github-history", "/native/neetcode/github-check",
                             "/native/neetcode/disconnect"}) {
        // The body has a username and rows, so a connect request that got through would have what
        // it needs to store a connection, which the setting read at the end would reveal.
        auto res = mac.client().Post(path, R"({"username": "x", "rows": []})", "application/json");
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 404) << path;
        EXPECT_EQ(res->body, unknown_post->body) << path;
        EXPECT_EQ(res->get_header_value("Content-Type"), unknown_post->get_header_value("Content-Type")) << path;
    }
    // Nothing was connected.
    db::Connection conn((root / "desktop" / "app.db").string());
    EXPECT_EQ(db::get_setting(conn, "neetcode_connected"), "");
}

TEST_F(CompanionRoundTrip, NativeRefusalsAnswerJsonBeforeChangingAnything) {
    // This tablet starts without any seeded data: no problems, no connection and no stored
    // repository. Several of the expected refusals depend on that.
    Server ipad(root / "tablet", root / "Downloads", true);
    struct Case {
        const char* path;
        json body;
        int status;
        std::string detail;
    };
    // Some cases break two rules at once and so fix which check comes first. An unsupported list
    // is reported ahead of its empty rows, and a GitLab address ahead of its empty commits. A row
    // without a slug is dropped, which leaves nothing to sync. The last history case has a usable
    // commit but no problem list to attach it to, and the last check case finds no stored
    // repository to match.
    const std::vector<Case> cases = {
        {"/native/neetcode/connect", {{"github_repo_url", REPO}}, 400, "NeetCode login was not detected."},
        {"/native/neetcode/sync", {{"rows", "none"}}, 400, "No NeetCode practice rows received."},
        {"/native/neetcode/sync", {{"rows", json::array()}, {"target_list", "coreSkills"}}, 400,
         "Unsupported list: coreSkills"},
        {"/native/neetcode/sync", {{"rows", json::array({{{"title", "No slug"}}})}}, 400,
         "NeetCode returned no problem rows."},
        {"/native/neetcode/github-history", {{"repo_url", REPO}}, 400, "No GitHub commit history received."},
        {"/native/neetcode/github-history", {{"commits", json::array()}, {"repo_url", "https://gitlab.com/a/b"}}, 400,
         "Enter a valid public GitHub repository URL."},
        {"/native/neetcode/github-history", {{"commits", json::array()}, {"repo_url", REPO}}, 400,
         "No NeetCode submission commits were found in that repository."},
        {"/native/neetcode/github-history",
         {{"commits", json::array({{{"sha", "abc"},
                                    {"commit", {{"message", "Add: two-sum - submission-1"},
                                                {"author", {{"date", "2026-01-10T12:00:00Z"}}}}}}})},
          {"repo_url", REPO}},
         400, "Sync the NeetCode practice list before importing GitHub history."},
        {"/native/neetcode/github-check", {{"repo_url", REPO}}, 400, "No GitHub commits received."},
        {"/native/neetcode/github-check", {{"commits", json::array()}, {"repo_url", REPO}}, 409,
         "GitHub sync repository changed."},
    };
    // The cases share one running server, so a refusal that stored something could change the
    // answer to a later case.
    for (const auto& c : cases) {
        httplib::Headers browser = {{"Accept", "text/html"}};  // still JSON: the shell reads data
        auto res = ipad.client().Post(c.path, browser, c.body.dump(), "application/json");
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->status, c.status) << c.path << " " << c.body.dump();
        // The raw text is compared, so the answer may hold nothing besides `detail`.
        EXPECT_EQ(res->body, json({{"detail", c.detail}}).dump()) << c.path << " " << c.body.dump();
    }
    // The JSON is cut off in the middle, so this is refused as unreadable input and not for a
    // missing field.
    auto bad = ipad.client().Post("/native/neetcode/connect", "[1, 2", "application/json");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);

    // With LeetCode as the connected site the check records nothing.
    {
        db::Connection conn((root / "tablet" / "app.db").string());
        // With the repository address stored, the "repository changed" refusal is ruled out and
        // the 409 has to come from the connection check.
        db::put_setting(conn, "github_repo_url", REPO);
        db::put_setting(conn, "leetcode_connected", "1");
        conn.commit();
    }
    auto [status, answer] = ipad.post_json("/native/neetcode/github-check",
                                           {{"commits", json::array()}, {"repo_url", REPO}});
    EXPECT_EQ(status, 409);
    EXPECT_EQ(answer, json({{"detail", "NeetCode is not connected."}}));
    // The tablet's account pull sends no body at all (no length, no chunks).
    const std::string pulled = raw_exchange(
        ipad.port(), "POST /native/drillwise/sync HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "}", std::chrono::seconds(3));
    // The exchange ends at the first "}", which closes the short JSON answer, so a good run does
    // not wait out the three seconds. The status line is the part before the first line break.
    EXPECT_EQ(pulled.substr(0, pulled.find("\r\n")), "HTTP/1.1 200 OK");
    EXPECT_NE(pulled.find(R"({"ok":true,"connected":false})"), std::string::npos) << pulled;
    db::Connection conn((root / "tablet" / "app.db").string());
    // Neither the refusals nor the account pull without a connection may leave an entry in the
    // sync log.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM sync_log").as_int(), 0);
    EXPECT_EQ(db::get_setting(conn, "neetcode_connected"), "");
}

TEST(SnapshotPlace, NamesICloudDriveOrTheFolder) {
    // A path inside the iCloud Drive container gets the name users know, since the real folder
    // name would mean nothing to them. Other paths are shown as the folder that holds the file.
    EXPECT_EQ(snapshot_place("/Users/me/Library/Mobile Documents/com~apple~CloudDocs/Drillwise/drillwise-snapshot.zip"),
              "iCloud Drive");
    EXPECT_EQ(snapshot_place("/home/me/Downloads/drillwise-snapshot.zip"), "/home/me/Downloads");
}

}  // namespace
}  // namespace drillwise::web
