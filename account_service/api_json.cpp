/*
 * Turns request bodies and Authorization headers into checked values, and results or failures into
 * JSON answers. Both kinds of answer leave through send_json, so they share one set of headers and
 * one encoding. The functions that return an optional have already written the error answer when
 * it is empty, so a caller must simply return.
 */
#include "account_service/api_json.h"

#include "account_service/crypto.h"

namespace drillwise::account_service {

void send_json(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(-1, ' ', true), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& error, const std::string& description) {
    send_json(res, status, {{"error", error}, {"error_description", description}});
}

// One pass without parsing: {"a":[1,"]"]} gives 2, because the bracket inside the string is not
// counted.
int json_nesting_depth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // Skips the escaped character, so \" does not end the string.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> read_json_object(const httplib::Request& req, httplib::Response& res) {
    // Measured before parsing, so a body that is too deep never becomes a JSON value.
    if (json_nesting_depth(req.body) > MAX_JSON_DEPTH) {
        send_error(res, 400, "invalid_request", "The request body nests too deeply.");
        return std::nullopt;
    }
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception. An empty body ends up there too.
    nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
    if (body.is_discarded()) {
        send_error(res, 400, "invalid_request", "The request body is not valid JSON.");
        return std::nullopt;
    }
    if (!body.is_object()) {
        send_error(res, 400, "invalid_request", "The request body must be a JSON object.");
        return std::nullopt;
    }
    return body;
}

std::string bearer_token(const httplib::Request& req) {
    std::string header = req.get_header_value("Authorization");
    // The scheme name is case-insensitive.
    if (header.size() <= 7 || strncasecmp(header.c_str(), "Bearer ", 7) != 0) return "";
    std::string token = header.substr(7);
    while (!token.empty() && token.front() == ' ') token.erase(0, 1);
    while (!token.empty() && token.back() == ' ') token.pop_back();
    return token;
}

std::optional<User> authenticate(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    std::string token = bearer_token(req);
    std::optional<User> user;
    // Without a token the lookup is skipped and user stays empty, which leads to the same 401 with
    // a different description.
    if (!token.empty()) user = ctx.storage->user_for_token(sha256_hex(token));
    if (!user) {
        res.set_header("WWW-Authenticate", "Bearer error=\"invalid_token\"");
        send_error(res, 401, "invalid_token",
                   token.empty() ? "Sign in first: this call needs a bearer token."
                                 : "The bearer token is unknown or was revoked.");
    }
    return user;
}

}  // namespace drillwise::account_service
