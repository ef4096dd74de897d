// Reuse of database connections across request threads: opening one costs more than
// the short transactions the service runs on it. Each engine keeps one pool.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace drillwise::account_service {

// Hands out idle connections of type T, opening a new one (with `open`) when none is
// idle. Thread-safe. A lease returns its connection on destruction, unless the
// connection was marked broken (then it is closed).
template <class T>
class ConnectionPool {
  public:
    explicit ConnectionPool(std::function<std::unique_ptr<T>()> open, size_t keep_idle = 64)
        : open_(std::move(open)), keep_idle_(keep_idle) {}

    class Lease {
      public:
        Lease(ConnectionPool& pool, std::unique_ptr<T> conn) : pool_(pool), conn_(std::move(conn)) {}
        Lease(const Lease&) = delete;
        ~Lease() {
            if (conn_ && !broken_) pool_._give_back(std::move(conn_));
        }
        T& operator*() { return *conn_; }
        T* operator->() { return conn_.get(); }
        // The connection is not to be reused (its session state is unknown).
        void mark_broken() { broken_ = true; }

      private:
        ConnectionPool& pool_;
        std::unique_ptr<T> conn_;
        bool broken_ = false;
    };

    // An idle connection or a new one. Raises what `open` raises.
    Lease acquire() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto conn = std::move(idle_.back());
                idle_.pop_back();
                return Lease(*this, std::move(conn));
            }
        }
        return Lease(*this, open_());
    }

  private:
    void _give_back(std::unique_ptr<T> conn) {
        std::lock_guard lock(mutex_);
        if (idle_.size() < keep_idle_) idle_.push_back(std::move(conn));
    }

    std::function<std::unique_ptr<T>()> open_;
    size_t keep_idle_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<T>> idle_;
};

}  // namespace drillwise::account_service
