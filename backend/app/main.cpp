#include "app/main.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "app/config.h"
#include "app/errors.h"
#include "app/services/cloud_exchange.h"
#include "app/web/compression.h"
#include "app/web/local_action.h"
#include "app/web/practice_sync.h"
#include "app/web/render.h"
#include "app/web/request_guard.h"
#include "app/web/routes.h"
#include "platform/event_log.h"
#include "platform/http_server.h"
#include "platform/sqlite.h"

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

// A refusal or failure: a small page with the navigation for a browser, else the JSON
// object {"detail": ...}; the reason phrase when there is no detail.
void _detail(const httplib::Request& req, httplib::Response& res, int status, const std::string& detail) {
    const std::string text = detail.empty() ? std::string(_reason_phrase(status)) : detail;
    if (wants_html(req)) {
        try {
            res.status = status;
            res.set_content(error_page_html(req, status, _reason_phrase(status), text), "text/html; charset=utf-8");
            return;
        } catch (const std::exception&) {
            // The templates themselves failed; the JSON form below still says what happened.
        }
    }
    nlohmann::ordered_json body;
    body["detail"] = text;
    _json(res, status, body);
}

httplib::Server::HandlerResponse _before_routing(const httplib::Request& req, httplib::Response& res) {
    stash_accept_encoding(req);
    const std::string host = req.get_header_value("Host");
    if (!host_allowed(host)) {
        _detail(req, res, 403, "Host not allowed");
        return httplib::Server::HandlerResponse::Handled;
    }
    auto header = [&](const char* name) -> std::optional<std::string> {
        if (!req.has_header(name)) return std::nullopt;
        return req.get_header_value(name);
    };
    if (!origin_allowed(req.method, header("Origin"), header("Referer"), host)) {
        _detail(req, res, 403, "Cross-site request refused");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

// Every answer, pages, files and errors alike: no other origin may frame it (a
// transparent frame turned one click into a rating), no type sniffing, and a content
// policy that keeps scripts, styles, images and form posts on this origin.
void _after_routing(const httplib::Request& req, httplib::Response& res) {
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy", CONTENT_SECURITY_POLICY);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "same-origin");
    compress_response(req, res);
}

// The log line of a failed request: its method and path (never its query, which may
// carry what a form sent), the status and the cause.
std::string _failure(const httplib::Request& req, int status, std::string_view cause) {
    return "request failed: " + req.method + " " + req.path + " -> " + std::to_string(status) + ": " +
           std::string(cause);
}

void _on_exception(const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    try {
        std::rethrow_exception(ep);
    } catch (const ValidationError& e) {
        if (wants_html(req))
            _detail(req, res, 422, e.name + ": " + e.msg);
        else
            _json(res, 422, e.to_json());
    } catch (const HTTPError& e) {
        if (e.status >= 500) platform::log_line(_failure(req, e.status, e.detail));
        _detail(req, res, e.status, e.detail);
    } catch (const std::exception& e) {
        platform::log_line(_failure(req, 500, e.what()));
        _detail(req, res, 500, "Something went wrong on this page. Nothing of the failed action was saved.");
    } catch (...) {
        platform::log_line(_failure(req, 500, "an exception of no known kind"));
        _detail(req, res, 500, "Something went wrong on this page. Nothing of the failed action was saved.");
    }
}

}  // namespace

void build_app(platform::HttpServer& svr) {
    // The server writes headers and body in separate sends; without this, Nagle's rule
    // holds the body back until the client's delayed ACK, some 40 ms on every page.
    svr.set_tcp_nodelay(true);
    svr.set_pre_routing_handler(_before_routing);
    svr.set_post_routing_handler(_after_routing);
    svr.set_exception_handler(_on_exception);
    svr.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (res.status >= 500 && res.body.empty()) platform::log_line(_failure(req, res.status, "no detail given"));
        if (res.body.empty()) _detail(req, res, res.status, "");
    });

    // The process-wide objects, in their fixed order: the template environment, the
    // account exchange, the local action token (made now so that a failing random
    // source stops start-up rather than a page).
    template_env();
    services::cloud_exchange();
    local_action_token();
    // Then the two practice-site providers, shared by every request.
    init_practice_providers();

    // A worker idle after a burst closes its database connection (its page cache and
    // statements are a few MB); the one the next request goes to keeps its own warm.
    svr.on_worker_quiet([](bool warm) {
        if (!warm) db::Connection::close_kept_here();
    });

    register_routes(svr);
}

void start_background_work() { services::cloud_exchange().start(); }

void stop_background_work() { services::cloud_exchange().stop(); }

}  // namespace drillwise::web
