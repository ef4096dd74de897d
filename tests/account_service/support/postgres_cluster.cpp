/*
 * Runs a private PostgreSQL server in a folder named after the process id. The constructor finds
 * the binaries, prepares the folder, picks a port, runs initdb and starts the server; a step that
 * reports failure leaves its reason in why_not_ and running_ false. new_database needs a running
 * server, and the destructor stops it before deleting its files.
 */
#include "account_service/support/postgres_cluster.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "account_service/postgres/pg_connection.h"

namespace fs = std::filesystem;

namespace drillwise::account_service::testing {

namespace {

int _free_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address has port 0, which asks the kernel to pick an unused port; getsockname
    // then reads back which one it chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// The bin folder of the newest installed PostgreSQL, or "".
std::string _postgres_bin() {
    std::string best;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        auto bin = entry.path() / "bin";
        if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && bin.string() > best) best = bin.string();
    }
    return best;
}

std::string _read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Runs through the shell, which appends all output to setup.log, so dir_ must exist first. A
// command that did not exit normally gives 128, which callers treat like any other nonzero status.
int PostgresCluster::_run(const std::string& command) const {
    std::string full = user_.empty() ? command : "runuser -u " + user_ + " -- " + command;
    int st = std::system((full + " >>" + dir_ + "/setup.log 2>&1").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

PostgresCluster::PostgresCluster(bool durable) {
    bin_ = _postgres_bin();
    if (bin_.empty()) {
        why_not_ = "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)";
        return;
    }
    dir_ = "/tmp/drillwise-account-pg-" + std::to_string(getpid());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (geteuid() == 0) {
        // PostgreSQL will not run as root: the cluster belongs to `nobody`.
        const passwd* pw = getpwnam("nobody");
        if (!pw) {
            why_not_ = "running as root and there is no user 'nobody' to run PostgreSQL as";
            return;
        }
        user_ = "nobody";
        // initdb runs as nobody and has to create data inside this folder, so the owner must
        // change before it.
        if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            why_not_ = "cannot hand " + dir_ + " to nobody";
            return;
        }
    }
    port_ = _free_port();
    if (_run(bin_ + "/initdb -D " + dir_ + "/data -A trust -U postgres --no-sync") != 0) {
        why_not_ = "initdb failed: " + _read(dir_ + "/setup.log");
        return;
    }
    std::string options = "-k " + dir_ + " -p " + std::to_string(port_) +
                          " -c listen_addresses=127.0.0.1 -c max_connections=300" +
                          (durable ? "" : " -c fsync=off");
    // With -w, pg_ctl waits up to 30 seconds for the server to be ready, so running_ is set only
    // after that. The single quotes keep the options together as one argument of -o.
    if (_run(bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -t 30 -o '" + options + "' start") !=
        0) {
        why_not_ = "pg_ctl start failed: " + _read(dir_ + "/setup.log") + _read(dir_ + "/server.log");
        return;
    }
    running_ = true;
}

PostgresCluster::~PostgresCluster() {
    // Immediate mode skips the shutdown checkpoint, which costs nothing because the data folder is
    // deleted next.
    if (running_) _run(bin_ + "/pg_ctl -D " + dir_ + "/data -m immediate -w stop");
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

std::string PostgresCluster::new_database() {
    std::string base = "postgresql://postgres@127.0.0.1:" + std::to_string(port_);
    std::string name = "db_";
    name += std::to_string(++databases_);
    // CREATE DATABASE has to be sent from an existing database, here the postgres one that initdb
    // makes.
    postgres::PgConnection admin(base + "/postgres");
    admin.exec("CREATE DATABASE " + name);
    return base + "/" + name;
}

PostgresCluster& PostgresCluster::shared() {
    // Lives until the process ends; its destructor stops the server.
    static PostgresCluster cluster;
    return cluster;
}

}  // namespace drillwise::account_service::testing
