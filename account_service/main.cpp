// drillwise-account-service: the sync server Drillwise devices sign in to and exchange
// their study events through. See command_line.h for the commands.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "account_service/command_line.h"
#include "account_service/crypto.h"
#include "account_service/operator_commands.h"
#include "account_service/server.h"

using namespace drillwise::account_service;

// Exit status 2 means a command line that could not be understood, 1 a failed start-up; otherwise
// the command's own result is returned.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    Command cmd;
    try {
        // With the error_code form a deleted or unreadable working directory gives an empty path;
        // the throwing form would escape, as only UsageError is caught here.
        std::error_code ec;
        auto cwd = std::filesystem::current_path(ec);
        cmd = parse_command_line(args, [](const char* name) { return std::getenv(name); }, cwd.string());
    } catch (const UsageError& e) {
        std::cerr << "drillwise-account-service: " << e.what() << "\n"
                  << "Run 'drillwise-account-service --help' for usage.\n";
        return 2;
    }
    try {
        // Runs before any command, because add_user hashes a password and the server depends on
        // the same set-up. A failure stops the program before a database is opened.
        init_crypto();
    } catch (const std::exception& e) {
        std::cerr << "drillwise-account-service: " << e.what() << "\n";
        return 1;
    }
    switch (cmd.kind) {
        case Command::Kind::help:
            std::cout << usage_text();
            return 0;
        case Command::Kind::serve:
            return serve(cmd.settings);
        case Command::Kind::add_user:
            return add_user(cmd.settings.db_url, cmd.user_name, std::cout, std::cerr);
        case Command::Kind::approve_device:
            return approve_device(cmd.settings.db_url, cmd.user_code, cmd.user_name, std::cout, std::cerr);
    }
    return 1;
}
