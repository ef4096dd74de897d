#include "support/loopback_site.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace drillwise::testing {

LoopbackSite::LoopbackSite(const std::function<void(httplib::Server&)>& setup)
    : server_(std::make_unique<httplib::Server>()) {
    server_->new_task_queue = [] { return new httplib::ThreadPool(8); };
    setup(*server_);
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no free loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("fixture site did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

LoopbackSite::~LoopbackSite() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackSite::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace drillwise::testing
