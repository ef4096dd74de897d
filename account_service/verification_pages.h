// The pages where a user approves a device sign-in in a browser:
//   GET  /device?user_code=CODE[&provider=github][&return_to=...]  the form;
//   POST /device                       user name and password, then approve or deny;
//   POST /device/github                start a GitHub sign-in for the code;
//   GET  /device/github/callback       GitHub sends the browser back here.
// After an approval the page sends the browser to `return_to` when it is exactly
// "drillwise://account/connected" (that brings the desktop app to the front), and
// otherwise says the window can be closed.
//
// Forms carry a CSRF token that must match the page's cookie; wrong user codes and
// wrong passwords are rate-limited per client address (and passwords per user name).
#pragma once

#include <httplib.h>

#include "account_service/routes.h"
#include "account_service/service_context.h"

namespace drillwise::account_service {

inline constexpr const char* APP_RETURN_ADDRESS = "drillwise://account/connected";

// Registers the routes; `ctx` must outlive the server.
void add_verification_routes(Routes& routes, ServiceContext& ctx);

}  // namespace drillwise::account_service
