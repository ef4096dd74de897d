// A tiny stand-in for the account service, served from the test process on a loopback
// port: each test scripts the answers it needs and reads back what was asked. Used for
// the error mappings and checks that the real service never produces.
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"

namespace drillwise::testing {

class FakeAccountService {
  public:
    struct Seen {
        std::string method, target, body;
        httplib::Headers headers;
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Starts serving; every path answers 404 until a handler is set. Points the process
    // configuration's ACCOUNT_API_URL at it (restored by the TempDataDir around it).
    FakeAccountService() {
        auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
            Handler h;
            {
                // Recorded before the answer goes out (a logger runs after it is sent, so
                // a client could read the answer before the request shows here).
                std::lock_guard lock(mutex_);
                seen_.push_back({req.method, req.target, req.body, req.headers});
                auto it = handlers_.find(req.method + " " + req.path);
                if (it != handlers_.end()) h = it->second;
            }
            if (h)
                h(req, res);
            else
                answer(res, 404, R"({"error":"not_found"})");
        };
        server_.Get(".*", dispatch);
        server_.Post(".*", dispatch);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        config::Config c = config::config();
        c.ACCOUNT_API_URL = url();
        config::set_config_for_tests(c);
    }
    ~FakeAccountService() { stop(); }

    // Stops answering: the address then refuses connections.
    void stop() {
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Sets (or replaces) the handler of GET or POST `path` (without query).
    void get(const std::string& path, Handler h) { _set("GET " + path, std::move(h)); }
    void post(const std::string& path, Handler h) { _set("POST " + path, std::move(h)); }
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::vector<Seen> seen_at(const std::string& path_prefix) {
        std::vector<Seen> out;
        for (auto& s : seen())
            if (s.target.rfind(path_prefix, 0) == 0) out.push_back(s);
        return out;
    }

    static void answer(httplib::Response& res, int status, const std::string& body,
                       const char* type = "application/json") {
        res.status = status;
        res.set_content(body, type);
    }

  private:
    void _set(const std::string& key, Handler h) {
        std::lock_guard lock(mutex_);
        handlers_[key] = std::move(h);
    }

    httplib::Server server_;
    std::map<std::string, Handler> handlers_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

}  // namespace drillwise::testing
