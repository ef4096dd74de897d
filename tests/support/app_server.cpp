#include "support/app_server.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

#include "app/main.h"
#include "platform/http_server.h"

namespace drillwise::testing {

AppServer::AppServer(platform::HttpServerLimits limits) : server_(std::make_unique<platform::HttpServer>(limits)) {
    web::build_app(*server_);
    port_ = server_->bind_loopback(0);
    if (port_ <= 0) throw std::runtime_error("no free loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // Joined before the error leaves: a constructor that throws with its thread
            // still running ends the whole test binary.
            server_->stop();
            if (thread_.joinable()) thread_.join();
            throw std::runtime_error("server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

AppServer::~AppServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::unique_ptr<httplib::Client> AppServer::client() const {
    auto cli = std::make_unique<httplib::Client>("127.0.0.1", port_);
    cli->set_read_timeout(30, 0);
    cli->set_url_encode(false);  // tests write their paths exactly as a browser sends them
    return cli;
}

}  // namespace drillwise::testing
