/*
 * Decides whether a start becomes the running instance of a data folder or passes its links to the
 * one already there. claimInstance loops over two steps: InstanceLock tries the lock file, and
 * when another process holds it, handOff sends the links through the socket that the holder's
 * HandoffListener reads. The lock must come before listening, because listen deletes whatever file
 * lies at the socket path. A message ends where the sender shuts down its writing side, and the
 * answer ends where the listener closes the connection, so both sides read to end of stream.
 * Failures come back as states, false or nullopt.
 */
#include "core/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace drillwise::shell::core {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The reader compares the whole first line with this text, so starts that are to understand each
// other must share it exactly.
constexpr std::string_view MESSAGE_HEADER = "drillwise-open 1";
constexpr std::string_view ACKNOWLEDGEMENT = "ok\n";
// Caps what a peer can make this process hold in memory; a text of exactly 65536 bytes still
// passes.
constexpr size_t MAX_MESSAGE = 64 * 1024;

// FNV-1a: a short, stable name for a folder (the same on every run and build).
uint64_t _fnv1a(std::string_view text) {
    uint64_t h = 14695981039346656037ull;
    // Bytes are read as unsigned: a signed char would sign-extend bytes above 127 and give another
    // hash. The multiplication is meant to wrap modulo 2^64.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::optional<sockaddr_un> _address(const fs::path& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The terminating null needs a byte of sun_path too, so a path as long as the array is refused
    // rather than cut. With the 108 bytes of Linux, 107 characters fit and 108 do not.
    if (text.empty() || text.size() >= sizeof addr.sun_path) return std::nullopt;
    std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
    return addr;
}

// Descriptors of ours never reach the programs this one starts (the backend, a browser).
int _cloexec(int fd) {
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

int _socket() { return _cloexec(::socket(AF_UNIX, SOCK_STREAM, 0)); }

#ifdef MSG_NOSIGNAL
constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a start that went away must not end this one
#else
constexpr int SEND_FLAGS = 0;  // Apple systems: SO_NOSIGPIPE on the socket instead
#endif

// Waits until `fd` is ready for `events` or `deadline` passes.
bool _wait(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // The time left is worked out anew on each round, so interrupted polls cannot stretch the
        // wait. Rounding is downwards: with less than a millisecond left the deadline counts as
        // passed.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left));
        // An error or hang-up on the descriptor also counts as ready; the send or recv that
        // follows then reports it.
        if (rc > 0) return true;
        if (rc < 0 && errno != EINTR) return false;
    }
}

bool _write_all(int fd, std::string_view text, Clock::time_point deadline) {
    while (!text.empty()) {
        if (!_wait(fd, POLLOUT, deadline)) return false;
        ssize_t n = ::send(fd, text.data(), text.size(), SEND_FLAGS);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A stream socket may take just part of the text, so the sent bytes are dropped and the
        // loop waits again for the rest.
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads until the peer's end of stream; nullopt on a time-out, an error or too much.
std::optional<std::string> _read_all(int fd, Clock::time_point deadline) {
    std::string text;
    char buffer[4096];
    for (;;) {
        if (!_wait(fd, POLLIN, deadline)) return std::nullopt;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // End of stream is the sole sign that the text is whole. A peer that keeps its writing
        // side open makes this run into the deadline, even if its last byte has arrived.
        if (n == 0) return text;
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > MAX_MESSAGE) return std::nullopt;
    }
}

}  // namespace

InstancePaths instancePaths(const Environment& env, const fs::path& dataDir) {
    std::error_code ec;
    fs::path folder = fs::absolute(dataDir, ec).lexically_normal();
    if (ec) folder = dataDir.lexically_normal();
    // A trailing slash would otherwise leave an empty last component, and the hash below would
    // differ for the same folder.
    if (!folder.has_filename()) folder = folder.parent_path();  // "/a/b/" names "/a/b"
    InstancePaths paths{folder / "instance.lock", folder / "instance.sock"};
    auto runtime = lookup(env, "XDG_RUNTIME_DIR");
    if (runtime && !runtime->empty() && (*runtime)[0] == '/') {
        // The name takes 31 characters (10 for the prefix, 16 digits, 5 for the suffix) and a
        // null, which fits the 40 bytes. Hashing keeps it short however long the folder's path is,
        // as socket addresses have little room.
        char name[40];
        std::snprintf(name, sizeof name, "drillwise-%016llx.sock",
                      static_cast<unsigned long long>(_fnv1a(folder.native())));
        paths.socket = fs::path(*runtime) / name;
    }
    return paths;
}

std::string handoffMessage(const std::vector<std::string>& links) {
    std::string text(MESSAGE_HEADER);
    text += '\n';
    for (const auto& link : links) {
        // A link never holds a line break; one that does could not be told apart.
        if (link.find_first_of("\r\n") != std::string::npos) continue;
        text += link;
        text += '\n';
    }
    return text;
}

std::optional<std::vector<std::string>> parseHandoffMessage(std::string_view text) {
    auto end = text.find('\n');
    // The header's line break is required. A header with nothing after it yields an empty list,
    // not nullopt, and that difference is what carries a bare request to show the window.
    if (end == std::string_view::npos || text.substr(0, end) != MESSAGE_HEADER) return std::nullopt;
    std::vector<std::string> links;
    text.remove_prefix(end + 1);
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        if (!line.empty()) links.emplace_back(line);
        // The last link may lack its line break: a header line followed by "a\n\nb" gives "a" and
        // "b".
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return links;
}

// ---- the lock ---------------------------------------------------------------------------

InstanceLock InstanceLock::tryAcquire(const fs::path& lockFile) {
    std::error_code ec;
    // The error is not looked at here: if the folder is missing, the open below fails and the
    // state becomes unavailable.
    fs::create_directories(lockFile.parent_path(), ec);
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return InstanceLock(State::unavailable, -1);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // errno is read before close, which may overwrite it. A lock held elsewhere is worth
        // another try later; other errors mean that locking does not work here.
        bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return InstanceLock(taken ? State::heldByOther : State::unavailable, -1);
    }
    return InstanceLock(State::held, fd);
}

// The descriptor, not the state, marks ownership: the source keeps its state but gets -1, so its
// destructor does not release the lock.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : state_(other.state_), fd_(other.fd_) { other.fd_ = -1; }

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        state_ = other.state_;
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

// ---- the socket -------------------------------------------------------------------------

std::optional<HandoffListener> HandoffListener::listen(const fs::path& socket) {
    // The address is checked before anything on disk is touched, so a path that is too long leaves
    // an existing file alone.
    auto addr = _address(socket);
    if (!addr) return std::nullopt;
    int fd = _socket();
    if (fd < 0) return std::nullopt;
    ::unlink(socket.c_str());
    // The socket file is made with no permission for anyone else: connecting to it
    // needs write permission, so only this user can hand links over.
    mode_t previous = ::umask(0177);
    int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
    ::umask(previous);
    if (rc != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return HandoffListener(fd, socket);
}

HandoffListener::HandoffListener(HandoffListener&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)) {
    other.fd_ = -1;
}

// The target first gives up its own socket and file, then takes over the other's. The
// self-assignment test keeps it from closing the descriptor it is about to keep.
HandoffListener& HandoffListener::operator=(HandoffListener&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(path_.c_str());
        }
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

HandoffListener::~HandoffListener() {
    if (fd_ < 0) return;
    ::close(fd_);
    ::unlink(path_.c_str());
}

std::optional<std::vector<std::string>> HandoffListener::accept() {
    int peer = _cloexec(::accept(fd_, nullptr, nullptr));
    // The listening descriptor is non-blocking, so with nobody waiting this returns at once
    // instead of stalling the main loop.
    if (peer < 0) return std::nullopt;
    // One deadline covers both reading the message and sending the acknowledgement.
    auto deadline = Clock::now() + 1s;
    std::optional<std::vector<std::string>> links;
    if (auto text = _read_all(peer, deadline)) links = parseHandoffMessage(*text);
    if (links) _write_all(peer, ACKNOWLEDGEMENT, deadline);
    ::close(peer);
    return links;
}

bool handOff(const fs::path& socket, const std::vector<std::string>& links, std::chrono::milliseconds timeout) {
    auto addr = _address(socket);
    if (!addr) return false;
    int fd = _socket();
    if (fd < 0) return false;
#ifdef SO_NOSIGPIPE
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    auto deadline = Clock::now() + timeout;
    // The steps must run in this order. Shutting down the writing side gives the listener its end
    // of stream while leaving this side able to read the answer; without it the listener would
    // time out and acknowledge nothing.
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0 &&
              _write_all(fd, handoffMessage(links), deadline) && ::shutdown(fd, SHUT_WR) == 0;
    if (ok) {
        auto answer = _read_all(fd, deadline);
        ok = answer && *answer == ACKNOWLEDGEMENT;
    }
    ::close(fd);
    return ok;
}

InstanceClaim claimInstance(const InstancePaths& paths, const std::vector<std::string>& links,
                            std::chrono::milliseconds patience) {
    auto deadline = Clock::now() + patience;
    for (;;) {
        InstanceLock lock = InstanceLock::tryAcquire(paths.lockFile);
        // An unavailable lock also leads to the primary role: a folder where no lock can be made
        // still gets its window, though without the guard against a second one.
        if (lock.state() != InstanceLock::State::heldByOther) {
            InstanceClaim claim{InstanceClaim::Role::primary, std::move(lock), std::nullopt};
            // Within the claim the listener is declared after the lock and so destroyed before it:
            // the socket file is gone before another start can take the lock and make its own.
            claim.listener = HandoffListener::listen(paths.socket);
            return claim;
        }
        if (handOff(paths.socket, links, 2s)) return {InstanceClaim::Role::handedOff, std::nullopt, std::nullopt};
        // Tested after the attempt, so even a patience of zero gives one hand-off. An attempt
        // begun before the deadline is not cut short by it.
        if (Clock::now() >= deadline) return {InstanceClaim::Role::failed, std::nullopt, std::nullopt};
        std::this_thread::sleep_for(100ms);
    }
}

}  // namespace drillwise::shell::core
