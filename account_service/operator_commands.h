// The console commands an operator runs against the database, without the server:
// creating a password user and approving a device sign-in for one.
#pragma once

#include <ostream>
#include <string>

namespace drillwise::account_service {

// Creates the password user `name` with a new random password and prints the password
// (once; only its hash is kept) on `out`. Returns the exit status: 0, or 1 with the
// reason on `err` (name taken, database unusable).
int add_user(const std::string& db_url, const std::string& name, std::ostream& out, std::ostream& err);

// Approves the pending sign-in with `user_code` (as shown, dashes and case free) for the
// password user `name`. Returns 0, or 1 with the reason on `err` (no such user, no such
// pending code, database unusable).
int approve_device(const std::string& db_url, const std::string& user_code, const std::string& name,
                   std::ostream& out, std::ostream& err);

}  // namespace drillwise::account_service
