// A small HTTP server on a free loopback port, run on a thread of the test process: the
// base of the fixture sites that stand in for the practice sites and GitHub in tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace drillwise::testing {

class LoopbackSite {
  public:
    // Lets `setup` register the routes, then listens; returns once it answers.
    explicit LoopbackSite(std::function<void(httplib::Server&)> setup);
    // Stops the server and joins its thread.
    ~LoopbackSite();
    LoopbackSite(const LoopbackSite&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:{port}".
    std::string origin() const;

    // Stops answering: the port refuses connections, as a site that went away does.
    // Requests in progress finish first.
    void go_down();
    // Answers again on the same port.
    void come_back();

  private:
    void _start(int port);
    void _stop();

    std::function<void(httplib::Server&)> setup_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace drillwise::testing
