#include "account_service/server.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include "account_service/account_routes.h"
#include "account_service/api_json.h"
#include "account_service/clock.h"
#include "account_service/device_auth.h"
#include "account_service/http_server.h"
#include "account_service/sync_pull.h"
#include "account_service/sync_push.h"
#include "account_service/verification_pages.h"

namespace drillwise::account_service {

namespace {

// When the request on this worker thread started; each request runs start to end on
// one worker thread, so the logger finds its own start here.
thread_local std::chrono::steady_clock::time_point request_started;

// The path with control characters replaced, so that a crafted path cannot forge log
// lines. The query is not part of it (that is where codes travel).
std::string _loggable_path(const std::string& path) {
    std::string out = path.substr(0, 200);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

void _health(ServiceContext& ctx, httplib::Response& res) {
    try {
        ctx.storage->ping();
        send_json(res, 200, {{"ok", true}});
    } catch (const StorageError&) {
        send_json(res, 503, {{"ok", false}, {"error", "database_unavailable"}});
    }
}

}  // namespace

void build_server(HttpServer& server, ServiceContext& ctx) {
    server.set_payload_max_length(MAX_REQUEST_BYTES);
    // Headers and body go out in separate writes: without NODELAY every answer on a
    // kept-alive connection would wait for the delayed ACK of the first (40 ms).
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000);
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
    int threads = ctx.settings.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };

    // A declared body over the limit is refused before any of it is read (the library
    // would read all of it, however large, and then keep the connection): at once when
    // the client waits for a 100 Continue, else before routing.
    auto refuse_large = [](const httplib::Request& req, httplib::Response& res) {
        request_started = std::chrono::steady_clock::now();
        if (req.get_header_value<uint64_t>("Content-Length") <= MAX_REQUEST_BYTES) return false;
        res.status = 413;
        close_after_answer(res);
        return true;
    };
    server.set_expect_100_continue_handler([refuse_large](const httplib::Request& req, httplib::Response& res) {
        return refuse_large(req, res) ? 413 : 100;
    });
    auto routes = std::make_shared<Routes>(server, MAX_REQUEST_BYTES);
    server.set_pre_routing_handler([routes, refuse_large](const httplib::Request& req, httplib::Response& res) {
        if (refuse_large(req, res)) return httplib::Server::HandlerResponse::Handled;
        if (req.method != "POST" || req.has_header("Content-Length") || req.has_header("Transfer-Encoding"))
            return httplib::Server::HandlerResponse::Unhandled;
        if (auto handler = routes->post_handler(req.path)) {
            (*handler)(req, res);
        } else {
            send_error(res, 411, "invalid_request", "A POST needs a Content-Length.");
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - request_started).count();
        char line[400];
        std::snprintf(line, sizeof line, "%s %s %s %d %.1fms\n", iso_utc(now_ms()).c_str(), req.method.c_str(),
                      _loggable_path(req.path).c_str(), res.status, ms);
        std::cerr << line << std::flush;
    });
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        switch (res.status) {
            case 413:
                send_error(res, 413, "payload_too_large", "The request body is larger than 2 MiB.");
                break;
            case 404:
                send_error(res, 404, "not_found", "No such endpoint.");
                break;
            case 405:
                send_error(res, 405, "method_not_allowed", "This endpoint does not take this method.");
                break;
            default:
                send_error(res, res.status, "invalid_request", "The request could not be read.");
        }
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown exception";
        bool storage = false;
        try {
            std::rethrow_exception(ep);
        } catch (const StorageError& e) {
            what = e.what();
            storage = true;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        for (char& c : what)
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        std::cerr << iso_utc(now_ms()) << " error in " << req.method << " " << _loggable_path(req.path) << ": "
                  << what << "\n";
        if (storage)
            send_error(res, 503, "temporarily_unavailable", "The database is not available; try again shortly.");
        else
            send_error(res, 500, "server_error", "The service failed to answer; try again.");
    });

    routes->get("/healthz", [&ctx](const httplib::Request&, httplib::Response& res) { _health(ctx, res); });
    add_device_auth_routes(*routes, ctx);
    add_account_routes(*routes, ctx);
    add_push_route(*routes, ctx);
    add_pull_route(*routes, ctx);
    add_verification_routes(*routes, ctx);
}

int serve(ServeSettings settings) {
    // Block the stop signals in every thread (the workers inherit the mask); one thread
    // waits for them and stops the server.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    ServiceContext ctx;
    ctx.settings = std::move(settings);
    try {
        ctx.storage = open_storage(ctx.settings.db_url);
    } catch (const std::exception& e) {
        std::cerr << "drillwise-account-service: " << e.what() << "\n";
        return 1;
    }
    HttpServer server;
    // Before binding: socket options (TCP_NODELAY) are set on the listening socket.
    build_server(server, ctx);
    int port = ctx.settings.listen_port;
    if (port == 0) {
        port = server.bind_to_any_port(ctx.settings.listen_host);
        if (port <= 0) port = -1;
    } else if (!server.bind_to_port(ctx.settings.listen_host, port)) {
        port = -1;
    }
    if (port < 0 || !server.deepen_accept_queue()) {
        std::cerr << "drillwise-account-service: cannot listen on " << ctx.settings.listen_host << ":"
                  << ctx.settings.listen_port << "\n";
        return 1;
    }
    if (ctx.settings.public_url.empty()) {
        ctx.settings.public_url = "http://" + ctx.settings.listen_host + ":" + std::to_string(port);
        if (ctx.settings.listen_host == "0.0.0.0" || ctx.settings.listen_host == "::")
            std::cerr << "drillwise-account-service: warning: devices are sent to " << ctx.settings.public_url
                      << "; give --public-url with the address they reach this service at\n";
    }

    std::atomic<bool> serving{true};
    std::atomic<bool> signalled{false};
    std::thread stopper([&] {
        const timespec tick{0, 200 * 1000 * 1000};
        while (serving) {
            if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) {
                signalled = true;
                server.stop();
                return;
            }
        }
    });
    std::cout << "drillwise-account-service listening on http://" << ctx.settings.listen_host << ":" << port
              << " (public address " << ctx.settings.public_url << ")" << std::endl;
    // Returns once stop() ran and the workers finished the requests in flight.
    server.listen_after_bind();
    serving = false;
    stopper.join();
    if (!signalled) {
        std::cerr << "drillwise-account-service: the server stopped accepting connections\n";
        return 1;
    }
    std::cerr << iso_utc(now_ms()) << " stopped\n";
    return 0;
}

}  // namespace drillwise::account_service
