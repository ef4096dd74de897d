#include "app/main.h"

#include <httplib.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/config.h"
#include "app/errors.h"
#include "app/services/cloud_queue.h"
#include "app/web/local_action.h"
#include "app/web/practice_sync.h"
#include "app/web/render.h"
#include "app/web/request_guard.h"
#include "app/web/routes.h"

namespace drillwise::web {

namespace {

void _json(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

const char* _reason_phrase(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 413: return "Payload Too Large";
        case 415: return "Unsupported Media Type";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        default: return status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

void _detail(httplib::Response& res, int status, const std::string& detail) {
    nlohmann::ordered_json body;
    body["detail"] = detail.empty() ? std::string(_reason_phrase(status)) : detail;
    _json(res, status, body);
}

httplib::Server::HandlerResponse _guard(const httplib::Request& req, httplib::Response& res) {
    const std::string host = req.get_header_value("Host");
    if (!host_allowed(host)) {
        _detail(res, 403, "Host not allowed");
        return httplib::Server::HandlerResponse::Handled;
    }
    auto header = [&](const char* name) -> std::optional<std::string> {
        if (!req.has_header(name)) return std::nullopt;
        return req.get_header_value(name);
    };
    if (!origin_allowed(req.method, header("Origin"), header("Referer"), host)) {
        _detail(res, 403, "Cross-site request refused");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

void _on_exception(const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    try {
        std::rethrow_exception(ep);
    } catch (const ValidationError& e) {
        _json(res, 422, e.to_json());
    } catch (const HTTPError& e) {
        _detail(res, e.status, e.detail);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
        _detail(res, 500, "Internal Server Error");
    } catch (...) {
        std::fprintf(stderr, "ERROR: %s %s failed\n", req.method.c_str(), req.path.c_str());
        _detail(res, 500, "Internal Server Error");
    }
}

}  // namespace

void build_app(httplib::Server& svr) {
    svr.new_task_queue = [] { return new httplib::ThreadPool(WORKER_THREADS); };
    // The server writes headers and body in separate sends; without this, Nagle's rule
    // holds the body back until the client's delayed ACK, some 40 ms on every page.
    svr.set_tcp_nodelay(true);
    svr.set_pre_routing_handler(_guard);
    svr.set_exception_handler(_on_exception);
    svr.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) _detail(res, res.status, "");
    });
    svr.set_mount_point("/static", config::config().STATIC_DIR.string());

    // The process-wide objects, in their fixed order: the template environment, the
    // cloud-sync lock, the local action token (made now so that a failing random
    // source stops start-up rather than a page).
    template_env();
    services::cloud_sync_lock();
    local_action_token();
    // Then the two practice-site providers, shared by every request.
    init_practice_providers();

    register_routes(svr);
}

}  // namespace drillwise::web
