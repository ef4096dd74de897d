// The route table of the service: handlers go onto the HTTP server, with two repairs
// for POST:
// - the body is read here, so every POST gets the same 2 MiB limit (the HTTP library
//   would refuse form-encoded bodies over 8 KiB, and curl -d labels JSON as a form);
// - the handlers are also kept by path, so that a POST that comes without
//   Content-Length (curl -X POST) can be answered as a POST with an empty body; the
//   library would otherwise wait for the body until the connection closes.
#pragma once

#include <httplib.h>

#include <map>
#include <string>

namespace drillwise::account_service {

class Routes {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // `server` must outlive this table and this table the server's run.
    // POST bodies over `max_body` bytes are answered 413.
    Routes(httplib::Server& server, size_t max_body) : server_(server), max_body_(max_body) {}

    void get(const std::string& path, Handler handler) { server_.Get(path, std::move(handler)); }
    // The handler sees the whole body in req.body and, for a form-encoded body, its
    // fields in req.params.
    void post(const std::string& path, Handler handler);
    // The POST handler of exactly `path`, or nullptr.
    const Handler* post_handler(const std::string& path) const {
        auto it = posts_.find(path);
        return it == posts_.end() ? nullptr : &it->second;
    }

  private:
    httplib::Server& server_;
    size_t max_body_;
    std::map<std::string, Handler> posts_;
};

}  // namespace drillwise::account_service
