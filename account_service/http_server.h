// The service's HTTP server: httplib's, with a deeper accept queue and a loop of its own
// over each connection's requests, so that a request refused for its size can end its
// connection cleanly. Closing a socket while the client still sends resets it, and the
// client then loses the answer (the 413) with the connection; so the rest of such a
// body is read and dropped, up to a bound, before the connection closes.
#pragma once

#include <httplib.h>

namespace drillwise::account_service {

class HttpServer : public httplib::Server {
  public:
    // Call after binding: lets the kernel queue as many connections as it allows (the
    // library's queue of 5 resets connections when 50 devices connect at once). False
    // when the socket refused.
    bool deepen_accept_queue();

  private:
    bool process_and_close_socket(socket_t sock) override;
};

// Called by a handler that answers without reading the whole body: `res` says
// "Connection: close", and once it is written the rest of the body is read and dropped
// (at most DRAIN_MAX_BYTES, for at most a few seconds) before the connection closes.
// Only for requests served by HttpServer.
void close_after_answer(httplib::Response& res);

inline constexpr size_t DRAIN_MAX_BYTES = size_t(32) << 20;

}  // namespace drillwise::account_service
