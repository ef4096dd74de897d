// The whole web application served from this test process on a free loopback port, for
// route tests that also fix the clock or read the database directly. Use it inside a
// TempDataDir so the routes' connections open the test's database.
#pragma once

#include <memory>
#include <thread>

#include "platform/http_server.h"

namespace httplib {
class Client;
}  // namespace httplib



namespace drillwise::testing {

class AppServer {
  public:
    // Builds the application (build_app) and starts listening; returns once it answers.
    explicit AppServer(platform::HttpServerLimits limits = {});
    // Stops the server and waits for its thread.
    ~AppServer();
    AppServer(const AppServer&) = delete;

    int port() const { return port_; }
    platform::HttpServer& server() { return *server_; }
    // A client for this server; it sends paths as written and no Origin header, as
    // scripts do. Note that httplib's client decodes the Location header it receives.
    std::unique_ptr<httplib::Client> client() const;

  private:
    std::unique_ptr<platform::HttpServer> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace drillwise::testing
