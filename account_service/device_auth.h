// Device sign-in (OAuth 2.0 Device Authorization Grant, RFC 8628):
//   POST /api/auth/device/code   a device asks for a device code and a user code;
//   POST /api/auth/device/token  it polls with the device code until the user approved
//                                or denied it at the verification page, or it expired.
// An approved device code yields one bearer token, once.
#pragma once

#include <httplib.h>

#include "account_service/routes.h"
#include "account_service/service_context.h"

namespace drillwise::account_service {

// The client id every Drillwise installation sends.
inline constexpr const char* AUTH_CLIENT_ID = "drillwise-app";
inline constexpr const char* DEVICE_GRANT_TYPE = "urn:ietf:params:oauth:grant-type:device_code";

// Registers the two routes; `ctx` must outlive the server.
void add_device_auth_routes(Routes& routes, ServiceContext& ctx);

}  // namespace drillwise::account_service
