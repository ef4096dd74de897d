/*
 * Sends JSON requests to an account service on the loopback address and turns each reply into an
 * ApiAnswer. The endpoint helpers go through post or get, which add the headers and hand the
 * result to _answer, so a failed connection comes back as a value and not an exception. sign_in
 * and add_user also run console commands on the service's database, and throw when a step fails.
 */
#include "account_service/support/api_client.h"

#include <stdexcept>

#include "account_service/support/service_process.h"

namespace drillwise::account_service::testing {

namespace {

ApiAnswer _answer(const httplib::Result& res) {
    ApiAnswer a;
    // With no HTTP response, status stays 0 and body stays null, so a caller that checks status
    // first finds the cause in text.
    if (!res) {
        a.text = httplib::to_string(res.error());
        return a;
    }
    a.status = res->status;
    a.text = res->body;
    // The false turns off parse exceptions: text that is not JSON, an empty body included, yields
    // a discarded value, which then becomes a plain null.
    a.body = nlohmann::json::parse(res->body, nullptr, false);
    if (a.body.is_discarded()) a.body = nullptr;
    return a;
}

httplib::Headers _headers(const std::string& token) {
    httplib::Headers h{{"Accept", "application/json"}, {"User-Agent", "Drillwise/0.1"}};
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    return h;
}

}  // namespace

ApiClient::ApiClient(int port) : cli_("127.0.0.1", port) {
    cli_.set_read_timeout(30, 0);
    cli_.set_keep_alive(true);
    cli_.set_tcp_nodelay(true);
}

ApiAnswer ApiClient::post(const std::string& path, const nlohmann::json& body, const std::string& token) {
    return post_text(path, body.dump(-1, ' ', true), token);
}

ApiAnswer ApiClient::post_text(const std::string& path, const std::string& body, const std::string& token,
                               const std::string& content_type) {
    return _answer(cli_.Post(path, _headers(token), body, content_type));
}

ApiAnswer ApiClient::get(const std::string& path, const std::string& token) {
    return _answer(cli_.Get(path, _headers(token)));
}

ApiAnswer ApiClient::device_code() {
    return post("/api/auth/device/code", {{"client_id", "drillwise-app"}, {"scope", "openid profile email"}});
}

ApiAnswer ApiClient::poll(const std::string& device_code) {
    return post("/api/auth/device/token", {{"client_id", "drillwise-app"},
                                           {"device_code", device_code},
                                           {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}});
}

ApiAnswer ApiClient::push(const std::string& token, const nlohmann::json& events, const std::string& device_id) {
    nlohmann::json body = {
        {"device", {{"id", device_id}, {"name", "test machine"}, {"platform", "web"}, {"app_version", "0.1.0"}}},
        {"events", events}};
    return post("/v1/sync/push", body, token);
}

ApiAnswer ApiClient::pull(const std::string& token, int64_t after, int limit) {
    return get("/v1/sync/pull?after=" + std::to_string(after) + "&limit=" + std::to_string(limit), token);
}

std::string sign_in(int port, const std::string& db_url, const std::string& user) {
    ApiClient api(port);
    auto code = api.device_code();
    if (code.status != 200) throw std::runtime_error("device code: " + code.text);
    auto approved = run_service_command({"approve-device", "--db", db_url, code.body["user_code"], user});
    if (approved.status != 0) throw std::runtime_error("approve-device: " + approved.err);
    // One poll is enough because the approval command has already finished with status 0.
    auto token = api.poll(code.body["device_code"]);
    if (token.status != 200) throw std::runtime_error("token: " + token.text);
    return token.body["access_token"];
}

std::string add_user(const std::string& db_url, const std::string& name) {
    auto r = run_service_command({"add-user", "--db", db_url, name});
    if (r.status != 0) throw std::runtime_error("add-user: " + r.err);
    std::string out = r.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    // Keeps the last line only. For "a\npw\n" the loop leaves "a\npw" and this returns "pw"; with
    // a single line rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned.
    return out.substr(out.rfind('\n') + 1);
}

// The size applies to the note alone, so the event is larger than that by its fixed fields.
nlohmann::json make_event(const std::string& event_id, size_t bytes) {
    return {{"event_id", event_id},
            {"device_id", "dev"},
            {"entity_type", "review"},
            {"entity_id", "r-" + event_id},
            {"operation", "upsert"},
            {"revision", 1},
            {"occurred_at", "2026-01-01T00:00:00+00:00"},
            {"payload", {{"source_account", "neetcode:me"}, {"note", std::string(bytes, 'x')}}}};
}

}  // namespace drillwise::account_service::testing
