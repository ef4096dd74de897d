// Keeping a secret (a bearer token) outside any file the application shares: the
// operating system's credential store when there is one, else a file that only its
// owner may read. Each entry is keyed by two texts (on Drillwise: the address of the
// service the secret is for, and the installation it belongs to), so two installations
// on one machine never read each other's secret.
//
// The stores:
//   - Apple systems: the user's login Keychain, one generic password per entry.
//   - Linux: the Secret Service (GNOME Keyring, KWallet ...) through libsecret, when one
//     answers on the session bus; the probe runs once per process.
//   - Everywhere else, or when chosen explicitly: a JSON file written with mode 0600 in a
//     folder made with mode 0700.
//
// Thread safety: every store may be used from several threads at once. The file store
// also serialises writers of other processes with an advisory lock beside the file.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace drillwise::platform {

// A store that could not be read or written; the message says which store and why,
// never the secret.
struct CredentialStoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What an entry is for.
struct CredentialKey {
    std::string service;  // the service the secret opens, e.g. its base URL
    std::string owner;    // what holds it on this machine, e.g. an installation's folder
};

class CredentialStore {
  public:
    virtual ~CredentialStore() = default;
    // The secret of `key`, or nullopt when there is none. Raises CredentialStoreError.
    virtual std::optional<std::string> read(const CredentialKey& key) = 0;
    // Stores `secret` for `key`, replacing an earlier one. Raises CredentialStoreError.
    virtual void write(const CredentialKey& key, const std::string& secret) = 0;
    // Removes the entry of `key`; no entry is fine. Raises CredentialStoreError.
    virtual void erase(const CredentialKey& key) = 0;
    // A short name for messages: "Keychain", "Secret Service" or the file's path.
    virtual std::string name() const = 0;
};

// The file store at `path`: {"entries": [{"service", "owner", "secret"}, ...]}. The file
// and its folder are created on the first write (folder 0700, file 0600, replaced whole
// on every write so a reader never sees half of it). A missing file holds no entries; an
// unreadable or malformed one raises CredentialStoreError on read and is not
// overwritten.
std::unique_ptr<CredentialStore> file_credential_store(const std::filesystem::path& path);

// The operating system's store: the Keychain on Apple systems; the Secret Service when
// one answers on the session bus (a bus address in DBUS_SESSION_BUS_ADDRESS or at
// $XDG_RUNTIME_DIR/bus; the bus is never launched for this). nullptr when there is none.
std::unique_ptr<CredentialStore> system_credential_store();

}  // namespace drillwise::platform
