// The HTTP server's reading side: one thread gathers the requests of every connection
// and hands a connection to a worker only once its request is there, so that clients
// that send slowly, or never finish, hold a socket and a few bytes each, never a worker;
// the health probe and every complete request find a worker at once however many such
// clients there are.
//
// A request is there when its headers have arrived and, for a body of up to
// BUFFERED_REQUEST_MAX bytes in all, its body too. A larger body (an upload), a chunked
// one or one the client sends only after "100 Continue" is read by the worker from the
// socket, under the same read deadline; only so many such requests are handed over at
// once, the others wait here, so that requests that are there always find a worker.
// Between requests a kept-alive connection comes back here.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace drillwise::platform {

// Headers beyond this size are answered 431 and the connection closed.
inline constexpr size_t REQUEST_HEAD_MAX = 64 * 1024;
// A request whose headers and body together stay within this size is gathered whole.
inline constexpr size_t BUFFERED_REQUEST_MAX = 256 * 1024;

// One client connection. Owned by the reader while it waits for a request, by a worker
// while one is served; the socket closes when the last owner lets go.
struct HttpConnection {
    using Clock = std::chrono::steady_clock;

    explicit HttpConnection(int socket) : fd(socket) {}
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;

    int fd;
    std::string received;  // read from the socket, not yet taken by a request
    size_t scanned = 0;    // how far `received` was searched for the end of the headers
    size_t head_bytes = 0;                 // the request's headers, once they are all there
    size_t request_bytes = 0;              // headers and body; SIZE_MAX when unknown (chunked)
    bool body_from_socket = false;         // the worker reads (the rest of) the body itself
    Clock::time_point awaited_since;       // when the wait for this request began
    size_t served = 0;                     // requests answered on this connection
    bool client_done = false;              // the client will send nothing more
};

// What one request is read through on a worker: the bytes the reader gathered, then, for
// a body left to the worker, the socket until `deadline`. Writes go to the socket.
class RequestStream final : public httplib::Stream {
  public:
    RequestStream(HttpConnection& conn, std::chrono::steady_clock::time_point deadline, int write_timeout_ms);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return conn_.fd; }

    // Call once the answer is written: takes the request's bytes out of the connection.
    // True when exactly the request was read, so the connection can carry the next one
    // (an unread body, a chunked one or a read that failed leave it unusable).
    bool finish();

  private:
    int _ms_left() const;

    HttpConnection& conn_;
    std::chrono::steady_clock::time_point deadline_;
    int write_timeout_ms_;
    size_t pos_ = 0;       // into conn_.received
    size_t consumed_ = 0;  // bytes of the request read, gathered or from the socket
};

struct RequestReaderLimits {
    // From the wait for a request to the request read (as far as the reader reads it).
    std::chrono::milliseconds read_deadline{10'000};
    // A connection that sends no byte of its next request for this long is closed.
    std::chrono::milliseconds idle{5'000};
    // Requests handed over at once whose body the worker reads from the socket.
    size_t body_readers = 8;
};

class RequestReader {
  public:
    using Dispatch = std::function<void(std::shared_ptr<HttpConnection>)>;

    // Starts the reading thread. `dispatch` is called on it with each connection whose
    // request is there; it must not block.
    RequestReader(RequestReaderLimits limits, Dispatch dispatch);
    // Stops, as stop() does.
    ~RequestReader();
    RequestReader(const RequestReader&) = delete;

    // Waits for the next request of `conn`: a new connection, or one whose answer is
    // written. After stop() the connection is closed instead. Thread-safe.
    void add(std::shared_ptr<HttpConnection> conn);
    // Called by the worker when it is done with a request whose body it read from the
    // socket (HttpConnection::body_from_socket). Thread-safe.
    void body_read();
    // Closes every connection waiting here and ends the thread. Thread-safe.
    void stop();

  private:
    class Poller;
    enum class Gathered { more, whole, head_too_large };

    void _run();
    void _admit(std::shared_ptr<HttpConnection> conn);
    void _receive(int fd);
    void _take(int fd, bool dispatch);
    void _hand_over(std::shared_ptr<HttpConnection> conn);
    void _close_stale();
    static Gathered _gathered(HttpConnection& conn);

    RequestReaderLimits limits_;
    Dispatch dispatch_;
    std::unique_ptr<Poller> poller_;
    std::unordered_map<int, std::shared_ptr<HttpConnection>> waiting_;  // reading thread only
    std::deque<std::shared_ptr<HttpConnection>> waiting_for_reader_;    // reading thread only
    std::atomic<size_t> body_readers_{0};
    std::mutex mutex_;
    std::vector<std::shared_ptr<HttpConnection>> incoming_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace drillwise::platform
