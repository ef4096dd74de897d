/*
 * Makes one HTTP exchange with the account service and reduces its outcome to a JSON object or an
 * exception. The configured base address is split and checked on every call, before a token is
 * attached or a connection opened. A success must hold an object, while an error body is brought
 * into object form whatever it holds, so callers can look up "error" in either case.
 */
#include "app/services/cloud/request.h"

#include "app/config.h"
#include "app/services/cloud/canonical.h"
#include "app/services/cloud/errors.h"
#include "app/unicode_text.h"
#include "platform/http_client.h"

namespace drillwise::services::cloud {

namespace {

// Holds just what _check_base_url judges; a port or path is not kept.
struct _UrlParts {
    std::string scheme;  // lower case
    std::string host;    // lower case, without brackets, user info or port
};

// The scheme and host of `url` ("scheme://[user@]host[:port][/...]"); empty parts when
// it has none.
_UrlParts _split_url(const std::string& url) {
    _UrlParts parts;
    const size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return parts;
    parts.scheme = text::ascii_lower(url.substr(0, colon));
    std::string authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // The last "@" ends the user info, so a host name written before it does not count as the
    // host.
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        // Colons belong to a bracketed IPv6 address, so it is cut at the bracket: "[::1]:80" gives
        // "::1". Without a closing bracket the host is empty and the address counts as invalid.
        parts.host = close == std::string::npos ? "" : authority.substr(1, close - 1);
    } else {
        parts.host = authority.substr(0, authority.find(':'));
    }
    parts.host = text::ascii_lower(parts.host);
    return parts;
}

nlohmann::json _error_object(long status, const std::string& body) {
    const std::string fallback = "Account service returned HTTP " + std::to_string(status) + ".";
    // Checked first because dump() below throws on text that is not UTF-8.
    if (!text::is_valid_utf8(body)) return {{"error", fallback}};
    nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) return {{"error", fallback}};
    if (parsed.is_object()) return parsed;
    return {{"error", parsed.is_string() ? parsed.get<std::string>() : parsed.dump()}};
}

}  // namespace

void _check_base_url(const std::string& base_url) {
    const _UrlParts parts = _split_url(base_url);
    if ((parts.scheme != "https" && parts.scheme != "http") || parts.host.empty())
        throw CloudSyncError("DRILLWISE_ACCOUNT_API_URL is invalid.");
    if (parts.scheme != "https" && parts.host != "127.0.0.1" && parts.host != "localhost")
        throw CloudSyncError("Drillwise account sync requires HTTPS.");
}

nlohmann::json _request(const std::string& method, const std::string& path, const std::optional<std::string>& token,
                        const std::optional<nlohmann::json>& payload, std::chrono::seconds timeout) {
    const std::string base = config::config().ACCOUNT_API_URL;
    _check_base_url(base);

    platform::HttpRequest request;
    request.method = method;
    request.url = base + path;
    request.timeout = timeout;
    request.max_body_bytes = RESPONSE_MAX_BYTES;
    // An oversized body is cut instead of failing the call, so an error answer still yields its
    // status; a cut success is refused below.
    request.cut_body = true;
    request.follow_redirects = false;
    request.headers = {{"Accept", "application/json"}, {"User-Agent", USER_AGENT}};
    if (payload) {
        request.body = _json(*payload);
        request.headers.emplace_back("Content-Type", "application/json");
    }
    if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);

    platform::HttpResponse response;
    try {
        response = platform::http_request(request);
    } catch (const platform::HttpError& e) {
        throw CloudSyncError("Could not reach the Drillwise account service: " + e.reason);
    }

    if (response.status >= 200 && response.status < 300) {
        // Starts as null and is discarded on a parse error; neither is an object, so one test
        // covers cut, badly encoded and malformed bodies.
        nlohmann::json parsed;
        if (!response.body_cut && text::is_valid_utf8(response.body))
            parsed = nlohmann::json::parse(response.body, nullptr, false);
        if (!parsed.is_object()) throw CloudSyncError("The Drillwise account service returned an invalid response.");
        return parsed;
    }
    std::string error_body = std::move(response.body);
    // A cut through the JSON makes it unparsable, and the error then falls back to the text naming
    // the status.
    if (error_body.size() > ERROR_BODY_MAX_BYTES) error_body.resize(ERROR_BODY_MAX_BYTES);
    throw CloudSyncHTTPError(static_cast<int>(response.status), _error_object(response.status, error_body));
}

std::string _platform_name() {
    // Asked first, since __APPLE__ is also defined when building for an iPad.
    if (config::config().IS_IPAD) return "ipad";
#if defined(__APPLE__)
    return "macos";
#else
    return "web";
#endif
}

}  // namespace drillwise::services::cloud
