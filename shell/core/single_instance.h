// One window per data folder, with or without a session bus. The first start takes a
// lock on a file in the data folder and holds it for the window's life, and listens on
// a local socket; a later start on the same data folder finds the lock taken, hands its
// links (or a bare "show the window") to the first over the socket, and exits without
// starting anything, so a data folder never gets a second backend and its log is never
// emptied under a running one.
//
// Where the socket lives: in $XDG_RUNTIME_DIR (the user's private run-time folder) when
// that is set to an absolute path, else in the data folder itself. Either way the socket
// file is the user's alone (mode 0600).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/environment.h"

namespace drillwise::shell::core {

struct InstancePaths {
    std::filesystem::path lockFile;  // <data folder>/instance.lock
    // $XDG_RUNTIME_DIR/drillwise-<16 hex digits naming the data folder>.sock, or
    // <data folder>/instance.sock
    std::filesystem::path socket;
};

// The paths for the data folder `dataDir` (made absolute first, so that two spellings of
// one folder share them).
InstancePaths instancePaths(const Environment& env, const std::filesystem::path& dataDir);

// What one start sends another: a first line naming the message, then each link on a
// line of its own. No links means "bring the window forward".
std::string handoffMessage(const std::vector<std::string>& links);

// The links of a message; nullopt when the text is not a hand-off message. Empty lines
// are dropped.
std::optional<std::vector<std::string>> parseHandoffMessage(std::string_view text);

// The lock of a data folder: held while the object lives (and never by the processes
// the holder starts). Move-only.
class InstanceLock {
  public:
    enum class State {
        held,         // this start owns the data folder
        heldByOther,  // another start owns it
        unavailable,  // the lock file cannot be made (an unusable data folder); nobody owns it
    };

    // Makes the lock file's folder when missing and tries, without waiting, to take an
    // exclusive lock on the file.
    static InstanceLock tryAcquire(const std::filesystem::path& lockFile);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    State state() const { return state_; }

  private:
    InstanceLock(State state, int fd) : state_(state), fd_(fd) {}
    State state_;
    int fd_;
};

// The first start's end of the socket. Move-only; closing it removes the socket file.
class HandoffListener {
  public:
    // Listens at `socket`. A file already there is removed first: only the holder of
    // the lock listens, so anything there was left by a start that ended. nullopt when
    // the socket cannot be made (a path too long for a socket address, a folder that is
    // not writable).
    static std::optional<HandoffListener> listen(const std::filesystem::path& socket);

    HandoffListener(HandoffListener&& other) noexcept;
    HandoffListener& operator=(HandoffListener&& other) noexcept;
    HandoffListener(const HandoffListener&) = delete;
    HandoffListener& operator=(const HandoffListener&) = delete;
    ~HandoffListener();

    // The listening descriptor, for the front end's main loop: readable when a later
    // start is waiting.
    int fd() const { return fd_; }

    // Accepts one waiting start, reads its message (waiting at most a second for a
    // slow one) and acknowledges it. nullopt when no start was waiting or its message
    // was unreadable; the start is not acknowledged then.
    std::optional<std::vector<std::string>> accept();

  private:
    HandoffListener(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::filesystem::path path_;
};

// A later start's hand-off: connects to `socket`, sends the links and waits up to
// `timeout` for the acknowledgement. True when the running start took them.
bool handOff(const std::filesystem::path& socket, const std::vector<std::string>& links,
             std::chrono::milliseconds timeout);

// The outcome of claimInstance.
struct InstanceClaim {
    enum class Role {
        primary,    // this start owns the data folder: it starts the backend and the window
        handedOff,  // a running start took the links: this one exits
        failed,     // another start owns the data folder but took nothing within the patience
    };
    Role role;
    std::optional<InstanceLock> lock;          // primary: held (or unavailable)
    std::optional<HandoffListener> listener;   // primary: when the socket could be made
};

// Decides the start's role. Takes the lock when it can (then listens on the socket);
// otherwise hands `links` to the holder. A holder that does not answer yet (it has taken
// the lock but not begun to listen, or is just ending) is tried again every 100 ms, and
// the lock with it, until `patience` has passed.
InstanceClaim claimInstance(const InstancePaths& paths, const std::vector<std::string>& links,
                            std::chrono::milliseconds patience);

}  // namespace drillwise::shell::core
