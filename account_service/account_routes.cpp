/*
 * Answers the signed-in user's profile and signs a token out. Both handlers go through
 * authenticate first, which has already sent the 401 when it returns no user.
 */
#include "account_service/account_routes.h"

#include "account_service/api_json.h"
#include "account_service/crypto.h"

namespace drillwise::account_service {

nlohmann::json user_profile(const User& user) {
    return {{"id", user.id}, {"name", user.name}, {"provider", user.provider}};
}

void add_account_routes(Routes& routes, ServiceContext& ctx) {
    routes.get("/v1/account", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req, res);
        if (user) send_json(res, 200, {{"user", user_profile(*user)}});
    });
    routes.post("/api/auth/sign-out", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto user = authenticate(ctx, req, res);
        if (!user) return;
        // Storage knows tokens by digest, so the same hash authenticate looked up is the one
        // revoked.
        ctx.storage->revoke_token(sha256_hex(bearer_token(req)));
        send_json(res, 200, {{"signed_out", true}});
    });
}

}  // namespace drillwise::account_service
