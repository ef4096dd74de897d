/*
 * Turns account requests into calls on the cloud services and their results into JSON answers or
 * redirects to the settings page. Handlers that touch the database open a connection of their own,
 * so they share no state here. Work that may fail runs inside `_unless_failed`, where each handler
 * supplies the shape of its own failure answer, while database errors pass through untouched.
 * Request bodies are checked before that wrapper, so a refused body never turns into a handler's
 * ordinary error answer.
 */
#include "app/web/account.h"

#include <httplib.h>


#include "app/db.h"
#include "app/errors.h"
#include "app/services/cloud/errors.h"
#include "app/services/cloud/exchange.h"
#include "app/services/cloud/sign_in.h"
#include "app/services/cloud_auth.h"
#include "app/services/cloud_exchange.h"
#include "app/unicode_text.h"
#include "app/web/page_context.h"
#include "app/web/redirect.h"

namespace drillwise::web {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The longest failure text a settings redirect carries, in characters.
constexpr size_t REDIRECT_ERROR_CHARS = 300;

// Every JSON answer here is marked `no-store`, since a cached sign-in or sync status would show a
// state that has already passed.
void _json(httplib::Response& res, int status, const ordered_json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
}

// The request's JSON object; an empty body is the empty object. Anything else is
// refused before the handler acts, as a typed parameter would be.
json _json_body(const httplib::Request& req) {
    // A body of blanks alone counts as empty too, so all its members later read as "".
    if (text::trim_ascii_blanks(req.body).empty()) return json::object();
    // With exceptions off, malformed text gives a discarded value, which is not an object. Broken
    // JSON and a valid `[1]` therefore end in the same refusal below.
    json body = json::parse(req.body, nullptr, false);
    // At most the first 200 bytes of the body are echoed in the error, which keeps a huge body out
    // of the answer.
    if (!body.is_object())
        throw ValidationError("body", "payload", "dict_type", "Input should be a JSON object", req.body.substr(0, 200));
    return body;
}

// A member read as text: missing or null as "", a text as it is, anything else as JSON.
std::string _member_text(const json& body, const char* key) {
    // A text is taken without its JSON quotes, while the number 5 becomes "5" and `true` becomes
    // "true".
    auto it = body.find(key);
    if (it == body.end() || it->is_null()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

ordered_json _connected_answer(const services::AccountStatus& status) {
    ordered_json body;
    body["status"] = "connected";
    // Both branches are wrapped in `ordered_json` because the conditional needs one common type;
    // an absent account is written as null.
    body["account"] = status.account ? ordered_json(*status.account) : ordered_json(nullptr);
    body["sync"] = nullptr;
    return body;
}

// Runs `f`, rethrowing database failures (they answer 500) and handing every other
// failure's message to `failed`.
template <class F, class G>
void _unless_failed(F&& f, G&& failed) {
    // Handlers are tried in order, so the database case has to stand before the general one. An
    // exception thrown by `failed` itself is not caught here.
    try {
        f();
    } catch (const db::DbError&) {
        throw;
    } catch (const std::exception& e) {
        failed(std::string(e.what()));
    }
}

}  // namespace

void account_connect(const httplib::Request& req, httplib::Response& res) {
    // Parsed ahead of `db::connect()`, so a refused body costs no connection.
    const json body = _json_body(req);
    // Lowercased so that the provider matches in any spelling; `return_to` is passed on as it
    // came.
    const std::string provider = text::lower(_member_text(body, "provider"));
    const std::string return_to = _member_text(body, "return_to");
    db::Connection conn = db::connect();
    _unless_failed(
        [&] {
            const auto start = services::cloud::begin_auth(conn, provider, return_to);
            ordered_json answer;
            answer["authorization_url"] = start.authorization_url;
            answer["interval"] = start.interval;
            answer["user_code"] = start.user_code;
            answer["expires_in"] = start.expires_in;
            _json(res, 200, answer);
        },
        [&](const std::string& error) { _json(res, 400, {{"error", error}}); });
}

void account_poll(const httplib::Request&, httplib::Response& res) {
    db::Connection conn = db::connect();
    // An account that is already connected is answered straight away, without polling the sign-in
    // again, so repeated polls after success keep getting "connected".
    if (auto status = services::auth_status(conn); status.connected) return _json(res, 200, _connected_answer(status));
    _unless_failed([&] { _json(res, 200, services::cloud_exchange().poll_sign_in(conn)); },
                   [&](const std::string& error) {
                       ordered_json answer;
                       answer["status"] = "error";
                       answer["error"] = error;
                       _json(res, 400, answer);
                   });
}

void account_cancel(const httplib::Request&, httplib::Response& res) {
    db::Connection conn = db::connect();
    services::cloud::cancel_auth(conn);
    _json(res, 200, {{"ok", true}});
}

void account_sync(const httplib::Request&, httplib::Response& res) {
    db::Connection conn = db::connect();
    _unless_failed(
        [&] {
            const auto counts = services::cloud_exchange().run_now(conn);
            // The success redirect is built inside the wrapper too, so a failure while composing
            // it also ends as an error message.
            see_other(res, with_query("/settings", "message",
                                      "Account synced: " + std::to_string(counts.uploaded) + " uploaded, " +
                                          std::to_string(counts.applied) + " changes received."));
        },
        [&](const std::string& error) {
            // The message travels in the URL, so it is cut to a bounded length first.
            see_other(res, with_query("/settings", "error", text::prefix(error, REDIRECT_ERROR_CHARS)));
        });
}

void account_sync_now(const httplib::Request&, httplib::Response& res) {
    db::Connection conn = db::connect();
    // Checked before the exchange starts, so being signed out gets its own 409 and is not mixed up
    // with an exchange that failed (502).
    if (!services::auth_status(conn).connected) {
        ordered_json answer;
        answer["ok"] = false;
        answer["connected"] = false;
        answer["error"] = "Sign in to a Drillwise account before syncing.";
        return _json(res, 409, answer);
    }
    _unless_failed(
        [&] {
            const auto counts = services::cloud_exchange().run_now(conn);
            ordered_json answer;
            answer["ok"] = true;
            answer["connected"] = true;
            const ordered_json figures = counts.to_json();
            // The counts are copied in beside `ok` and `connected`, so the answer stays one flat
            // object; a count of the same name would replace the member set above.
            for (const auto& [key, value] : figures.items()) answer[key] = value;
            _json(res, 200, answer);
        },
        [&](const std::string& error) {
            ordered_json answer;
            answer["ok"] = false;
            answer["error"] = error;
            _json(res, 502, answer);
        });
}

void account_status(const httplib::Request&, httplib::Response& res) {
    db::Connection conn = db::connect();
    const ordered_json status = services::auth_status(conn).to_json();
    // The pill is worked out from the very status being sent, so the two cannot disagree within
    // one answer.
    const SyncStatus pill = account_pill(json(status));
    ordered_json answer = status;
    answer["pill"] = {{"state", pill.state}, {"label", pill.label}};
    _json(res, 200, answer);
}

void account_window_focused(const httplib::Request&, httplib::Response& res) {
    services::cloud_exchange().window_focused();
    _json(res, 200, {{"ok", true}});
}

void account_disconnect(const httplib::Request&, httplib::Response& res) {
    // The connection is opened inside the callback and closes when it returns. There is no
    // `_unless_failed` here: a failure leaves the handler before the redirect, so the signed-out
    // message appears only after the disconnect has returned.
    services::cloud_exchange().while_paused([] {
        db::Connection conn = db::connect();
        services::cloud::disconnect_account(conn);
    });
    see_other(res, with_query("/settings", "message", SIGNED_OUT_MESSAGE));
}

}  // namespace drillwise::web
