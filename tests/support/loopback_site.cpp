#include "support/loopback_site.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <utility>

namespace drillwise::testing {

LoopbackSite::LoopbackSite(std::function<void(httplib::Server&)> setup) : setup_(std::move(setup)) { _start(0); }

LoopbackSite::~LoopbackSite() { _stop(); }

void LoopbackSite::_start(int port) {
    server_ = std::make_unique<httplib::Server>();
    server_->new_task_queue = [] { return new httplib::ThreadPool(8); };
    // One request per connection: an idle kept-alive connection would still be served
    // after go_down, and would hold a stop up until it timed out.
    server_->set_keep_alive_max_count(1);
    setup_(*server_);
    port_ = port > 0 ? (server_->bind_to_port("127.0.0.1", port) ? port : -1) : server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("no free loopback port");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // Joined before the error leaves: a constructor that throws with its thread
            // still running ends the whole test binary.
            _stop();
            throw std::runtime_error("fixture site did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void LoopbackSite::_stop() {
    if (!server_) return;
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

void LoopbackSite::go_down() { _stop(); }

void LoopbackSite::come_back() {
    if (!server_) _start(port_);
}

std::string LoopbackSite::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace drillwise::testing
