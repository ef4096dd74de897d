// The command line of drillwise-account-service:
//   serve          [--db URL] [--listen HOST:PORT] [--public-url URL] [options]
//   add-user       [--db URL] NAME
//   approve-device [--db URL] USER_CODE NAME
//   --help
// Every flag also reads as --flag=value. Settings left off come from the environment
// (DRILLWISE_ACCOUNT_DB, DRILLWISE_ACCOUNT_LISTEN, DRILLWISE_ACCOUNT_PUBLIC_URL,
// DRILLWISE_GITHUB_CLIENT_ID, DRILLWISE_GITHUB_CLIENT_SECRET, DRILLWISE_GITHUB_*_URL),
// then from the defaults: the database is account-service.db in the current folder.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "account_service/service_context.h"

namespace drillwise::account_service {

// A command line that cannot be run; the message says what is wrong. Exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Command {
    enum class Kind { serve, add_user, approve_device, help };
    Kind kind = Kind::help;
    ServeSettings settings;          // serve; settings.db_url for every command
    std::string user_name;           // add-user, approve-device
    std::string user_code;           // approve-device
};

// The usage text printed by --help.
std::string usage_text();

// Reads `args` (without the program name). `env` looks up an environment variable
// (nullptr when unset); `cwd` is the current folder, for the default database.
// Raises UsageError.
Command parse_command_line(const std::vector<std::string>& args,
                           const std::function<const char*(const char*)>& env, const std::string& cwd);

// True when `name` is fit for an operator-created user: 1 to 64 of A-Z a-z 0-9 . _ @ -
bool valid_user_name(const std::string& name);

}  // namespace drillwise::account_service
