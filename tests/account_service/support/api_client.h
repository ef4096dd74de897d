// A client of the account service's HTTP API for tests and benchmarks, speaking it the
// way the Drillwise backend does (JSON bodies, bearer tokens), plus the whole device
// sign-in of a new device in one call.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <string>

namespace drillwise::account_service::testing {

struct ApiAnswer {
    int status = 0;       // 0 when the service could not be reached
    nlohmann::json body;  // the parsed body, or null when it is not JSON
    std::string text;     // the raw body, or what went wrong when status is 0
};

class ApiClient {
  public:
    explicit ApiClient(int port);

    ApiAnswer post(const std::string& path, const nlohmann::json& body, const std::string& token = "");
    ApiAnswer post_text(const std::string& path, const std::string& body, const std::string& token = "",
                        const std::string& content_type = "application/json");
    ApiAnswer get(const std::string& path, const std::string& token = "");

    // Starts a device sign-in: the answer of POST /api/auth/device/code.
    ApiAnswer device_code();
    // One poll with `device_code`.
    ApiAnswer poll(const std::string& device_code);
    // Pushes `events` (each with at least event_id and payload) as device `device_id`.
    ApiAnswer push(const std::string& token, const nlohmann::json& events, const std::string& device_id = "dev");
    // One pull page.
    ApiAnswer pull(const std::string& token, int64_t after, int limit = 200);

  private:
    httplib::Client cli_;
};

// A new bearer token for the password user `user` of the service at `port` on
// `db_url`: device code, approve-device on the console, one poll. Raises
// std::runtime_error naming the step that failed.
std::string sign_in(int port, const std::string& db_url, const std::string& user);

// Creates password user `name`; returns its one-time password. Raises std::runtime_error.
std::string add_user(const std::string& db_url, const std::string& name);

// An event in upload form with `event_id` and a payload padded to about `bytes` bytes.
nlohmann::json make_event(const std::string& event_id, size_t bytes = 0);

}  // namespace drillwise::account_service::testing
