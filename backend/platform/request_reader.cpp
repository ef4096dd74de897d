/*
 * Gathers HTTP requests from many sockets on one thread and gives workers a stream to read them
 * through. A connection enters through add(), is picked up by the loop in _run(), and stays in
 * waiting_ while _receive() appends bytes and _gathered() judges whether the request can go out.
 * _hand_over() then dispatches it, or queues it when its body must come from the socket and no
 * reader slot is free. The worker reads through RequestStream, whose finish() leaves any bytes of
 * a following request in the connection for the next add(). Other threads touch just the
 * mutex-guarded arrivals and stop flag, the atomic slot count and the wake pipe; the remaining
 * state belongs to the reading thread and needs no lock.
 */
#include "platform/request_reader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/epoll.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace drillwise::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How often the reader looks for connections past their time.
constexpr int SWEEP_MS = 100;
// What one receive takes from a socket at most.
constexpr size_t RECEIVE_CHUNK = 64 * 1024;

// Waits until `fd` is ready for `events`; false after `timeout_ms` (or at once when it
// is not positive) or on an error.
bool _ready(int fd, short events, int timeout_ms) {
    // A deadline already past arrives here as 0, so the caller gets its refusal without a system
    // call.
    if (timeout_ms <= 0) return false;
    pollfd p{fd, events, 0};
    while (true) {
        int n = ::poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR) continue;
        // A hang-up or socket error also counts as ready; the recv or send that follows is what
        // reports it.
        return n > 0;
    }
}

// For an address family other than IPv4 and IPv6 the text comes out empty and the port keeps the
// caller's value.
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

// Compares without regard to case, as HTTP header names require. The casts matter because tolower
// is undefined for negative char values.
bool _same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// What the reader needs to know of a request's headers to tell where it ends, read as
// the HTTP library reads them: the first Content-Length as a decimal prefix.
struct BodyFraming {
    uint64_t length = 0;
    bool chunked = false;           // any Transfer-Encoding: the end is in the body itself
    bool waits_for_continue = false;  // the client sends the body after "100 Continue"
};

// Walks the header lines by their CRLF ends. The blank line that closes the headers has no colon
// and is skipped like other lines without one. In "Content-Length: 42" the value loses its leading
// blank and is read as 42; a value with no leading digits reads as 0.
BodyFraming _framing(std::string_view head) {
    BodyFraming f;
    bool length_seen = false;
    size_t at = head.find("\r\n");  // past the request line
    while (at != std::string_view::npos && at + 2 < head.size()) {
        size_t start = at + 2;
        at = head.find("\r\n", start);
        std::string_view line = head.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        if (_same_letters(name, "Content-Length") && !length_seen) {
            length_seen = true;
            // The copy supplies the terminating null that strtoull needs and a string_view lacks.
            f.length = std::strtoull(std::string(value).c_str(), nullptr, 10);
        } else if (_same_letters(name, "Transfer-Encoding")) {
            f.chunked = true;
        } else if (_same_letters(name, "Expect")) {
            f.waits_for_continue = _same_letters(value, "100-continue");
        }
    }
    return f;
}

}  // namespace

// Closing frees the descriptor number for reuse by the next socket, so a waiting connection has to
// leave the poller before its last owner lets go, as _take() arranges.
HttpConnection::~HttpConnection() {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// ---- RequestStream ----------------------------------------------------------------------

RequestStream::RequestStream(HttpConnection& conn, std::chrono::steady_clock::time_point deadline,
                             int write_timeout_ms)
    : conn_(conn), deadline_(deadline), write_timeout_ms_(write_timeout_ms) {}

// Time left for the whole request rather than for one read, so a client that trickles bytes does
// not extend it. A deadline in the past clamps to 0, which _ready() treats as not ready.
int RequestStream::_ms_left() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    return static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
}

bool RequestStream::is_readable() const {
    return pos_ < conn_.received.size() || _ready(conn_.fd, POLLIN, _ms_left());
}

bool RequestStream::is_writable() const { return _ready(conn_.fd, POLLOUT, write_timeout_ms_); }

ssize_t RequestStream::read(char* ptr, size_t size) {
    // Gathered bytes go out first, without waiting. The result may be shorter than asked even when
    // the socket holds more; the next call carries on from there.
    if (pos_ < conn_.received.size()) {
        size_t n = std::min(size, conn_.received.size() - pos_);
        std::memcpy(ptr, conn_.received.data() + pos_, n);
        pos_ += n;
        consumed_ += n;
        return static_cast<ssize_t>(n);
    }
    // Past what the reader gathered: a body left to the worker, read until the deadline.
    if (!_ready(conn_.fd, POLLIN, _ms_left())) return -1;
    while (true) {
        ssize_t n = ::recv(conn_.fd, ptr, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // Counted together with the gathered bytes, so finish() can compare the total with the
        // request's announced size.
        if (n > 0) consumed_ += static_cast<size_t>(n);
        return n;
    }
}

ssize_t RequestStream::write(const char* ptr, size_t size) {
    // The socket blocks, up to the send time-out the library set on it.
    while (true) {
        // MSG_NOSIGNAL makes a client that has gone show up as an error result instead of a
        // SIGPIPE, whose default action ends the process.
        ssize_t n = ::send(conn_.fd, ptr, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void RequestStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(conn_.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) _address(addr, ip, port);
}

void RequestStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(conn_.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) _address(addr, ip, port);
}

// Meant for one call per stream: pos_ is not reset, so a second call would cut into the next
// request's bytes.
bool RequestStream::finish() {
    conn_.received.erase(0, pos_);
    // A kept-alive connection keeps no room a large request once needed.
    if (conn_.received.empty() && conn_.received.capacity() > RECEIVE_CHUNK) conn_.received = std::string();
    // With 200 header bytes and Content-Length 1000, the total read must be 1200. A chunked
    // request has SIZE_MAX here, which the count does not reach, so its connection is not reused.
    return consumed_ == conn_.request_bytes;
}

// ---- RequestReader ----------------------------------------------------------------------

// The sockets the reader waits on, and a pipe that wakes it: epoll on Linux, poll(2)
// elsewhere.
class RequestReader::Poller {
  public:
    Poller() {
        if (::pipe(wake_) != 0) throw std::runtime_error("cannot make the request reader's wake pipe");
        // Both ends must not block: wake() may meet a full pipe, and _clear_wake() reads until the
        // pipe is empty.
        for (int fd : wake_) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
#ifdef __linux__
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) throw std::runtime_error("cannot make the request reader's epoll set");
        add(wake_[0]);
#endif
    }
    ~Poller() {
#ifdef __linux__
        ::close(epoll_);
#endif
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    Poller(const Poller&) = delete;

    // Called on the reading thread, apart from the wake pipe's entry made during construction; the
    // descriptor list used with poll has no lock of its own.
    void add(int fd) {
#ifdef __linux__
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
#else
        fds_.push_back(fd);
#endif
    }
    void remove(int fd) {
#ifdef __linux__
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
#else
        fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
#endif
    }
    // Thread-safe.
    void wake() {
        char byte = 1;
        [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);  // a full pipe already wakes
    }
    // Waits up to `timeout_ms` for readable sockets (or a hang-up) and puts them in
    // `ready`; a wake only ends the wait.
    void wait(int timeout_ms, std::vector<int>& ready) {
        ready.clear();
#ifdef __linux__
        // Sockets are registered level-triggered, so one left with unread bytes, or one beyond
        // these 256 slots, is reported again by a later wait. On an error n is negative and the
        // list stays empty.
        epoll_event events[256];
        int n = ::epoll_wait(epoll_, events, 256, timeout_ms);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == wake_[0])
                _clear_wake();
            else
                ready.push_back(events[i].data.fd);
        }
#else
        // The wake pipe takes slot 0, which is why the sockets are collected from index 1.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
        for (int fd : fds_) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return;
        if (fds[0].revents) _clear_wake();
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].revents) ready.push_back(fds[i].fd);
#endif
    }

  private:
    // Runs before the loop looks at the arrivals and the stop flag, and callers change that state
    // before they call wake(). A wake that comes after the draining leaves its byte for the next
    // wait, so no change is missed.
    void _clear_wake() {
        char bytes[64];
        while (::read(wake_[0], bytes, sizeof bytes) > 0) {
        }
    }

    int wake_[2] = {-1, -1};
#ifdef __linux__
    int epoll_ = -1;
#else
    std::vector<int> fds_;
#endif
};

RequestReader::RequestReader(RequestReaderLimits limits, Dispatch dispatch)
    : limits_(limits), dispatch_(std::move(dispatch)), poller_(std::make_unique<Poller>()) {
    // Started in the body, once the limits, the callback and the poller that _run() uses are in
    // place.
    thread_ = std::thread([this] { _run(); });
}

RequestReader::~RequestReader() { stop(); }

void RequestReader::add(std::shared_ptr<HttpConnection> conn) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;  // the connection closes with its last owner
        // Only queued here; the poller and the waiting map are left to the reading thread, which
        // admits the connection on its next round.
        incoming_.push_back(std::move(conn));
    }
    poller_->wake();
}

// Gives back the slot taken when the request was dispatched, and wakes the loop so that a queued
// request need not wait for the time-out. Call it once per such request: the counter is unsigned,
// and an extra call at 0 would wrap it to a huge value and block further body readers.
void RequestReader::body_read() {
    --body_readers_;
    poller_->wake();
}

// The flag is set under the mutex, so a later add() sees it and queues nothing. Must not be called
// from the dispatch callback, which runs on the very thread being joined here. A repeated call
// finds the thread no longer joinable and skips the join.
void RequestReader::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        incoming_.clear();
    }
    poller_->wake();
    if (thread_.joinable()) thread_.join();
}

void RequestReader::_run() {
    std::vector<int> ready;
    std::vector<std::shared_ptr<HttpConnection>> arrived;
    auto swept = Clock::now();
    while (true) {
        poller_->wait(SWEEP_MS, ready);
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
            // Swapping keeps the lock short: admission and dispatch then run without it, and add()
            // is not held up by them.
            arrived.swap(incoming_);
        }
        for (auto& conn : arrived) _admit(std::move(conn));
        // Drops the moved-from pointers; otherwise the next swap would put them back into the
        // shared list as arrivals.
        arrived.clear();
        for (int fd : ready) _receive(fd);
        // Fills slots freed since the last round. This thread alone raises the counter, so a
        // worker lowering it between the test and the increment cannot push it over the limit.
        while (!waiting_for_reader_.empty() && body_readers_ < limits_.body_readers) {
            ++body_readers_;
            dispatch_(std::move(waiting_for_reader_.front()));
            waiting_for_reader_.pop_front();
        }
        // Traffic can end the wait early, so the clock decides when to sweep: neither after each
        // burst of bytes nor put off by a busy server.
        if (Clock::now() - swept >= std::chrono::milliseconds(SWEEP_MS)) {
            _close_stale();
            swept = Clock::now();
        }
    }
    // Descriptors leave the poller while their connections still hold them open; clearing the maps
    // then drops the reader's ownership.
    for (const auto& [fd, conn] : waiting_) poller_->remove(fd);
    waiting_.clear();
    waiting_for_reader_.clear();
}

// A request gathered whole goes straight out and uses no slot. One whose body is still on the
// socket takes a slot first, or waits in the queue with its headers already read.
void RequestReader::_hand_over(std::shared_ptr<HttpConnection> conn) {
    if (!conn->body_from_socket) return dispatch_(std::move(conn));
    if (body_readers_ >= limits_.body_readers) return waiting_for_reader_.push_back(std::move(conn));
    ++body_readers_;
    dispatch_(std::move(conn));
}

// Resets the per-request fields but keeps the received bytes, which may already hold the next
// request. That has to be checked before polling, since bytes already taken from the socket would
// not make it readable again.
void RequestReader::_admit(std::shared_ptr<HttpConnection> conn) {
    HttpConnection& c = *conn;
    c.awaited_since = Clock::now();
    c.scanned = 0;
    c.head_bytes = 0;
    c.request_bytes = 0;
    c.body_from_socket = false;
    // A client may have sent its next request along with the last one.
    switch (_gathered(c)) {
        case Gathered::whole: return _hand_over(std::move(conn));
        case Gathered::head_too_large: return;
        case Gathered::more: break;
    }
    // The client has closed its side and what it left is no whole request, so the connection is
    // let go.
    if (c.client_done) return;
    poller_->add(c.fd);
    waiting_.emplace(c.fd, std::move(conn));
}

void RequestReader::_receive(int fd) {
    auto it = waiting_.find(fd);
    if (it == waiting_.end()) return;
    HttpConnection& c = *it->second;
    char chunk[RECEIVE_CHUNK];
    // MSG_DONTWAIT keeps this thread, which serves all waiting connections, from blocking if the
    // reported readiness turns out to be gone.
    ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0) {
        // Transient results leave the connection waiting; other errors drop it without an answer.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) _take(fd, false);
        return;
    }
    if (n == 0)
        c.client_done = true;
    else
        c.received.append(chunk, static_cast<size_t>(n));
    switch (_gathered(c)) {
        case Gathered::whole: return _take(fd, true);
        // Sent without waiting and with the result ignored, so a client that does not read cannot
        // hold up the reading thread.
        case Gathered::head_too_large: {
            static constexpr std::string_view refusal =
                "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            ::send(fd, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            return _take(fd, false);
        }
        case Gathered::more:
            // More bytes are needed but the client has finished sending, so the request can no
            // longer become whole.
            if (c.client_done) _take(fd, false);
            return;
    }
}

// The descriptor must be in the waiting map. The local pointer keeps the connection, and so the
// descriptor, open until the poller has dropped it; without a dispatch the reader's ownership ends
// on return.
void RequestReader::_take(int fd, bool dispatch) {
    auto it = waiting_.find(fd);
    auto conn = std::move(it->second);
    waiting_.erase(it);
    poller_->remove(fd);
    if (dispatch) _hand_over(std::move(conn));
}

void RequestReader::_close_stale() {
    const auto now = Clock::now();
    // Collected first because _take() erases from the map being walked.
    std::vector<int> stale;
    for (const auto& [fd, conn] : waiting_) {
        const auto waited = now - conn->awaited_since;
        // By default a connection with no bytes goes after 5 seconds, while one with part of a
        // request has the full 10, counted from admission and not from its last byte.
        if (waited >= limits_.read_deadline || (conn->received.empty() && waited >= limits_.idle)) stale.push_back(fd);
    }
    for (int fd : stale) _take(fd, false);
    // Time spent queued for a body reader counts against the same deadline.
    std::erase_if(waiting_for_reader_, [&](const auto& conn) { return now - conn->awaited_since >= limits_.read_deadline; });
}

// Called after each receive. The headers are parsed once, when head_bytes is still 0; later calls
// just compare sizes.
RequestReader::Gathered RequestReader::_gathered(HttpConnection& c) {
    if (c.head_bytes == 0) {
        // Backs up three bytes because the four-byte end mark may be split between receives: if
        // 100 bytes were searched and ended in the mark's first three, the search resumes at 97.
        size_t end = c.received.find("\r\n\r\n", c.scanned > 3 ? c.scanned - 3 : 0);
        if (end == std::string::npos) {
            c.scanned = c.received.size();
            return c.received.size() > REQUEST_HEAD_MAX ? Gathered::head_too_large : Gathered::more;
        }
        c.head_bytes = end + 4;
        if (c.head_bytes > REQUEST_HEAD_MAX) return Gathered::head_too_large;
        BodyFraming f = _framing(std::string_view(c.received.data(), c.head_bytes));
        if (f.chunked) {
            c.request_bytes = SIZE_MAX;
            c.body_from_socket = true;
        } else {
            // A huge announced length saturates instead of wrapping round to a small total that
            // would look complete.
            c.request_bytes = f.length > SIZE_MAX - c.head_bytes ? SIZE_MAX : c.head_bytes + f.length;
            // A client waiting for "100 Continue" holds its body back until a worker answers, so
            // gathering that body here would just run into the deadline.
            c.body_from_socket = f.waits_for_continue || c.request_bytes > BUFFERED_REQUEST_MAX;
        }
    }
    // For a body left to the worker the headers suffice. Otherwise the full size must be there;
    // surplus bytes belong to the next request.
    return c.body_from_socket || c.received.size() >= c.request_bytes ? Gathered::whole : Gathered::more;
}

}  // namespace drillwise::platform
