/*
 * Finds processes by walking the numeric folders of /proc and parsing the stat file in each. Both
 * public functions share that walk and the parser and differ in their filter: one keeps the
 * non-zombies of a session, the other the zombies whose parent is this process. The result is a
 * snapshot, and a process whose stat can no longer be read is skipped.
 */
#include "support/browser_processes.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace drillwise::testing {

namespace {

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp.
struct _Stat {
    std::string comm;
    char state = '?';
    pid_t ppid = 0;
    pid_t pgrp = 0;
    pid_t session = 0;
};

bool _read_stat(const std::filesystem::path& dir, _Stat& out) {
    std::ifstream in(dir / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A command name may itself hold spaces and parentheses, so it runs from the first "(" to the
    // last ")": "7 (a) b) S 1" gives "a) b", and the fields are read after that.
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    out.comm = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    rest >> out.state >> out.ppid >> out.pgrp >> out.session;
    return static_cast<bool>(rest);
}

}  // namespace

std::vector<std::string> live_processes_in_session(pid_t sid) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        _Stat st;
        if (_read_stat(entry.path(), st) && st.session == sid && st.state != 'Z') out.push_back(name + " " + st.comm);
    }
    return out;
}

std::vector<pid_t> zombie_children() {
    std::vector<pid_t> out;
    const pid_t self = ::getpid();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        _Stat st;
        if (_read_stat(entry.path(), st) && st.ppid == self && st.state == 'Z') out.push_back(std::stoi(name));
    }
    return out;
}

}  // namespace drillwise::testing
