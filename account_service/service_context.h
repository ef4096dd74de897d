// What every request handler of the account service shares: the settings it runs with,
// the storage, and the in-memory rate limits. One ServiceContext lives for the whole
// `serve` run and outlives the HTTP server.
#pragma once

#include <memory>
#include <string>

#include "account_service/rate_limit.h"
#include "account_service/storage.h"

namespace drillwise::account_service {

// GitHub sign-in; used only when both the client id and the secret are set. The three
// endpoints are settings so that a test can stand up a GitHub of its own.
struct GithubSettings {
    std::string client_id;
    std::string client_secret;
    std::string authorize_url = "https://github.com/login/oauth/authorize";
    std::string token_url = "https://github.com/login/oauth/access_token";
    std::string user_url = "https://api.github.com/user";

    bool enabled() const { return !client_id.empty() && !client_secret.empty(); }
};

struct ServeSettings {
    std::string db_url;
    std::string listen_host = "127.0.0.1";
    int listen_port = 8390;
    std::string public_url;  // no trailing slash; "http://<listen>" when not given
    GithubSettings github;
    int threads = 64;              // HTTP worker threads
    int device_code_ttl_s = 900;   // life of a device code
    int poll_interval_s = 5;       // the interval the token endpoint asks clients to keep
};

struct ServiceContext {
    ServeSettings settings;
    std::unique_ptr<Storage> storage;
    // Wrong user codes typed or posted, per client address.
    RateLimiter code_attempts{20, 10 * 60 * 1000};
    PasswordAttempts password_attempts;
};

}  // namespace drillwise::account_service
