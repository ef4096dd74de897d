// The browser layer against Debian's chromium and a tiny page served by the test: loading
// and waiting, scripts, response bodies, clicking by text, bounded waits, a browser that
// dies under a wait, a stop check that ends waits early, failed navigations said in
// words, the profile kept across launches, and no process left behind.
#include "platform/browser/browser.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/browser/executable.h"
#include "platform/browser/net_errors.h"
#include "support/browser_processes.h"
#include "support/loopback_site.h"

using namespace drillwise::platform::browser;
using drillwise::testing::LoopbackSite;
using drillwise::testing::live_processes_in_session;
using drillwise::testing::zombie_children;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Two things happen after loading: the button appears after 300 ms, and the fetch stores its
// number in window.apiSeen. A click turns the text of "out" from "idle" to "clicked", which is how
// a test knows that it arrived.
const char* const PAGE = R"HTML(<!doctype html><html><body>
<h1>Fixture</h1>
<div id="tabs"><button id="sub" style="display:none" onclick="document.getElementById('out').textContent='clicked'">Submissions</button></div>
<p id="out">idle</p>
<script>
  setTimeout(() => { document.getElementById('sub').style.display = 'inline'; }, 300);
  fetch('/api/data').then(r => r.json()).then(j => { window.apiSeen = j.n; });
</script>
</body></html>)HTML";

// Gives every test its own profile directory and loopback site. The browser is a local of the test
// body, so it is already destroyed when TearDown looks for zombie children.
class BrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pid keeps test processes running side by side apart, the counter keeps tests within
        // one process apart: in process 4711 the first two end in 4711-0 and 4711-1.
        profile_ = fs::temp_directory_path() / ("drillwise-browser-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(counter_++));
        // Pids are reused, so a directory left by an earlier run could otherwise bring old site
        // storage into this test.
        fs::remove_all(profile_);
        site_ = std::make_unique<LoopbackSite>([](httplib::Server& svr) {
            svr.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content(PAGE, "text/html"); });
            svr.Get("/api/data", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(R"({"n": 42, "name": "caf\u00e9"})", "application/json");
            });
            // A resource that takes long: network idle comes only after it.
            svr.Get("/slow.js", [](const httplib::Request&, httplib::Response& res) {
                // Must stay above the 1200 ms and 700 ms bounds in
                // NavigationWaitsAreBoundedAndFailuresRaise, or those checks stop telling the two
                // kinds of wait apart.
                std::this_thread::sleep_for(1500ms);
                res.set_content("window.slowDone = true;", "application/javascript");
            });
            svr.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
                // An async script does not hold back DOMContentLoaded, so that event comes early
                // while the network stays busy.
                res.set_content("<!doctype html><p>slow</p><script src='/slow.js' async></script>", "text/html");
            });
            // A gateway whose site is down: an error status with a page of its own.
            svr.Get("/down", [](const httplib::Request&, httplib::Response& res) {
                res.status = 502;
                res.set_content("<!doctype html><h1>Bad gateway</h1>", "text/html");
            });
            // A site that takes its time to answer at all.
            svr.Get("/hang", [](const httplib::Request&, httplib::Response& res) {
                std::this_thread::sleep_for(2500ms);
                res.set_content("<!doctype html><p>late</p>", "text/html");
            });
        });
    }
    void TearDown() override {
        site_.reset();
        std::error_code ec;
        // The error_code form does not throw, so a failed removal does not fail the test.
        fs::remove_all(profile_, ec);
        EXPECT_TRUE(zombie_children().empty());
    }
    // Repeated calls within one test name the same profile, which the storage test relies on for
    // its second launch.
    LaunchOptions options() const {
        LaunchOptions o;
        o.user_data_dir = profile_;
        o.headless = true;
        return o;
    }
    // After a close, nothing of the browser's process group may be left.
    static void expect_gone(pid_t pid) {
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(live_processes_in_session(pid).empty()) << live_processes_in_session(pid).front();
        // Signal 0 delivers nothing and just asks whether the pid exists. An unreaped zombie still
        // counts as existing, so this also needs the browser to have been waited for.
        EXPECT_NE(::kill(pid, 0), 0);
    }

    static inline int counter_ = 0;
    fs::path profile_;
    std::unique_ptr<LoopbackSite> site_;
};

TEST_F(BrowserTest, LoadsEvaluatesCapturesAndClicks) {
    auto browser = Browser::launch(options());
    const pid_t pid = browser->pid();
    Page& page = browser->new_page();

    // The callback and the test body share this list, so both take the lock. The handler is
    // registered before the navigation because the page fetches its data while loading.
    std::mutex m;
    std::vector<std::pair<std::string, std::string>> seen;
    page.on_response([](const std::string& url) { return url.find("/api/") != std::string::npos; },
                     [&](const std::string& url, const std::string& body) {
                         std::lock_guard lock(m);
                         seen.emplace_back(url, body);
                     });
    page.goto_url(site_->origin() + "/", WaitUntil::NetworkIdle, 20s);

    EXPECT_EQ(page.evaluate("[1, 'two', {three: 3}, null]"), nlohmann::ordered_json::parse(R"([1, "two", {"three": 3}, null])"));
    // The promise is awaited and its settled value returned. Getting 42 also shows that the page's
    // own fetch was finished.
    EXPECT_EQ(page.evaluate("(async () => { await new Promise(r => setTimeout(r, 50)); return window.apiSeen; })()"), 42);
    // JSON has no undefined, so it arrives as null.
    EXPECT_TRUE(page.evaluate("undefined").is_null());
    // The same size as the --window-size argument checked in SandboxIsDroppedOnlyForRoot.
    EXPECT_EQ(page.evaluate("({w: innerWidth, h: innerHeight})"), nlohmann::ordered_json::parse(R"({"w": 1280, "h": 900})"));
    EXPECT_THROW(page.evaluate("(() => { throw new Error('boom'); })()"), BrowserCommandError);
    {
        std::lock_guard lock(m);
        // Exactly one, because the address of the page itself has no "/api/" in it and the filter
        // must drop it.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, site_->origin() + "/api/data");
        EXPECT_EQ(nlohmann::ordered_json::parse(seen[0].second)["name"], "caf\u00e9");
    }

    // The button shows after 300 ms; the wait finds it and the click reaches it.
    page.wait_for_text_visible("Submissions", 5s);
    page.click_text("Submissions", 3s);
    EXPECT_EQ(page.evaluate("document.getElementById('out').textContent"), "clicked");
    // Exact text only: a prefix does not match.
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(page.wait_for_text_visible("Submission", 400ms), BrowserTimeout);
    // Generous slack over the 400 ms bound, so a slow machine passes but a wait that ignores its
    // bound does not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

    browser->close();
    expect_gone(pid);
}

TEST_F(BrowserTest, NavigationWaitsAreBoundedAndFailuresRaise) {
    auto browser = Browser::launch(options());
    Page& page = browser->new_page();

    // DOM content comes before the slow script; network idle only after it.
    auto start = std::chrono::steady_clock::now();
    page.goto_url(site_->origin() + "/slow", WaitUntil::DomContentLoaded, 10s);
    // Below the 1500 ms the script takes, so passing means that the wait did not include it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1200ms);
    page.goto_url(site_->origin() + "/slow", WaitUntil::NetworkIdle, 10s);
    EXPECT_EQ(page.evaluate("window.slowDone === true"), true);
    // The script alone needs 1500 ms, so the network cannot be idle within 700 ms.
    EXPECT_THROW(page.goto_url(site_->origin() + "/slow", WaitUntil::NetworkIdle, 700ms), BrowserTimeout);

    // The document's status comes back, an error status included.
    EXPECT_EQ(page.goto_url(site_->origin() + "/", WaitUntil::DomContentLoaded, 10s), 200);
    EXPECT_EQ(page.goto_url(site_->origin() + "/down", WaitUntil::DomContentLoaded, 10s), 502);

    // A refused connection is an error, not a page, and it is said in words too.
    LoopbackSite* gone = new LoopbackSite([](httplib::Server&) {});
    // The address is read while the server lives. Deleting the server then leaves its port without
    // a listener, so the connection is refused at once instead of timing out.
    const std::string dead = gone->origin() + "/";
    delete gone;
    try {
        page.goto_url(dead, WaitUntil::DomContentLoaded, 10s);
        ADD_FAILURE() << "a refused connection loaded";
    } catch (const NavigationFailed& e) {
        // what() keeps Chromium's own code for diagnosis, while reason holds just the words.
        EXPECT_NE(std::string(e.what()).find("net::ERR_CONNECTION_REFUSED"), std::string::npos) << e.what();
        EXPECT_EQ(e.reason, "connection refused");
    }
}

TEST_F(BrowserTest, TheStopCheckEndsEveryWaitOfThePages) {
    std::atomic<bool> stop{false};
    LaunchOptions o = options();
    // The lambda refers to the local flag, which is declared before the browser and so outlives
    // it.
    o.stop = [&] { return stop.load(); };
    auto browser = Browser::launch(o);
    const pid_t pid = browser->pid();
    Page& page = browser->new_page();
    page.goto_url(site_->origin() + "/", WaitUntil::DomContentLoaded, 10s);

    // A script that never settles, a pause and a navigation to a site that does not
    // answer yet: each ends as soon as the check says stop, long before its bound.
    const std::vector<std::function<void()>> waits = {
        [&] { page.evaluate("new Promise(() => {})", 60s); },
        [&] { page.wait(60s); },
        [&] { page.goto_url(site_->origin() + "/hang", WaitUntil::DomContentLoaded, 60s); },
    };
    for (size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(i);
        // Cleared before the new thread starts, or the wait would end on the stop left by the
        // previous round.
        stop = false;
        std::thread stopper([&] {
            std::this_thread::sleep_for(300ms);
            stop = true;
        });
        // The type matters: a wait that ran to its 60 s bound would be expected to raise
        // BrowserTimeout instead.
        EXPECT_THROW(waits[i](), BrowserStopped);
        // Joined within the round, since destroying a joinable thread ends the program and a late
        // store could stop the next round early.
        stopper.join();
    }
    // A stop already asked for ends even the shortest wait and a quick script.
    stop = true;
    // A wait this short could run out before a periodic check came round, so the stop has to win
    // even here.
    EXPECT_THROW(page.wait(1ms), BrowserStopped);
    EXPECT_THROW(page.evaluate("1"), BrowserStopped);
    // The session is still whole: it closes through the protocol as always.
    stop = false;
    EXPECT_EQ(page.evaluate("1 + 1"), 2);
    browser->close();
    expect_gone(pid);
}

// Covers the fallbacks too: a code without words of its own is shown without "net::", even when it
// sits inside a longer message, and a text with no code gets a general sentence. Two timeout codes
// share one wording.
TEST(NetErrorWords, ChromiumCodesReadAsWords) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"net::ERR_CONNECTION_REFUSED", "connection refused"},
        {"net::ERR_NAME_NOT_RESOLVED", "its address could not be found"},
        {"net::ERR_CONNECTION_TIMED_OUT", "the connection timed out"},
        {"net::ERR_TIMED_OUT", "the connection timed out"},
        {"net::ERR_INTERNET_DISCONNECTED", "this computer is not connected to the internet"},
        {"net::ERR_CONNECTION_RESET", "the connection was reset"},
        {"net::ERR_CONNECTION_CLOSED", "the connection was closed"},
        {"net::ERR_SSL_PROTOCOL_ERROR", "a secure connection could not be made"},
        {"net::ERR_CERT_AUTHORITY_INVALID", "its security certificate is not valid"},
        {"Navigation to http://x/ failed: net::ERR_BLOCKED_BY_ADMINISTRATOR",
         "a network error (ERR_BLOCKED_BY_ADMINISTRATOR)"},
        {"something else", "the page could not be loaded"},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(net_error_words(text), words) << text;
}

TEST_F(BrowserTest, ABrowserThatDiesEndsWaitsWithAnError) {
    auto browser = Browser::launch(options());
    const pid_t pid = browser->pid();
    Page& page = browser->new_page();
    page.goto_url(site_->origin() + "/", WaitUntil::DomContentLoaded, 10s);

    // The negative pid signals the whole process group, so the browser's helper processes die with
    // it and nothing is left to answer the wait.
    std::thread killer([pid] {
        std::this_thread::sleep_for(300ms);
        ::kill(-pid, SIGKILL);
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(page.wait(30s), BrowserClosed);
    // Well under the 30 s asked for, so the wait must have noticed the death and not merely run
    // out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    killer.join();
    // Later calls must report the closed browser as well, not hang or time out.
    EXPECT_THROW(page.evaluate("1"), BrowserClosed);
    EXPECT_THROW(page.goto_url(site_->origin() + "/", WaitUntil::DomContentLoaded, 5s), BrowserClosed);
    // Closing after the crash must not throw, and the dead process must still be reaped for
    // expect_gone to pass.
    browser->close();
    expect_gone(pid);
}

TEST_F(BrowserTest, TheProfileKeepsSiteStorageAcrossLaunches) {
    {
        // The inner scope destroys this browser before the second launch, since Chromium does not
        // let two instances share one profile.
        auto browser = Browser::launch(options());
        Page& page = browser->new_page();
        page.goto_url(site_->origin() + "/", WaitUntil::DomContentLoaded, 10s);
        // max-age makes the cookie persistent (86400 s is one day); a session cookie would not be
        // meant to outlast the browser. The closing 0 gives the script a plain result.
        page.evaluate("localStorage.setItem('kept', 'yes'); document.cookie = 'c=1; max-age=86400'; 0");
    }  // destroyed: closed through the protocol
    auto browser = Browser::launch(options());
    Page& page = browser->new_page();
    // Storage belongs to an origin, port included, so this works because the same site_ serves
    // both launches.
    page.goto_url(site_->origin() + "/", WaitUntil::DomContentLoaded, 10s);
    EXPECT_EQ(page.evaluate("localStorage.getItem('kept')"), "yes");
    EXPECT_EQ(page.evaluate("document.cookie"), "c=1");
}

TEST(BrowserExecutable, DiscoveryOrderAndErrors) {
    const fs::path dir = fs::temp_directory_path() / ("drillwise-exe-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The files need the execute permission to pass for programs, but they are not run in this
    // test.
    auto make = [&](const std::string& name) {
        std::ofstream(dir / name) << "#!/bin/sh\nexit 1\n";
        fs::permissions(dir / name, fs::perms::owner_all);
    };
    make("chromium");
    EXPECT_EQ(browser_candidates(std::nullopt, dir.string()), std::vector<std::string>{(dir / "chromium").string()});
    make("google-chrome");
    // Google Chrome comes first although its file was made second, so the order is one of
    // preference.
    EXPECT_EQ(browser_candidates(std::nullopt, dir.string()),
              (std::vector<std::string>{(dir / "google-chrome").string(), (dir / "chromium").string()}));
    // The configured one alone, and it must exist.
    EXPECT_EQ(browser_candidates((dir / "chromium").string(), ""), std::vector<std::string>{(dir / "chromium").string()});
    EXPECT_THROW(browser_candidates((dir / "nothing").string(), ""), BrowserNotFound);
    fs::remove_all(dir);
    try {
        browser_candidates(std::nullopt, "/nonexistent-dir");
        // A machine with Chrome at this fixed place may find it without the search path, so no
        // exception is accepted there.
        if (!fs::exists("/opt/google/chrome/chrome")) ADD_FAILURE() << "expected BrowserNotFound";
    } catch (const BrowserNotFound& e) {
        EXPECT_NE(std::string(e.what()).find("Install Google Chrome or Chromium"), std::string::npos);
    }
}

// A script stands in for the browser: it writes a reason to stderr and exits. The launch must
// notice the exit and carry that text in its error, instead of waiting for a browser that will not
// answer.
TEST(BrowserExecutable, ABrowserThatCannotStartFailsFast) {
    const fs::path exe = fs::temp_directory_path() / ("drillwise-fakebrowser-" + std::to_string(::getpid()));
    std::ofstream(exe) << "#!/bin/sh\necho 'no display available' >&2\nexit 1\n";
    fs::permissions(exe, fs::perms::owner_all);
    LaunchOptions o;
    o.executable = exe.string();
    o.user_data_dir = fs::temp_directory_path() / ("drillwise-fakeprofile-" + std::to_string(::getpid()));
    auto start = std::chrono::steady_clock::now();
    try {
        Browser::launch(o);
        ADD_FAILURE() << "expected BrowserError";
    } catch (const BrowserError& e) {
        EXPECT_NE(std::string(e.what()).find("no display available"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    fs::remove(exe);
    fs::remove_all(o.user_data_dir);
    // A failed launch has to reap its child too. This is a plain TEST, so no TearDown checks it.
    EXPECT_TRUE(zombie_children().empty());
}

// The second argument says whether the user is root. Passing it in lets both cases run whoever
// starts the tests.
TEST(BrowserArguments, SandboxIsDroppedOnlyForRoot) {
    LaunchOptions o;
    o.user_data_dir = "/tmp/p";
    auto has = [](const std::vector<std::string>& v, const std::string& a) {
        return std::find(v.begin(), v.end(), a) != v.end();
    };
    EXPECT_TRUE(has(launch_arguments(o, true), "--no-sandbox"));
    EXPECT_FALSE(has(launch_arguments(o, false), "--no-sandbox"));
    // Nothing has set headless yet, so this also pins down that it is on by default.
    EXPECT_TRUE(has(launch_arguments(o, false), "--headless"));
    EXPECT_TRUE(has(launch_arguments(o, false), "--window-size=1280,900"));
    EXPECT_TRUE(has(launch_arguments(o, false), "--user-data-dir=/tmp/p"));
    o.headless = false;
    EXPECT_FALSE(has(launch_arguments(o, false), "--headless"));
}

}  // namespace
