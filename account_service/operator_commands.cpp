/*
 * Runs each operator command as one pass over a freshly opened storage: look up or create, report,
 * return an exit status. Exceptions from the storage or crypto calls end as a line on `err` and
 * status 1, so callers need no handler for them.
 */
#include "account_service/operator_commands.h"

#include "account_service/clock.h"
#include "account_service/crypto.h"
#include "account_service/storage.h"

namespace drillwise::account_service {

int add_user(const std::string& db_url, const std::string& name, std::ostream& out, std::ostream& err) {
    try {
        auto storage = open_storage(db_url);
        std::string password = new_password();
        // The insert comes before the printing, so a taken name never shows a password that
        // belongs to no account.
        storage->create_password_user(name, hash_password(password));
        out << "Created user " << name << ". One-time password (shown only now):\n" << password << "\n";
        return 0;
    } catch (const DuplicateKey&) {
        err << "drillwise-account-service: a user named " << name << " already exists\n";
    } catch (const std::exception& e) {
        err << "drillwise-account-service: " << e.what() << "\n";
    }
    return 1;
}

int approve_device(const std::string& db_url, const std::string& user_code, const std::string& name,
                   std::ostream& out, std::ostream& err) {
    try {
        auto storage = open_storage(db_url);
        auto user = storage->find_password_user(name);
        if (!user) {
            err << "drillwise-account-service: no user named " << name << " (create one with add-user)\n";
            return 1;
        }
        std::string code = normalize_user_code(user_code);
        // An empty normalized code is refused without a query. The decision itself is a
        // conditional update, so a code that is already decided or expired gives false here.
        if (code.empty() || !storage->decide_device_code(code, user->first.id, now_ms())) {
            err << "drillwise-account-service: no pending sign-in with the code " << user_code
                << " (it may have expired or been used)\n";
            return 1;
        }
        out << "Approved " << format_user_code(code) << " for " << name << ".\n";
        return 0;
    } catch (const std::exception& e) {
        err << "drillwise-account-service: " << e.what() << "\n";
    }
    return 1;
}

}  // namespace drillwise::account_service
