/*
 * Runs the device's side of the sign-in: one handler issues a pair of codes, the other answers the
 * polls. Both read their members through _read_members and _text_member, so JSON and form requests
 * take the same path, and each helper has already answered when it reports failure. Codes and
 * tokens are made here but handed to storage as digests, apart from the user code. Whether a poll
 * succeeds is decided entirely by storage, and this code only translates the outcome into an OAuth
 * answer.
 */
#include "account_service/device_auth.h"

#include "account_service/api_json.h"
#include "account_service/clock.h"
#include "account_service/crypto.h"

namespace drillwise::account_service {

namespace {

// Request members come as JSON (what Drillwise sends) or as an HTML form (what RFC 8628
// clients send). Returns false, having answered 400, when the body is neither.
bool _read_members(const httplib::Request& req, httplib::Response& res, nlohmann::json& out) {
    // curl -d labels JSON as a form: the body's first character decides.
    size_t first = req.body.find_first_not_of(" \t\r\n");
    bool looks_json = first != std::string::npos && req.body[first] == '{';
    std::string type = req.get_header_value("Content-Type");
    if (!looks_json && type.rfind("application/x-www-form-urlencoded", 0) == 0) {
        out = nlohmann::json::object();
        // Form values are texts, so they pass the type check in _text_member. When a name is
        // repeated, the last value stays.
        for (const auto& [k, v] : req.params) out[k] = v;
        return true;
    }
    // A blank body counts as an object without members, so the caller reports which member is
    // missing instead of a JSON syntax error.
    if (first == std::string::npos) {
        out = nlohmann::json::object();
        return true;
    }
    auto body = read_json_object(req, res);
    if (!body) return false;
    out = std::move(*body);
    return true;
}

// The text member `name`, or nullopt (having answered 400) when it is missing or of
// another type.
std::optional<std::string> _text_member(const nlohmann::json& body, const char* name, httplib::Response& res) {
    // find leaves the object unchanged and lets a missing member and a wrong type share one
    // answer.
    auto it = body.find(name);
    if (it == body.end() || !it->is_string()) {
        send_error(res, 400, "invalid_request", std::string("`") + name + "` must be a text.");
        return std::nullopt;
    }
    return it->get<std::string>();
}

bool _check_client(const std::string& client_id, httplib::Response& res) {
    if (client_id == AUTH_CLIENT_ID) return true;
    send_error(res, 401, "invalid_client", "Unknown client_id.");
    return false;
}

void _device_code(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    nlohmann::json body;
    if (!_read_members(req, res, body)) return;
    auto client_id = _text_member(body, "client_id", res);
    // The order matters: client_id is dereferenced only once it is known to hold a value.
    if (!client_id || !_check_client(*client_id, res)) return;
    // A missing scope is fine. contains comes first because operator[] would add a null member to
    // the object.
    if (body.contains("scope") && !body["scope"].is_string())
        return send_error(res, 400, "invalid_request", "`scope` must be a text.");

    std::string device_code = random_token();
    DeviceCode code;
    // Only the digest is stored. The device code itself exists in this answer alone, so it cannot
    // be sent again later.
    code.device_code_hash = sha256_hex(device_code);
    code.client_id = *client_id;
    code.created_ms = now_ms();
    // The setting is in seconds and stored times are in milliseconds: 900 becomes 900000.
    code.expires_ms = code.created_ms + int64_t(ctx.settings.device_code_ttl_s) * 1000;
    code.interval_s = ctx.settings.poll_interval_s;
    // A fresh user code rarely meets one in use; a few tries are plenty.
    for (int attempt = 0;; ++attempt) {
        code.user_code = new_user_code();
        try {
            ctx.storage->insert_device_code(code);
            break;
        } catch (const DuplicateKey&) {
            // Attempts count from 0, so the fifth collision in a row is passed on to the caller.
            // Only the user code is renewed between tries; the device code and its times stay.
            if (attempt == 4) throw;
        }
    }
    // The dash is for people only; storage was given the code without it.
    std::string shown = format_user_code(code.user_code);
    std::string verification_uri = ctx.settings.public_url + "/device";
    send_json(res, 200,
              {{"device_code", device_code},
               {"user_code", shown},
               {"verification_uri", verification_uri},
               {"verification_uri_complete", verification_uri + "?user_code=" + shown},
               {"interval", ctx.settings.poll_interval_s},
               {"expires_in", ctx.settings.device_code_ttl_s}});
}

void _device_token(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    nlohmann::json body;
    if (!_read_members(req, res, body)) return;
    auto grant_type = _text_member(body, "grant_type", res);
    if (!grant_type) return;
    if (*grant_type != DEVICE_GRANT_TYPE)
        return send_error(res, 400, "unsupported_grant_type", "Only the device code grant is supported.");
    auto device_code = _text_member(body, "device_code", res);
    if (!device_code) return;
    auto client_id = _text_member(body, "client_id", res);
    if (!client_id || !_check_client(*client_id, res)) return;

    // The token is made before the outcome is known, because storage must record its digest as it
    // redeems the code. With any outcome but issued, the token is dropped and never leaves this
    // function.
    std::string token = random_token();
    // Each outcome has its own answer. authorization_pending and slow_down tell the device to keep
    // polling, while the other errors end this sign-in.
    switch (ctx.storage->redeem_device_code(sha256_hex(*device_code), *client_id, sha256_hex(token), now_ms())) {
        case RedeemOutcome::issued:
            return send_json(res, 200, {{"access_token", token}, {"token_type", "Bearer"}});
        case RedeemOutcome::pending:
            return send_error(res, 400, "authorization_pending", "The sign-in has not been approved yet.");
        case RedeemOutcome::slow_down:
            return send_error(res, 400, "slow_down",
                              "Polled too soon: wait " + std::to_string(ctx.settings.poll_interval_s) +
                                  " seconds between polls.");
        case RedeemOutcome::expired:
            return send_error(res, 400, "expired_token", "The sign-in code expired. Start the sign-in again.");
        case RedeemOutcome::denied:
            return send_error(res, 400, "access_denied", "The sign-in was denied.");
        case RedeemOutcome::consumed:
            return send_error(res, 400, "invalid_grant", "This sign-in code was already used.");
        // Leaves the switch for the answer below it, which shares the invalid_grant code with a
        // used code but has its own description.
        case RedeemOutcome::unknown:
            break;
    }
    send_error(res, 400, "invalid_grant", "Unknown device code.");
}

}  // namespace

void add_device_auth_routes(Routes& routes, ServiceContext& ctx) {
    // The handlers capture ctx by reference and use it on each request.
    routes.post("/api/auth/device/code",
                [&ctx](const httplib::Request& req, httplib::Response& res) { _device_code(ctx, req, res); });
    routes.post("/api/auth/device/token",
                [&ctx](const httplib::Request& req, httplib::Response& res) { _device_token(ctx, req, res); });
}

}  // namespace drillwise::account_service
