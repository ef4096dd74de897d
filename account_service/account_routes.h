// The signed-in account: GET /v1/account answers the token holder's profile as
// {"user": {"id", "name", "provider"}}; POST /api/auth/sign-out revokes the token.
#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "account_service/routes.h"
#include "account_service/service_context.h"

namespace drillwise::account_service {

// The public profile of `user` as the API shows it.
nlohmann::json user_profile(const User& user);

// Registers the two routes; `ctx` must outlive the server.
void add_account_routes(Routes& routes, ServiceContext& ctx);

}  // namespace drillwise::account_service
