/*
 * Builds the link that starts a sign-in and turns the code that comes back into an id and a login.
 * github_identity makes two calls in a fixed order, because the token from the first authorizes
 * the second. Both go through _split_url, _client and _json_answer, which turn a bad address, a
 * failed call or an unusable answer into a std::runtime_error. No sign-in state is kept here
 * between calls.
 */
#include "account_service/github_oauth.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <cctype>
#include <regex>
#include <stdexcept>

namespace drillwise::account_service {

namespace {

constexpr int GITHUB_TIMEOUT_S = 15;
constexpr const char* USER_AGENT = "drillwise-account-service";

// "https://host:port/path" -> ("https://host:port", "/path").
std::pair<std::string, std::string> _split_url(const std::string& url) {
    // The second group keeps a query string with the path; an address with a '#' fragment does not
    // match and is refused.
    static const std::regex pattern(R"(^(https?://[^/?#]+)([^#]*)$)");
    std::smatch m;
    if (!std::regex_match(url, m, pattern)) throw std::runtime_error("GitHub endpoint " + url + " is not a URL.");
    std::string path = m[2].str();
    return {m[1].str(), path.empty() ? "/" : path};
}

httplib::Client _client(const std::string& origin) {
    httplib::Client cli(origin);
    // The limit applies to connecting, reading and writing separately, so a slow call can take
    // longer than 15 s in all.
    cli.set_connection_timeout(GITHUB_TIMEOUT_S, 0);
    cli.set_read_timeout(GITHUB_TIMEOUT_S, 0);
    cli.set_write_timeout(GITHUB_TIMEOUT_S, 0);
    return cli;
}

nlohmann::json _json_answer(const httplib::Result& res, const char* what) {
    if (!res) throw std::runtime_error(std::string("GitHub could not be reached (") + what + ").");
    if (res->status != 200)
        throw std::runtime_error(std::string("GitHub answered HTTP ") + std::to_string(res->status) + " (" + what + ").");
    // With exceptions switched off, bad JSON gives a discarded value, which is_object() rejects
    // just like an array or a bare string.
    auto body = nlohmann::json::parse(res->body, nullptr, false);
    if (!body.is_object()) throw std::runtime_error(std::string("GitHub sent an unreadable answer (") + what + ").");
    return body;
}

}  // namespace

std::string url_encode(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would index outside `digits` and is not valid
    // input for isalnum. ':' is 0x3A, so 3 and 10 give "%3A"; a UTF-8 character becomes one escape
    // per byte.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::string github_authorize_url(const GithubSettings& github, const std::string& redirect_uri,
                                 const std::string& state) {
    std::string sep = github.authorize_url.find('?') == std::string::npos ? "?" : "&";
    // The scope is already encoded; passing it through url_encode would turn its '%' into "%25".
    return github.authorize_url + sep + "client_id=" + url_encode(github.client_id) +
           "&redirect_uri=" + url_encode(redirect_uri) + "&scope=read%3Auser&state=" + url_encode(state);
}

GithubIdentity github_identity(const GithubSettings& github, const std::string& code,
                               const std::string& redirect_uri) {
    auto [token_origin, token_path] = _split_url(github.token_url);
    auto token_cli = _client(token_origin);
    httplib::Params form{{"client_id", github.client_id},
                         {"client_secret", github.client_secret},
                         {"code", code},
                         {"redirect_uri", redirect_uri}};
    auto token_answer = _json_answer(
        token_cli.Post(token_path, {{"Accept", "application/json"}, {"User-Agent", USER_AGENT}}, form), "token");
    auto token = token_answer.find("access_token");
    // GitHub reports a refused code with HTTP 200 and an error object, so the status check in
    // _json_answer does not catch it.
    if (token == token_answer.end() || !token->is_string() || token->get_ref<const std::string&>().empty()) {
        auto err = token_answer.value("error_description", token_answer.value("error", std::string()));
        throw std::runtime_error("GitHub did not confirm the sign-in" + (err.empty() ? "." : ": " + err));
    }

    auto [user_origin, user_path] = _split_url(github.user_url);
    auto user_cli = _client(user_origin);
    auto user = _json_answer(user_cli.Get(user_path, {{"Accept", "application/vnd.github+json"},
                                                       {"Authorization", "Bearer " + token->get<std::string>()},
                                                       {"User-Agent", USER_AGENT}}),
                             "user");
    auto id = user.find("id");
    auto login = user.find("login");
    // The id may be an integer or a string and leaves as text either way: 583 and "583" both give
    // "583". A fractional number is refused.
    if (id == user.end() || !(id->is_number_integer() || id->is_string()) || login == user.end() ||
        !login->is_string())
        throw std::runtime_error("GitHub did not say who signed in.");
    GithubIdentity out{id->is_string() ? id->get<std::string>() : std::to_string(id->get<int64_t>()),
                       login->get<std::string>()};
    if (out.id.empty() || out.login.empty()) throw std::runtime_error("GitHub did not say who signed in.");
    return out;
}

}  // namespace drillwise::account_service
