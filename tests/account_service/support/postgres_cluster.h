// A throw-away PostgreSQL cluster for tests and benchmarks: initdb in a temporary folder,
// started with pg_ctl on a free loopback port, as an unprivileged user when run as root
// (PostgreSQL refuses to run as root), stopped and deleted at the end.
#pragma once

#include <memory>
#include <string>

namespace drillwise::account_service::testing {

class PostgresCluster {
  public:
    // Starts a cluster; `durable` keeps fsync on (benchmarks), else it is off (tests:
    // the cluster is thrown away, and the machine is shared). When PostgreSQL is not
    // installed or cannot start, running() is false and why_not() says why.
    explicit PostgresCluster(bool durable = false);
    ~PostgresCluster();  // stops the server and deletes its folder
    PostgresCluster(const PostgresCluster&) = delete;

    bool running() const { return running_; }
    const std::string& why_not() const { return why_not_; }

    // A URL for a new, empty database of its own. Raises std::runtime_error.
    std::string new_database();

    // The cluster shared by every test of the process, started on first use.
    static PostgresCluster& shared();

  private:
    // Runs `command` as the cluster's user; its exit status.
    int _run(const std::string& command) const;

    bool running_ = false;
    std::string why_not_;
    std::string dir_;
    std::string bin_;
    std::string user_;  // empty when not root
    int port_ = 0;
    int databases_ = 0;
};

}  // namespace drillwise::account_service::testing
