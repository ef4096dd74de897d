// Reading requests and writing answers of the JSON API: bodies parsed as JSON objects
// (with a nesting limit), errors as `error` plus `error_description` (the OAuth form the
// clients read), and bearer-token authentication.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "account_service/service_context.h"

namespace drillwise::account_service {

// Request bodies over this size are refused with 413 before they are read.
constexpr size_t MAX_REQUEST_BYTES = 2 * 1024 * 1024;
// Deeper JSON is refused: nothing the clients send nests past a few levels, and deep
// nesting costs stack in every reader and writer.
constexpr int MAX_JSON_DEPTH = 64;

// Answers `status` with `body` as JSON (ASCII only) and Cache-Control: no-store.
void send_json(httplib::Response& res, int status, const nlohmann::json& body);
// Answers `status` with {"error": error, "error_description": description}.
void send_error(httplib::Response& res, int status, const std::string& error, const std::string& description);

// The deepest nesting of arrays and objects in `text` (strings skipped); the text need
// not be valid JSON.
int json_nesting_depth(std::string_view text);

// The request body as a JSON object. Otherwise answers 400 `invalid_request` (not JSON,
// too deep, not an object) and returns nullopt.
std::optional<nlohmann::json> read_json_object(const httplib::Request& req, httplib::Response& res);

// The user who holds the request's "Authorization: Bearer" token. Otherwise answers 401
// `invalid_token` (with WWW-Authenticate) and returns nullopt. Raises StorageError.
std::optional<User> authenticate(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res);

// The bearer token of the request, or "" when there is none.
std::string bearer_token(const httplib::Request& req);

}  // namespace drillwise::account_service
