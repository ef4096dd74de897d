/*
 * Builds the pages and handlers with which a browser approves or denies a pending device code. The
 * GET handler sets the CSRF cookie and shows the forms; a form post is checked against that
 * cookie, then against the rate limits, then for a code that is still pending. With a password the
 * decision is written in the same request. With GitHub it takes two: the first ties a random state
 * to the code and to a cookie, and the callback finds the code again through that state. The
 * requests share storage and the attempt counters, both reached through ServiceContext.
 */
#include "account_service/verification_pages.h"

#include "account_service/clock.h"
#include "account_service/crypto.h"
#include "account_service/github_oauth.h"

namespace drillwise::account_service {

namespace {

constexpr const char* CSRF_COOKIE = "dw_csrf";
// Holds the raw OAuth state, a dot, and then 1 or 0 for whether to return to the desktop app.
// _start_github writes it and _github_callback takes it apart.
constexpr const char* OAUTH_COOKIE = "dw_oauth";

// Handles one input character at a time, so the ampersand of a replacement is not escaped again:
// a<b becomes a&lt;b. Both quote characters are covered because the results also go inside
// attribute values.
std::string _escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Returns the value of the first cookie with this name, or "" when there is none, so callers
// cannot tell a missing cookie from an empty one.
std::string _cookie(const httplib::Request& req, const std::string& name) {
    std::string header = req.get_header_value("Cookie");
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        // The last cookie has no semicolon after it; taking the header's size as its end also
        // makes the next pos end the loop.
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(pos, end - pos);
        while (!part.empty() && part.front() == ' ') part.erase(0, 1);
        // The "=" is part of the comparison, so a cookie whose name merely starts with `name` does
        // not match.
        if (part.rfind(name + "=", 0) == 0) return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return "";
}

// The path of the public URL ("" or "/prefix" when a proxy serves the service under
// one): what the browser sees in front of /device.
std::string _public_path(const ServiceContext& ctx) {
    const std::string& url = ctx.settings.public_url;
    size_t scheme_end = url.find("://");
    // The search starts three characters on, past "://", so that the slashes of the scheme are not
    // taken for the start of the path.
    size_t path = scheme_end == std::string::npos ? std::string::npos : url.find('/', scheme_end + 3);
    return path == std::string::npos ? "" : url.substr(path);
}

// The path includes the proxy's prefix, since the browser compares it with the address it sees.
// Secure is added only for an https public URL; over plain http a browser would normally not keep
// such a cookie.
std::string _cookie_flags(const ServiceContext& ctx, const std::string& path, const char* same_site) {
    std::string flags = "; Path=" + _public_path(ctx) + path + "; HttpOnly; SameSite=" + same_site;
    if (ctx.settings.public_url.rfind("https://", 0) == 0) flags += "; Secure";
    return flags;
}

// The return address to keep: only the desktop app's own.
std::string _return_to(const httplib::Request& req) {
    // Any other value counts as absent. The address used later is therefore the constant and not
    // text from the request.
    return req.get_param_value("return_to") == APP_RETURN_ADDRESS ? APP_RETURN_ADDRESS : "";
}

// Escapes the title itself but inserts `body` and `head_extra` as HTML, so callers must escape any
// outside text they put into those two.
void _send_page(httplib::Response& res, int status, const std::string& title, const std::string& body,
                const std::string& head_extra = "") {
    res.status = status;
    // The form pages contain the CSRF token and the user code, which should not stay in a cache.
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Frame-Options", "DENY");
    // Not "no-referrer": with it browsers send "Origin: null" on the page's own form
    // posts. Same-origin keeps the code in the address away from other sites.
    res.set_header("Referrer-Policy", "same-origin");
    // The inline style block needs 'unsafe-inline'; scripts, images and other loads fall under
    // 'none'. The forms still post, because form-action does not inherit from default-src.
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'; base-uri 'none'");
    res.set_content("<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">" +
                        head_extra + "<title>" + _escape(title) +
                        " · Drillwise</title><style>"
                        "body{font:16px/1.5 system-ui,sans-serif;max-width:26rem;margin:3rem auto;padding:0 1rem;"
                        "color:#1d2330}label{display:block;margin:.8rem 0 .2rem}input{width:100%;padding:.5rem;"
                        "font:inherit;box-sizing:border-box}button{margin:1rem .5rem 0 0;padding:.5rem 1rem;"
                        "font:inherit}.error{color:#a11;font-weight:600}.code{font:600 1.4rem monospace}"
                        "</style></head><body><h1>" +
                        _escape(title) + "</h1>\n" + body + "\n</body></html>\n",
                    "text/html; charset=utf-8");
}

// What one rendering of the form needs. _post_device and _start_github fill it by position, and
// since the four members are all strings, a changed order would still compile and mix them up.
struct FormState {
    std::string csrf;
    std::string user_code;  // as typed or shown
    std::string return_to;
    std::string error;
};

// Writes one or two separate forms, each with its own copy of the hidden fields, so that either
// post carries the CSRF token. `provider` affects only which form comes first.
void _send_form(ServiceContext& ctx, httplib::Response& res, int status, const FormState& f,
                const std::string& provider = "") {
    std::string hidden = "<input type=\"hidden\" name=\"csrf\" value=\"" + _escape(f.csrf) + "\">";
    if (!f.return_to.empty())
        hidden += "<input type=\"hidden\" name=\"return_to\" value=\"" + _escape(f.return_to) + "\">";
    std::string body;
    body += "<p>Check that the code below matches the one your Drillwise app shows, then sign in to "
            "approve the device.</p>";
    if (!f.error.empty()) body += "<p class=\"error\" role=\"alert\">" + _escape(f.error) + "</p>";
    // Stays empty when GitHub sign-in is not enabled, and the choice of layout below relies on
    // that.
    std::string github;
    if (ctx.settings.github.enabled())
        github = "<form method=\"post\" action=\"" + _escape(_public_path(ctx)) + "/device/github\">" + hidden +
                 "<input type=\"hidden\" name=\"user_code\" value=\"" + _escape(f.user_code) +
                 "\"><button type=\"submit\">Sign in with GitHub</button></form>";
    // The code can be edited in this form, while the GitHub form posts the code the page was
    // rendered with. Both buttons are named `action`, and the browser sends the value of the one
    // pressed. Denying goes through the same user name and password check as approving.
    std::string password =
        "<form method=\"post\" action=\"" + _escape(_public_path(ctx)) + "/device\">" + hidden +
        "<label for=\"user_code\">Code</label><input id=\"user_code\" name=\"user_code\" class=\"code\" "
        "autocomplete=\"off\" value=\"" +
        _escape(f.user_code) +
        "\"><label for=\"username\">User name</label><input id=\"username\" name=\"username\" "
        "autocomplete=\"username\"><label for=\"password\">Password</label><input id=\"password\" "
        "name=\"password\" type=\"password\" autocomplete=\"current-password\">"
        "<button type=\"submit\" name=\"action\" value=\"approve\">Approve</button>"
        "<button type=\"submit\" name=\"action\" value=\"deny\">Deny</button></form>";
    if (!github.empty()) body += provider == "github" ? github + "<p>or</p>" + password : password + "<p>or</p>" + github;
    else body += password;
    _send_page(res, status, "Connect a device", body);
}

void _send_done(httplib::Response& res, const std::string& name, const std::string& return_to) {
    std::string body = "<p>This device is now signed in as <strong>" + _escape(name) + "</strong>.</p>";
    std::string head;
    if (!return_to.empty()) {
        // A refresh after 0 seconds opens the app at once; the link in the body remains for
        // browsers that do not follow it.
        head = "<meta http-equiv=\"refresh\" content=\"0; url=" + _escape(return_to) + "\">";
        body += "<p><a href=\"" + _escape(return_to) + "\">Return to Drillwise</a></p>";
    }
    body += "<p>You can close this window.</p>";
    _send_page(res, 200, "Device connected", body, head);
}

void _send_too_many(httplib::Response& res) {
    _send_page(res, 429, "Too many attempts", "<p>Too many wrong attempts. Wait a few minutes and try again.</p>");
}

// The pending, unexpired code the user typed, or nullopt.
std::optional<DeviceCode> _pending_code(ServiceContext& ctx, const std::string& typed) {
    std::string normalized = normalize_user_code(typed);
    // Text that normalizes to nothing cannot be a code, so storage is not asked.
    if (normalized.empty()) return std::nullopt;
    auto code = ctx.storage->find_device_code(normalized);
    // A code that is already decided looks the same to the caller as an unknown one. The expiry
    // moment itself counts as expired.
    if (!code || code->status != "pending" || code->expires_ms <= now_ms()) return std::nullopt;
    return code;
}

// The page's origin as a browser names it in an Origin header.
std::string _public_origin(const ServiceContext& ctx) {
    const std::string& url = ctx.settings.public_url;
    size_t scheme_end = url.find("://");
    size_t path = scheme_end == std::string::npos ? std::string::npos : url.find('/', scheme_end + 3);
    // An Origin header has scheme, host and port but no path, so the prefix is cut off. The
    // comparison is on exact text, so the public URL has to be spelled the way browsers spell an
    // origin.
    return path == std::string::npos ? url : url.substr(0, path);
}

// A form post is ours when its CSRF field matches the cookie and, when the browser names
// an origin, it is this service's.
bool _form_is_ours(const ServiceContext& ctx, const httplib::Request& req) {
    std::string origin = req.get_header_value("Origin");
    // A request without an Origin header goes on to the cookie check, whereas the literal "null"
    // is refused here.
    if (!origin.empty() && origin != _public_origin(ctx)) return false;
    std::string cookie = _cookie(req, CSRF_COOKIE);
    // Without the test for an empty cookie, a request with neither cookie nor field would compare
    // two empty strings as equal.
    return !cookie.empty() && equal_constant_time(cookie, req.get_param_value("csrf"));
}

void _send_stale_form(httplib::Response& res) {
    _send_page(res, 403, "Form expired",
               "<p>This form has expired. Open the sign-in link from Drillwise again.</p>");
}

void _get_device(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    FormState f;
    f.csrf = _cookie(req, CSRF_COOKIE);
    // A missing cookie has size 0 and gets a new token here. A valid one is kept, so forms open in
    // other tabs go on working. The number must match the length random_token returns, or each
    // visit would replace the token.
    if (f.csrf.size() != 43) {
        f.csrf = random_token();
        res.set_header("Set-Cookie", std::string(CSRF_COOKIE) + "=" + f.csrf + _cookie_flags(ctx, "/device", "Strict"));
    }
    f.return_to = _return_to(req);
    // The cut to 32 bytes bounds what is looked up and echoed back into the form.
    f.user_code = req.get_param_value("user_code").substr(0, 32);
    int status = 200;
    // Opening the page without a code shows an empty form with status 200 and does not count as an
    // attempt.
    if (!f.user_code.empty()) {
        int64_t now = now_ms();
        // Comes before the lookup, so a blocked address gets the same answer for a right code as
        // for a wrong one.
        if (ctx.code_attempts.blocked(req.remote_addr, now)) return _send_too_many(res);
        if (!_pending_code(ctx, f.user_code)) {
            ctx.code_attempts.record_failure(req.remote_addr, now);
            f.error = "This code is not valid or has expired. Start the sign-in again in Drillwise.";
            status = 400;
        }
    }
    _send_form(ctx, res, status, f, req.get_param_value("provider"));
}

// The checks run in a fixed order: form, rate limits, code, password, decision. With the code
// tested before the password, guessing passwords here first takes a pending code.
void _post_device(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    if (!_form_is_ours(ctx, req)) return _send_stale_form(res);
    // The posted token has just been found equal to the cookie, so a form shown again with an
    // error can reuse it without setting a new cookie.
    FormState f{req.get_param_value("csrf"), req.get_param_value("user_code").substr(0, 32), _return_to(req), ""};
    std::string address = req.remote_addr;
    std::string name = req.get_param_value("username");
    int64_t now = now_ms();
    if (ctx.code_attempts.blocked(address, now) || ctx.password_attempts.blocked(name, address, now))
        return _send_too_many(res);
    auto code = _pending_code(ctx, f.user_code);
    if (!code) {
        ctx.code_attempts.record_failure(address, now);
        f.error = "This code is not valid or has expired. Start the sign-in again in Drillwise.";
        return _send_form(ctx, res, 400, f);
    }
    auto user = name.empty() ? std::nullopt : ctx.storage->find_password_user(name);
    // Called for an unknown user as well, with an empty stored value; the test of `user` below
    // refuses that case whatever the call returns.
    bool ok = verify_password(req.get_param_value("password"), user ? user->second : std::string());
    if (!user || !ok) {
        ctx.password_attempts.record_failure(name, address, now);
        // The same words serve an unknown name and a wrong password, so the page does not tell
        // which names exist.
        f.error = "The user name or the password is not right.";
        return _send_form(ctx, res, 401, f);
    }
    ctx.password_attempts.record_success(name, address);
    bool approve = req.get_param_value("action") != "deny";
    // A user id approves the code and nullopt denies it. The code was pending a moment ago, but it
    // can expire or be decided by another request while the password is checked, so a false result
    // is reported like an invalid code.
    if (!ctx.storage->decide_device_code(code->user_code,
                                         approve ? std::optional<std::string>(user->first.id) : std::nullopt,
                                         now_ms())) {
        f.error = "This code is not valid or has expired. Start the sign-in again in Drillwise.";
        return _send_form(ctx, res, 400, f);
    }
    if (!approve)
        return _send_page(res, 200, "Sign-in denied",
                          "<p>The device was not signed in.</p><p>You can close this window.</p>");
    _send_done(res, user->first.name, f.return_to);
}

std::string _github_redirect_uri(const ServiceContext& ctx) {
    // GitHub is given this address twice, when the sign-in starts and when the callback trades in
    // its code, and OAuth requires both to be the same.
    return ctx.settings.public_url + "/device/github/callback";
}

void _start_github(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    // The route is registered whether or not GitHub is configured, so the handler has to answer
    // for the disabled case.
    if (!ctx.settings.github.enabled())
        return _send_page(res, 404, "Not available", "<p>GitHub sign-in is not set up on this service.</p>");
    if (!_form_is_ours(ctx, req)) return _send_stale_form(res);
    FormState f{req.get_param_value("csrf"), req.get_param_value("user_code").substr(0, 32), _return_to(req), ""};
    int64_t now = now_ms();
    if (ctx.code_attempts.blocked(req.remote_addr, now)) return _send_too_many(res);
    auto code = _pending_code(ctx, f.user_code);
    std::string state = random_token();
    // Storage gets only the hash, while the raw state goes to the browser and to GitHub. `!code`
    // has to stay first, because the second operand dereferences it.
    if (!code || !ctx.storage->bind_oauth_state(code->user_code, sha256_hex(state))) {
        ctx.code_attempts.record_failure(req.remote_addr, now);
        f.error = "This code is not valid or has expired. Start the sign-in again in Drillwise.";
        return _send_form(ctx, res, 400, f, "github");
    }
    // The state also goes into a cookie of this browser, so that the sign-in can only
    // finish in the browser that started it (no one else's GitHub login can be made to
    // approve this device).
    std::string cookie = state + (f.return_to.empty() ? ".0" : ".1");
    // Lax and not Strict: GitHub sends the browser back from another site, and a Strict cookie
    // would be left out of that request. The cookie lasts as long as the lifetime configured for a
    // device code.
    res.set_header("Set-Cookie", std::string(OAUTH_COOKIE) + "=" + cookie + "; Max-Age=" +
                                     std::to_string(ctx.settings.device_code_ttl_s) +
                                     _cookie_flags(ctx, "/device/github", "Lax"));
    // Status 303 makes the browser follow the form post with a GET.
    res.set_redirect(github_authorize_url(ctx.settings.github, _github_redirect_uri(ctx), state), 303);
}

// Confirms that the browser is the one that started the sign-in, finds the device code through the
// state's hash, asks GitHub who the user is, and then records the approval.
void _github_callback(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    if (!ctx.settings.github.enabled())
        return _send_page(res, 404, "Not available", "<p>GitHub sign-in is not set up on this service.</p>");
    std::string state = req.get_param_value("state");
    std::string cookie = _cookie(req, OAUTH_COOKIE);
    // Splits at the last dot: "abc.1" gives the state "abc" and the flag "1". Without a dot the
    // state is empty and is refused below.
    size_t dot = cookie.rfind('.');
    std::string cookie_state = dot == std::string::npos ? "" : cookie.substr(0, dot);
    std::string return_to = dot != std::string::npos && cookie.substr(dot + 1) == "1" ? APP_RETURN_ADDRESS : "";
    // Clears the cookie before any check, so it serves one callback whatever the outcome. Name and
    // path must equal those set in _start_github, or the browser would keep the old cookie.
    res.set_header("Set-Cookie", std::string(OAUTH_COOKIE) + "=; Max-Age=0" +
                                     _cookie_flags(ctx, "/device/github", "Lax"));
    // The empty cases are refused first, since two empty strings would compare as equal.
    if (state.empty() || cookie_state.empty() || !equal_constant_time(cookie_state, state))
        return _send_page(res, 403, "Sign-in not confirmed",
                          "<p>This GitHub sign-in did not start in this browser. Open the sign-in link from "
                          "Drillwise again.</p>");
    // Looked at only after the state has matched. The device code is not decided here, so it can
    // still be used until it expires.
    if (req.has_param("error"))
        return _send_page(res, 200, "Sign-in cancelled",
                          "<p>GitHub sign-in was cancelled; the device was not signed in.</p>"
                          "<p>You can close this window.</p>");
    auto code = ctx.storage->find_device_code_by_oauth_state(sha256_hex(state));
    if (!code || code->status != "pending" || code->expires_ms <= now_ms())
        return _send_page(res, 400, "Code expired",
                          "<p>This sign-in code is no longer valid. Start the sign-in again in Drillwise.</p>");
    GithubIdentity who;
    try {
        // The `code` parameter here is GitHub's authorization code, not the code the user typed.
        who = github_identity(ctx.settings.github, req.get_param_value("code"), _github_redirect_uri(ctx));
    } catch (const std::runtime_error& e) {
        return _send_page(res, 502, "GitHub sign-in failed", "<p>" + _escape(e.what()) + "</p>");
    }
    User user = ctx.storage->upsert_github_user(who.id, who.login);
    // The exchange with GitHub takes time, so the clock is read again and the code may no longer
    // be open to a decision.
    if (!ctx.storage->decide_device_code(code->user_code, user.id, now_ms()))
        return _send_page(res, 400, "Code expired",
                          "<p>This sign-in code is no longer valid. Start the sign-in again in Drillwise.</p>");
    _send_done(res, user.name, return_to);
}

}  // namespace

// Each handler keeps a reference to `ctx`, not a copy, so requests work on the same storage and
// attempt counters.
void add_verification_routes(Routes& routes, ServiceContext& ctx) {
    routes.get("/device", [&ctx](const httplib::Request& req, httplib::Response& res) { _get_device(ctx, req, res); });
    routes.post("/device", [&ctx](const httplib::Request& req, httplib::Response& res) { _post_device(ctx, req, res); });
    routes.post("/device/github",
                [&ctx](const httplib::Request& req, httplib::Response& res) { _start_github(ctx, req, res); });
    routes.get("/device/github/callback",
               [&ctx](const httplib::Request& req, httplib::Response& res) { _github_callback(ctx, req, res); });
}

}  // namespace drillwise::account_service
