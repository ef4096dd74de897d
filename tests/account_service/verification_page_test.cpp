// The browser side of device sign-in: the verification page's password form with its
// CSRF token, approving and denying, the return to the desktop app, the rate limits on
// wrong passwords and codes, and GitHub sign-in against a stand-in GitHub.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "account_service/support/api_client.h"
#include "account_service/support/engines.h"
#include "account_service/support/service_process.h"

using namespace drillwise::account_service::testing;
using nlohmann::json;

namespace {

// A browser of one: keeps the cookies the service sets on /device. `from` is the
// loopback address it connects from, so that tests can play several machines.
class Browser {
  public:
    // The hook runs on a new socket before it connects, so the bind there sets the source address
    // the service sees. The port stays 0 from the zeroed struct, which leaves its choice to the
    // system. An empty `from` skips the bind altogether.
    explicit Browser(int port, const std::string& from = "") : cli_("127.0.0.1", port) {
        if (from.empty()) return;
        cli_.set_socket_options([from](socket_t sock) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from.c_str(), &local.sin_addr);
            ::bind(sock, reinterpret_cast<sockaddr*>(&local), sizeof local);
        });
    }

    httplib::Result get(const std::string& path) { return _keep(cli_.Get(path, _headers())); }
    // Without `origin` no Origin header is sent at all, so a test can post with none, with the
    // service's own or with a foreign one.
    httplib::Result post_form(const std::string& path, const httplib::Params& form, const std::string& origin = "") {
        auto headers = _headers();
        if (!origin.empty()) headers.emplace("Origin", origin);
        return _keep(cli_.Post(path, headers, form));
    }
    std::string cookie(const std::string& name) const {
        auto it = cookies_.find(name);
        return it == cookies_.end() ? "" : it->second;
    }
    void set_cookie(const std::string& name, const std::string& value) { cookies_[name] = value; }

  private:
    // Joins the cookies as "a=1; b=2". With no cookies the header is left out rather than sent
    // empty.
    httplib::Headers _headers() const {
        std::string all;
        for (const auto& [k, v] : cookies_) all += (all.empty() ? "" : "; ") + k + "=" + v;
        return all.empty() ? httplib::Headers{} : httplib::Headers{{"Cookie", all}};
    }
    httplib::Result _keep(httplib::Result res) {
        if (res)
            for (const auto& [k, v] : res->headers)
                if (k == "Set-Cookie") {
                    // Keeps just the name and value and ignores attributes such as Path. For "a=1;
                    // Path=/" eq is 1 and semi is 3, so the value is the one character at index 2.
                    // Without a semicolon the length becomes huge and substr takes the rest of the
                    // text. A later cookie of the same name replaces the earlier one.
                    auto eq = v.find('='), semi = v.find(';');
                    cookies_[v.substr(0, eq)] = v.substr(eq + 1, semi - eq - 1);
                }
        return res;
    }
    httplib::Client cli_;
    std::map<std::string, std::string> cookies_;
};

// Gives an empty string when the page has no such field, because a failed search leaves the match
// with no groups; callers can then assert on the result.
std::string _csrf_field(const std::string& html) {
    std::smatch m;
    std::regex_search(html, m, std::regex("name=\"csrf\" value=\"([^\"]+)\""));
    return m.size() > 1 ? m[1].str() : "";
}

// An answer that is no JSON object, or has no "error" member, gives an empty string, so a
// comparison with an expected error code fails as an ordinary expectation.
std::string _error_of(const ApiAnswer& a) { return a.body.is_object() ? a.body.value("error", "") : ""; }

// Gives each test its own SQLite database with the user alice. Tests start their own service on
// db_ and send password_, as returned by add_user, when a sign-in has to succeed.
class VerificationPage : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        db_ = fresh_database(Engine::sqlite, why);
        password_ = add_user(db_, "alice");
    }
    std::string db_;
    std::string password_;
};

// Sends the refused posts first and the good one last with the same device code, which shows that
// a refusal does not use the code up. A second code is then denied, to check the other ending.
TEST_F(VerificationPage, PasswordFormApprovesOrDeniesWithCsrfAndReturnsToTheApp) {
    ServiceProcess service(db_);
    ASSERT_TRUE(service.ready()) << service.output();
    ApiClient api(service.port());
    auto code = api.device_code();
    std::string user_code = code.body["user_code"];

    Browser browser(service.port());
    auto page = browser.get("/device?user_code=" + user_code + "&provider=github&return_to=drillwise://account/connected");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find(user_code), std::string::npos);
    EXPECT_EQ(page->get_header_value("X-Frame-Options"), "DENY");
    std::string csrf = _csrf_field(page->body);
    ASSERT_FALSE(csrf.empty());
    // The token is handed out twice, in the form and in the cookie, and a post has to bring both.
    // The refusals below each break one part of this and leave the rest of the form correct.
    EXPECT_EQ(browser.cookie("dw_csrf"), csrf);

    httplib::Params form{{"csrf", csrf},         {"user_code", user_code}, {"username", "alice"},
                         {"password", password_}, {"action", "approve"},    {"return_to", "drillwise://account/connected"}};
    // Without the cookie (another site's form) or with another token: refused.
    Browser stranger(service.port());
    // This browser never loaded the page, so it has the right form token but no cookie to match
    // it.
    EXPECT_EQ(stranger.post_form("/device", form)->status, 403);
    // Token and cookie are both right here; the foreign Origin alone has to cause the refusal.
    EXPECT_EQ(browser.post_form("/device", form, "https://evil.example")->status, 403) << "posted from another site";
    auto forged = form;
    // Swaps only the first character, x for y and anything else for x, so the token has the same
    // length but is sure to differ.
    forged.find("csrf")->second = (csrf[0] == 'x' ? "y" : "x") + csrf.substr(1);
    EXPECT_EQ(browser.post_form("/device", forged)->status, 403);
    auto wrong = form;
    wrong.find("password")->second = "not-it";
    auto refused = browser.post_form("/device", wrong);
    EXPECT_EQ(refused->status, 401);
    // After four refused posts the device must still be told to wait, neither approved nor denied.
    EXPECT_EQ(_error_of(api.poll(code.body["device_code"])), "authorization_pending");

    // An Origin equal to the service's own address is accepted, so the earlier 403 came from the
    // foreign value and not from the header being present.
    auto done = browser.post_form("/device", form, service.base_url());
    ASSERT_EQ(done->status, 200) << done->body;
    EXPECT_NE(done->body.find("url=drillwise://account/connected"), std::string::npos) << done->body;
    EXPECT_NE(done->body.find("href=\"drillwise://account/connected\""), std::string::npos);
    auto token = api.poll(code.body["device_code"]);
    ASSERT_EQ(token.status, 200) << token.text;
    EXPECT_EQ(api.get("/v1/account", token.body["access_token"]).body["user"]["name"], "alice");

    // Any other return address is dropped; a denial ends the sign-in for good.
    auto second = api.device_code();
    auto page2 = browser.get("/device?user_code=" + second.body["user_code"].get<std::string>() +
                             "&return_to=https://evil.example/");
    EXPECT_EQ(page2->body.find("evil.example"), std::string::npos);
    // Sends the token of the first page again, which works only if loading the page a second time
    // left the browser's dw_csrf cookie unchanged.
    httplib::Params deny{{"csrf", csrf},          {"user_code", second.body["user_code"]}, {"username", "alice"},
                         {"password", password_}, {"action", "deny"},                       {"return_to", "https://evil.example/"}};
    auto denied = browser.post_form("/device", deny);
    EXPECT_EQ(denied->status, 200);
    EXPECT_NE(denied->body.find("You can close this window"), std::string::npos);
    EXPECT_EQ(denied->body.find("evil.example"), std::string::npos);
    EXPECT_EQ(_error_of(api.poll(second.body["device_code"])), "access_denied");
    // Polled twice on purpose: the first answer must not consume the denial and turn the second
    // into another error.
    EXPECT_EQ(_error_of(api.poll(second.body["device_code"])), "access_denied");
}

// Three loopback addresses play three machines that use the same user name and device code. The
// first two each run into the password limit, and the third must still get in, so failures have to
// be counted by address and not by user name or code alone.
TEST_F(VerificationPage, WrongPasswordsAndWrongCodesAreRateLimited) {
    ServiceProcess service(db_);
    ASSERT_TRUE(service.ready()) << service.output();
    ApiClient api(service.port());
    auto code = api.device_code();
    Browser browser(service.port());
    std::string csrf = _csrf_field(browser.get("/device")->body);
    httplib::Params form{{"csrf", csrf},         {"user_code", code.body["user_code"]}, {"username", "alice"},
                         {"password", "guess"}, {"action", "approve"}};
    // Ten failures are still answered as wrong passwords; the eleventh post from this address gets
    // 429 whatever password it brings.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(browser.post_form("/device", form)->status, 401);
    form.find("password")->second = password_;
    EXPECT_EQ(browser.post_form("/device", form)->status, 429) << "the right password waits out the limit too";
    EXPECT_EQ(_error_of(api.poll(code.body["device_code"])), "authorization_pending");

    // Someone guessing from another machine does not lock the owner out.
    Browser attacker(service.port(), "127.0.0.2");
    auto attack = form;
    // Each browser needs a token from its own page, since the form token has to match that
    // browser's cookie.
    attack.find("csrf")->second = _csrf_field(attacker.get("/device")->body);
    attack.find("password")->second = "guess";
    for (int i = 0; i < 10; ++i) EXPECT_EQ(attacker.post_form("/device", attack)->status, 401);
    EXPECT_EQ(attacker.post_form("/device", attack)->status, 429);
    Browser owner(service.port(), "127.0.0.3");
    // The form already carries the right password from the step above, so only the token has to be
    // replaced.
    form.find("csrf")->second = _csrf_field(owner.get("/device")->body);
    auto signed_in = owner.post_form("/device", form);
    EXPECT_EQ(signed_in->status, 200) << signed_in->body;

    // Holds the index of the first 429, or -1 if none comes within 30 requests. Twenty lookups (i
    // from 0 to 19) pass and the one with i = 20 is limited. The eleven earlier posts from this
    // address carried a real code, and the expected 20 means they do not count here.
    int limited_after = -1;
    for (int i = 0; i < 30 && limited_after < 0; ++i)
        if (browser.get("/device?user_code=BBBB-BBBB")->status == 429) limited_after = i;
    EXPECT_EQ(limited_after, 20);
}

// The test plays the browser's part of the OAuth round trip. The service runs as a child process
// and reaches the local GitHub server through the URLs on its command line. The authorize page is
// never opened: the test takes the state out of the redirect and calls the callback itself.
TEST_F(VerificationPage, GithubSignInApprovesTheDeviceInTheBrowserThatStartedIt) {
    // A stand-in GitHub: one code, one token, one user.
    httplib::Server github;
    github.Post("/login/oauth/access_token", [](const httplib::Request& req, httplib::Response& res) {
        // Succeeds only if the service passes on its client id, its secret and the code from the
        // callback. A mismatch still has status 200, and only the JSON body tells of the error.
        bool ok = req.get_param_value("client_id") == "client-1" && req.get_param_value("client_secret") == "s3cret" &&
                  req.get_param_value("code") == "gh-code";
        res.set_content(ok ? R"({"access_token":"gho_token","token_type":"bearer"})" : R"({"error":"bad_verification_code"})",
                        "application/json");
    });
    github.Get("/user", [](const httplib::Request& req, httplib::Response& res) {
        // Accepts just the token issued above, so the sign-in cannot succeed unless the service
        // uses the result of the exchange.
        if (req.get_header_value("Authorization") != "Bearer gho_token") {
            res.status = 401;
            return;
        }
        res.set_content(R"({"id": 4242, "login": "octocat"})", "application/json");
    });
    // Binding comes before the thread and the service start, because the port has to be known to
    // build the URLs given to the service.
    int github_port = github.bind_to_any_port("127.0.0.1");
    std::thread github_thread([&] { github.listen_after_bind(); });
    std::string gh = "http://127.0.0.1:" + std::to_string(github_port);

    ServiceProcess service(db_, {"--github-client-id", "client-1", "--github-client-secret", "s3cret",
                                 "--github-authorize-url", gh + "/login/oauth/authorize", "--github-token-url",
                                 gh + "/login/oauth/access_token", "--github-user-url", gh + "/user"});
    ASSERT_TRUE(service.ready()) << service.output();
    ApiClient api(service.port());
    auto code = api.device_code();
    std::string user_code = code.body["user_code"];
    Browser browser(service.port());
    auto page = browser.get("/device?user_code=" + user_code + "&provider=github&return_to=drillwise://account/connected");
    EXPECT_NE(page->body.find("Sign in with GitHub"), std::string::npos);
    auto start = browser.post_form("/device/github", {{"csrf", _csrf_field(page->body)},
                                                      {"user_code", user_code},
                                                      {"return_to", "drillwise://account/connected"}});
    ASSERT_EQ(start->status, 303) << start->body;
    std::string location = start->get_header_value("Location");
    // rfind with position 0 matches only at the start, so this checks the prefix of the address,
    // client id included.
    EXPECT_EQ(location.rfind(gh + "/login/oauth/authorize?client_id=client-1", 0), 0u) << location;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(location, m, std::regex("state=([^&]+)")));
    std::string state = m[1].str();

    // GitHub sends the browser back; another browser with the same link gets nowhere.
    std::string callback = "/device/github/callback?code=gh-code&state=" + state;
    Browser other(service.port());
    // The other browser has the right code and state but none of the first one's cookies. Its
    // refusal must also leave the state usable, since the same link has to work in the next step.
    EXPECT_EQ(other.get(callback)->status, 403);
    EXPECT_EQ(_error_of(api.poll(code.body["device_code"])), "authorization_pending");
    auto back = browser.get(callback);
    ASSERT_EQ(back->status, 200) << back->body;
    EXPECT_NE(back->body.find("drillwise://account/connected"), std::string::npos);
    auto token = api.poll(code.body["device_code"]);
    ASSERT_EQ(token.status, 200) << token.text;
    auto account = api.get("/v1/account", token.body["access_token"]);
    EXPECT_EQ(account.body["user"]["name"], "octocat");
    EXPECT_EQ(account.body["user"]["provider"], "github");

    // stop() makes listen_after_bind return on the other thread; without it the join would wait
    // forever.
    github.stop();
    github_thread.join();
}

}  // namespace
