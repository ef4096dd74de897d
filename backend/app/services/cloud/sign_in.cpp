/*
 * Runs the device sign-in flow against the account service and ends the session again. begin_auth
 * obtains a device code, stores it as "auth_pending" and returns the address where the user
 * approves; poll_auth then trades that code for a token, loads the profile, stores both and runs a
 * first exchange. The "auth_pending" state links the calls: without it a poll reports "idle".
 * Requests are made outside the write transactions, so the database lock is not held while the
 * network is awaited.
 */
#include "app/services/cloud/sign_in.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "app/db.h"
#include "app/services/cloud/constants.h"
#include "app/services/cloud/errors.h"
#include "app/services/cloud/exchange.h"
#include "app/services/cloud/request.h"
#include "app/services/cloud/sync_state.h"
#include "app/services/cloud/token.h"
#include "platform/event_log.h"

namespace drillwise::services::cloud {

namespace {

using nlohmann::json;

// Returns -1 for a character that is no hexadecimal digit, which _form_decode uses to leave a
// stray "%" alone.
int _hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A form-encoded query component read back: "+" as a blank, %XX as its byte (a "%" not
// followed by two hexadecimal digits stays as it is).
std::string _form_decode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && _hex_value(s[i + 1]) >= 0 && _hex_value(s[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the byte of "/". The step of 2 plus the loop's own
            // passes over all three characters.
            out += static_cast<char>(_hex_value(s[i + 1]) * 16 + _hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Standard form encoding: letters, digits and "_.-~" kept, blanks as "+", every other
// byte as %XX.
std::string _form_encode(std::string_view s) {
    std::string out;
    // Read as unsigned, since a negative char would print as more than two digits; the UTF-8 bytes
    // C3 A9 become "%C3%A9".
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
            c == '-' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            // Room for "%", two digits and the terminating zero.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// An integer answer member: 0, null or missing give `fallback`.
int64_t _int_or(const json& obj, const char* key, int64_t fallback) {
    auto it = obj.find(key);
    if (it == obj.end()) return fallback;
    // Types not handled below, such as a boolean or an object, leave 0 and so give the fallback. A
    // text is read up to its first non-digit: "10s" gives 10, "abc" gives the fallback.
    int64_t v = 0;
    if (it->is_number_integer())
        v = it->get<int64_t>();
    else if (it->is_number_float())
        v = static_cast<int64_t>(it->get<double>());
    else if (it->is_string())
        v = std::strtoll(it->get_ref<const std::string&>().c_str(), nullptr, 10);
    return v == 0 ? fallback : v;
}

// Callers rely on this before using operator[] on a const object, which requires the key to exist.
bool _nonempty_text(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it != obj.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// A profile id that names an account: a non-empty text or a number other than 0.
bool _usable_id(const json& id) {
    if (id.is_string()) return !id.get_ref<const std::string&>().empty();
    if (id.is_number_integer()) return id.get<int64_t>() != 0;
    return false;
}

}  // namespace

// Rebuilds the address with the chosen provider. "/device?user_code=AB&provider=x#f" with provider
// "p" becomes "/device?user_code=AB&provider=p#f".
std::string _authorization_url(const std::string& verification_uri_complete, const std::string& provider,
                               const std::string& return_to) {
    const std::string& url = verification_uri_complete;
    // The fragment is split off before the query is sought, so a "?" inside it is not read as the
    // start of a query.
    const size_t hash = url.find('#');
    const std::string fragment = hash == std::string::npos ? "" : url.substr(hash);
    const std::string before_fragment = url.substr(0, hash);
    const size_t question = before_fragment.find('?');
    const std::string base = before_fragment.substr(0, question);
    const std::string query = question == std::string::npos ? "" : before_fragment.substr(question + 1);

    std::vector<std::pair<std::string, std::string>> members;
    // Replaces the value of a known key in place, so a repeated key keeps its first position and
    // its last value.
    auto put = [&](const std::string& key, const std::string& value) {
        auto it = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.first == key; });
        if (it != members.end())
            it->second = value;
        else
            members.emplace_back(key, value);
    };
    size_t start = 0;
    // After the last pair start is one past the query's size and the loop ends. A trailing "&"
    // gives one more, empty pair, which is ignored.
    while (start <= query.size() && !query.empty()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string_view pair(query.data() + start, end - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            // Only the first "=" separates: "a=b=c" gives "a" and "b=c", and a pair without "="
            // gets an empty value.
            put(_form_decode(pair.substr(0, eq)), eq == std::string_view::npos ? "" : _form_decode(pair.substr(eq + 1)));
        }
        start = end + 1;
    }
    // Set after the query was read, so the argument wins over a provider already named in the
    // address.
    put("provider", provider);
    // Any other return address is left out without an error.
    if (return_to == SHELL_RETURN_TO) put("return_to", return_to);

    std::string out = base + "?";
    for (size_t i = 0; i < members.size(); ++i) {
        if (i) out += '&';
        out += _form_encode(members[i].first) + "=" + _form_encode(members[i].second);
    }
    return out + fragment;
}

AuthStart begin_auth(db::Connection& conn, const std::string& provider, const std::string& return_to) {
    // Checked before the request, so an unsupported provider never reaches the service.
    if (std::none_of(AUTH_PROVIDERS.begin(), AUTH_PROVIDERS.end(), [&](const char* p) { return provider == p; }))
        throw CloudSyncError("Unsupported sign-in provider.");
    const json answer =
        _request("POST", "/api/auth/device/code", std::nullopt, json{{"client_id", AUTH_CLIENT_ID}, {"scope", AUTH_SCOPE}});
    if (!_nonempty_text(answer, "device_code") || !_nonempty_text(answer, "user_code") ||
        !_nonempty_text(answer, "verification_uri_complete"))
        throw CloudSyncError("The account service did not return a valid sign-in request.");

    AuthStart start;
    start.authorization_url = _authorization_url(answer["verification_uri_complete"].get<std::string>(), provider, return_to);
    start.interval = _int_or(answer, "interval", 5);
    start.user_code = answer["user_code"].get<std::string>();
    start.expires_in = _int_or(answer, "expires_in", 900);
    // The device code is kept in the stored state for poll_auth and is not put into the returned
    // AuthStart.
    const json pending = {{"device_code", answer["device_code"]},
                          {"user_code", answer["user_code"]},
                          {"interval", start.interval},
                          {"expires_in", start.expires_in},
                          {"provider", provider}};
    // Both changes commit together, so a new sign-in does not stand beside the error of an earlier
    // exchange.
    db::in_write_transaction(conn, [&] {
        set_json_state(conn, "auth_pending", pending);
        delete_state(conn, "last_sync_error");
    });
    return start;
}

// Asks the service once per call; the caller repeats it while the status is "pending". The other
// outcomes are "idle", "error" and "connected", or an exception.
nlohmann::ordered_json poll_auth(db::Connection& conn) {
    nlohmann::ordered_json result;
    const auto pending = get_json_state(conn, "auth_pending");
    if (!pending) {
        result["status"] = "idle";
        return result;
    }
    const auto code = pending->find("device_code");
    const std::string device_code = code != pending->end() && code->is_string() ? code->get<std::string>() : "";

    json answer;
    // Only answers with an error status are caught. When the service cannot be reached the
    // exception passes on and "auth_pending" stays, so a later poll can try again.
    try {
        answer = _request("POST", "/api/auth/device/token", std::nullopt,
                          json{{"grant_type", AUTH_GRANT_TYPE}, {"device_code", device_code}, {"client_id", AUTH_CLIENT_ID}});
    } catch (const CloudSyncHTTPError& e) {
        const auto error = e.payload.find("error");
        // An error that is missing or not a text becomes "", which counts as a refusal below.
        const std::string code_text = error != e.payload.end() && error->is_string() ? error->get<std::string>() : "";
        if (code_text == "authorization_pending" || code_text == "slow_down") {
            result["status"] = "pending";
            // Passed on for the caller to poll less often; the stored interval is not changed.
            result["slow_down"] = code_text == "slow_down";
            return result;
        }
        // A definite refusal (expired, denied, already used): this sign-in is over.
        db::in_write_transaction(conn, [&] { delete_state(conn, "auth_pending"); });
        platform::log_line(std::string("account sign-in ended: ") + e.what());
        result["status"] = "error";
        result["error"] = e.what();
        return result;
    }
    if (!_nonempty_text(answer, "access_token")) {
        platform::log_line("account sign-in ended: no access token in the answer");
        result["status"] = "error";
        result["error"] = "Sign-in completed without an access token.";
        return result;
    }
    const std::string token = answer["access_token"].get<std::string>();

    // Outside the try block: a refusal here is raised, not read as a sign-in state, and neither
    // token nor profile has been stored yet.
    const json profile = _request("GET", "/v1/account", token);
    const auto user = profile.find("user");
    if (user == profile.end() || !user->is_object() || !_usable_id(user->value("id", json())))
        throw CloudSyncError("The account service did not return an account profile.");

    // The old profile must be compared before set_json_state replaces it. With the same account,
    // tracking and unsent events are kept.
    db::in_write_transaction(conn, [&] {
        if (auto previous = get_json_state(conn, "account")) {
            // Nothing of another cloud account's tracking or unsent events carries over.
            if (_account_id_text(previous->value("id", json())) != _account_id_text((*user)["id"])) {
                conn.execute("DELETE FROM cloud_sync_entities");
                conn.execute("DELETE FROM cloud_sync_versions");
                conn.execute("DELETE FROM cloud_sync_outbox");
            }
        }
        // Stored ahead of the profile: if this throws, the profile is not written and the session
        // does not look signed in without a token.
        store_token(token);
        set_json_state(conn, "account", *user);
        delete_state(conn, "auth_pending");
    });
    platform::log_line("account sign-in completed");

    // Runs after the commit, so a failing exchange leaves the account signed in.
    const ExchangeCounts counts = sync_now(conn);
    result["status"] = "connected";
    result["account"] = *user;
    result["sync"] = counts.to_json();
    return result;
}

// Forgets the device code on this side without telling the service; the next poll reports "idle".
void cancel_auth(db::Connection& conn) {
    db::in_write_transaction(conn, [&] { delete_state(conn, "auth_pending"); });
}

// Works from the outside in: the token is read, revoked at the service, then forgotten, and the
// session state is removed last, even when those steps raise a CloudSyncError. The device id,
// tracked entities and outbox are left in place.
void disconnect_account(db::Connection& conn) {
    std::optional<std::string> token;
    try {
        token = stored_token(conn);
    } catch (const CloudSyncError&) {
        // An unreadable store still lets the session end here.
    }
    if (token) {
        try {
            // The empty object is still a payload, so the request carries the body "{}" and a
            // Content-Type.
            _request("POST", "/api/auth/sign-out", token, json::object());
        } catch (const CloudSyncError&) {
            // The service may be unreachable or refuse the token; signing out here goes on.
        }
    }
    try {
        forget_token();
    } catch (const CloudSyncError&) {
        // Without a profile the session counts as signed out; the next sign-in replaces
        // the entry.
    }
    db::in_write_transaction(conn, [&] {
        for (const char* key : {"account", "auth_pending", "last_sync_error", "last_sync_summary"})
            delete_state(conn, key);
    });
}

}  // namespace drillwise::services::cloud
