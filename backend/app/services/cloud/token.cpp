/*
 * Chooses where the account token is kept and reads, writes or erases it there. Each of these
 * operations builds its store and its key from the configuration when it is called, so no open
 * store is held between calls. Store failures pass through one wrapper that turns them into
 * CloudSyncError. A read first moves a token still lying in the sync state table, so it then finds
 * that token in the store.
 */
#include "app/services/cloud/token.h"

#include <filesystem>

#include "app/config.h"
#include "app/services/cloud/errors.h"
#include "app/services/cloud/sync_state.h"

namespace drillwise::services::cloud {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view FILE_PREFIX = "file:";

fs::path _absolute(const fs::path& p) {
    std::error_code ec;
    // Resolves links in the part of the path that exists, so a file not yet created can still be
    // compared with the data directory.
    fs::path out = fs::weakly_canonical(fs::absolute(p, ec), ec);
    return ec ? fs::absolute(p) : out;
}

// True when `file` lies in `folder` or below it.
bool _inside(const fs::path& file, const fs::path& folder) {
    // Compares whole path components, not characters: /srv/data2/t is not inside /srv/data,
    // because "data2" differs from "data".
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
        if (d->empty()) continue;  // a trailing separator
        if (f == file.end() || *f != *d) return false;
    }
    return true;
}

std::unique_ptr<platform::CredentialStore> _file_store(const fs::path& path) {
    const fs::path file = _absolute(path);
    if (_inside(file, _absolute(config::config().DATA_DIR)))
        throw CloudSyncError(
            "The account token must be kept outside the data directory: set DRILLWISE_CREDENTIAL_STORE=file:PATH "
            "to a file elsewhere.");
    return platform::file_credential_store(file);
}

template <class F>
auto _using_store(const char* what, F&& use) {
    try {
        return use();
    } catch (const platform::CredentialStoreError& e) {
        throw CloudSyncError(std::string("The account token could not be ") + what + ": " + e.what());
    }
}

}  // namespace

std::unique_ptr<platform::CredentialStore> _credential_store() {
    const config::Config& c = config::config();
    if (!c.CREDENTIAL_STORE.empty()) {
        const std::string& choice = c.CREDENTIAL_STORE;
        // The prefix must stand at the very start, and a bare "file:" without a path is refused
        // too.
        if (choice.rfind(FILE_PREFIX, 0) != 0 || choice.size() == FILE_PREFIX.size())
            throw CloudSyncError("DRILLWISE_CREDENTIAL_STORE must be file:PATH.");
        return _file_store(choice.substr(FILE_PREFIX.size()));
    }
    if (auto system = platform::system_credential_store()) return system;
    if (c.CREDENTIAL_FILE_DEFAULT.empty())
        throw CloudSyncError(
            "There is no place to keep the account token: set HOME or DRILLWISE_CREDENTIAL_STORE=file:PATH.");
    return _file_store(c.CREDENTIAL_FILE_DEFAULT);
}

platform::CredentialKey _credential_key() {
    const config::Config& c = config::config();
    // The resolved path makes different spellings of one directory give the same entry; another
    // directory or service address gives another entry.
    return {c.ACCOUNT_API_URL, _absolute(c.DATA_DIR).string()};
}

std::optional<std::string> stored_token(db::Connection& conn) {
    if (auto legacy = get_state(conn, "access_token")) {
        // Asked before the delete, whose write could itself open a transaction; a caller's own
        // transaction must not be committed here.
        const bool own_transaction = !conn.in_transaction();
        // Stored before the row is deleted: if the store throws, the row remains and the next call
        // tries again. An empty value is only deleted, so it cannot replace a good token.
        if (!legacy->empty()) store_token(*legacy);
        delete_state(conn, "access_token");
        if (own_transaction) conn.commit();
    }
    auto token = _using_store("read", [&] { return _credential_store()->read(_credential_key()); });
    if (!token || token->empty()) return std::nullopt;
    return token;
}

void store_token(const std::string& token) {
    _using_store("stored", [&] { _credential_store()->write(_credential_key(), token); });
}

void forget_token() {
    _using_store("removed", [&] { _credential_store()->erase(_credential_key()); });
}

}  // namespace drillwise::services::cloud
