#include "account_service/http_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace drillwise::account_service {

namespace {

using Clock = std::chrono::steady_clock;

// Set by close_after_answer() for the request this worker thread serves: each request
// runs start to end on the thread that reads its connection.
thread_local bool close_requested = false;

// How long a drain waits for more of the body, and how long it lasts at most.
constexpr int DRAIN_IDLE_MS = 2000;
constexpr auto DRAIN_LONGEST = std::chrono::seconds(10);
// Between two requests of a kept-alive connection, how often the wait looks whether the
// server is stopping.
constexpr int STOP_CHECK_MS = 100;

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT); false after `timeout_ms`
// or on an error.
bool _ready(int fd, short events, int timeout_ms) {
    pollfd p{fd, events, 0};
    while (true) {
        int n = ::poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

void _address(const sockaddr_storage& addr, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// One connection's socket, read through a buffer that lives as long as the connection
// (the library reads headers a byte at a time; bytes of a next request stay here).
class SocketStream final : public httplib::Stream {
  public:
    SocketStream(int fd, int read_timeout_ms, int write_timeout_ms)
        : fd_(fd), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms) {}

    bool is_readable() const override { return pos_ < end_ || _ready(fd_, POLLIN, read_timeout_ms_); }
    bool is_writable() const override { return _ready(fd_, POLLOUT, write_timeout_ms_); }

    ssize_t read(char* ptr, size_t size) override {
        if (pos_ == end_) {
            if (!_ready(fd_, POLLIN, read_timeout_ms_)) return -1;
            ssize_t n = _recv(buf_, sizeof buf_);
            if (n <= 0) return n;
            pos_ = 0;
            end_ = static_cast<size_t>(n);
        }
        size_t n = std::min(size, end_ - pos_);
        std::memcpy(ptr, buf_ + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        while (true) {
            ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) _address(addr, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) _address(addr, ip, port);
    }
    socket_t socket() const override { return fd_; }

    enum class Next { request, none_yet, closed };
    // Waits up to `timeout_ms` for the first byte of the next request.
    Next next_request(int timeout_ms) {
        if (pos_ < end_) return Next::request;
        if (!_ready(fd_, POLLIN, timeout_ms)) return Next::none_yet;
        char probe;
        return ::recv(fd_, &probe, 1, MSG_PEEK) > 0 ? Next::request : Next::closed;
    }

    // Reads and drops what the client still sends, until it stops or the bounds are
    // reached.
    void drain() {
        size_t dropped = end_ - pos_;
        pos_ = end_;
        const auto until = Clock::now() + DRAIN_LONGEST;
        while (dropped < DRAIN_MAX_BYTES && Clock::now() < until && _ready(fd_, POLLIN, DRAIN_IDLE_MS)) {
            ssize_t n = _recv(buf_, sizeof buf_);
            if (n <= 0) return;
            dropped += static_cast<size_t>(n);
        }
    }

  private:
    ssize_t _recv(char* into, size_t size) {
        while (true) {
            ssize_t n = ::recv(fd_, into, size, 0);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    int fd_;
    int read_timeout_ms_;
    int write_timeout_ms_;
    char buf_[16 * 1024];
    size_t pos_ = 0;
    size_t end_ = 0;
};

int _ms(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

}  // namespace

bool HttpServer::deepen_accept_queue() { return ::listen(svr_sock_, SOMAXCONN) == 0; }

bool HttpServer::process_and_close_socket(socket_t sock) {
    SocketStream strm(sock, _ms(read_timeout_sec_, read_timeout_usec_), _ms(write_timeout_sec_, write_timeout_usec_));
    bool ok = true;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        // The next request within the keep-alive time, unless the server stops meanwhile.
        auto next = SocketStream::Next::none_yet;
        for (time_t waited = 0; next == SocketStream::Next::none_yet && svr_sock_ != INVALID_SOCKET &&
                                waited < keep_alive_timeout_sec_ * 1000;
             waited += STOP_CHECK_MS)
            next = strm.next_request(STOP_CHECK_MS);
        if (next != SocketStream::Next::request) break;
        close_requested = false;
        bool client_closes = false;
        ok = process_request(strm, left == 1, client_closes, nullptr);
        if (close_requested) {
            // The answer is out: the client sees the end of it at once, while what it
            // still sends is read here until it stops.
            ::shutdown(sock, SHUT_WR);
            strm.drain();
            break;
        }
        if (!ok || client_closes) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

void close_after_answer(httplib::Response& res) {
    res.set_header("Connection", "close");
    close_requested = true;
}

}  // namespace drillwise::account_service
