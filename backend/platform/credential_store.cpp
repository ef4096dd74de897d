/*
 * Keeps secrets by service and owner behind one interface, in a JSON file, the Keychain or the
 * Secret Service, depending on the factory called and the platform. The file store loads the whole
 * list on each operation; a change goes through _update, which holds a mutex and a lock file while
 * it loads, edits and replaces the file. The Keychain store builds a fresh query each time. The
 * Secret Service store uses a function table loaded at run time and a cache shared by the whole
 * process, and is handed out after a probe has found the service answering.
 */
#include "platform/credential_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/atomic_file.h"

#if defined(__APPLE__)
#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>
#elif defined(DRILLWISE_HAVE_LIBSECRET)
#include <libsecret/secret.h>

#include "platform/shared_library.h"
#endif

namespace drillwise::platform {

namespace fs = std::filesystem;

namespace {

// ---- the file store ---------------------------------------------------------------------

class _FileStore : public CredentialStore {
  public:
    explicit _FileStore(fs::path path) : path_(std::move(path)) {}

    std::optional<std::string> read(const CredentialKey& key) override {
        std::lock_guard lock(mutex_);
        // The lock file is not taken here: a writer in another process replaces the file whole, so
        // this load sees either the old list or the new one.
        const nlohmann::json entries = _load();
        for (const auto& e : entries)
            if (_matches(e, key)) return e["secret"].get<std::string>();
        return std::nullopt;
    }

    void write(const CredentialKey& key, const std::string& secret) override {
        // Removing first makes this a replacement: if the file holds two entries for the key, both
        // go and one is appended.
        _update([&](nlohmann::json& entries) {
            _remove(entries, key);
            entries.push_back({{"service", key.service}, {"owner", key.owner}, {"secret", secret}});
        });
    }

    void erase(const CredentialKey& key) override {
        _update([&](nlohmann::json& entries) { _remove(entries, key); });
    }

    std::string name() const override { return path_.string(); }

  private:
    static bool _matches(const nlohmann::json& e, const CredentialKey& key) {
        // An entry without a string secret never matches, so read passes over it and _remove keeps
        // it, even when service and owner are equal. A missing service or owner counts as empty
        // text.
        return e.is_object() && e.value("service", "") == key.service && e.value("owner", "") == key.owner &&
               e.contains("secret") && e["secret"].is_string();
    }

    static void _remove(nlohmann::json& entries, const CredentialKey& key) {
        nlohmann::json kept = nlohmann::json::array();
        for (auto& e : entries)
            if (!_matches(e, key)) kept.push_back(std::move(e));
        entries = std::move(kept);
    }

    [[noreturn]] void _fail(const std::string& what) const {
        throw CredentialStoreError("The credential file " + path_.string() + " " + what);
    }

    // The entries of the file; none when it does not exist.
    nlohmann::json _load() const {
        std::error_code ec;
        // Just a definite "does not exist" counts as an empty store. When the check itself fails,
        // ec is set and the code goes on to open the file, so an unreachable file gives an error,
        // not an empty list that a write would then save.
        if (!fs::exists(path_, ec) && !ec) return nlohmann::json::array();
        std::ifstream in(path_, std::ios::binary);
        if (!in) _fail("cannot be read.");
        std::stringstream text;
        text << in.rdbuf();
        // The third argument turns off parse exceptions: bad JSON gives a discarded value, which
        // is not an object and so fails the next test. An empty file is refused the same way.
        nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
        if (!doc.is_object() || !doc.contains("entries") || !doc["entries"].is_array())
            _fail("is not a Drillwise credential file; it was left as it is.");
        return doc["entries"];
    }

    // Read, change and write back under an advisory lock that other processes sharing
    // the file also take, so no writer loses another's entry.
    template <class F>
    void _update(F&& change) {
        // The mutex covers this object's threads. The flock belongs to the descriptor opened
        // below, so it also holds back another store object on the same path, in this process or
        // elsewhere.
        std::lock_guard lock(mutex_);
        const fs::path folder = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
        std::error_code ec;
        if (!fs::exists(folder, ec)) {
            fs::create_directories(folder, ec);
            if (ec) _fail("cannot be created: " + ec.message() + ".");
            ::chmod(folder.c_str(), 0700);  // a new folder is the user's alone
        }
        // The lock sits on a separate file because the credential file is replaced on each write:
        // a lock on that one would stay with the old file while the next writer locked the new
        // one.
        const fs::path lock_path = path_.string() + ".lock";
        int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) _fail("cannot be locked: " + std::string(std::strerror(errno)) + ".");
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        try {
            // Loading has to follow the lock; a list read earlier could lack an entry another
            // process has just added, and writing it back would drop that entry. A failed load
            // throws before the write, so a malformed file stays untouched.
            nlohmann::json entries = _load();
            change(entries);
            write_file_atomically(path_, nlohmann::json{{"entries", entries}}.dump(2), 0600);
        } catch (const fs::filesystem_error& e) {
            ::close(fd);
            _fail("cannot be written: " + e.code().message() + ".");
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);  // also releases the lock
    }

    fs::path path_;
    std::mutex mutex_;
};

// ---- the operating system's stores ------------------------------------------------------

#if defined(__APPLE__)

// A CoreFoundation object released when it goes out of scope.
template <class T>
struct _Cf {
    // Holds one reference, which the destructor gives up; a copy of the struct would release it
    // twice. CFRelease does not accept null, so an unfilled ref is skipped.
    T ref = nullptr;
    ~_Cf() {
        if (ref) CFRelease(ref);
    }
};

CFStringRef _cf_string(const std::string& text) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size()),
                                   kCFStringEncodingUTF8, false);
}

class _Keychain : public CredentialStore {
  public:
    std::optional<std::string> read(const CredentialKey& key) override {
        _Cf<CFMutableDictionaryRef> query{_query(key)};
        // Without this the search would report a match but not hand over the secret; with a limit
        // of one the result is a single CFData, as the cast below expects.
        CFDictionarySetValue(query.ref, kSecReturnData, kCFBooleanTrue);
        CFDictionarySetValue(query.ref, kSecMatchLimit, kSecMatchLimitOne);
        _Cf<CFTypeRef> data;
        OSStatus st = SecItemCopyMatching(query.ref, &data.ref);
        if (st == errSecItemNotFound) return std::nullopt;
        if (st != errSecSuccess) _fail("read", st);
        auto bytes = static_cast<CFDataRef>(data.ref);
        return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(bytes)), size_t(CFDataGetLength(bytes)));
    }

    void write(const CredentialKey& key, const std::string& secret) override {
        // SecItemAdd refuses an item whose class, service and account already exist, so the
        // earlier one goes first. erase accepts a missing item, which makes this work for a first
        // write too.
        erase(key);
        _Cf<CFMutableDictionaryRef> item{_query(key)};
        _Cf<CFDataRef> data{CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(secret.data()), CFIndex(secret.size()))};
        _Cf<CFStringRef> label{_cf_string("Drillwise account token")};
        CFDictionarySetValue(item.ref, kSecValueData, data.ref);
        CFDictionarySetValue(item.ref, kSecAttrLabel, label.ref);
        OSStatus st = SecItemAdd(item.ref, nullptr);
        if (st != errSecSuccess) _fail("written", st);
    }

    void erase(const CredentialKey& key) override {
        _Cf<CFMutableDictionaryRef> query{_query(key)};
        OSStatus st = SecItemDelete(query.ref);
        if (st != errSecSuccess && st != errSecItemNotFound) _fail("changed", st);
    }

    std::string name() const override { return "Keychain"; }

  private:
    static CFMutableDictionaryRef _query(const CredentialKey& key) {
        CFMutableDictionaryRef q = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
        // The dictionary's callbacks retain its values, so service and owner may be released when
        // this function ends. The dictionary itself is the caller's to release.
        _Cf<CFStringRef> service{_cf_string(key.service)};
        _Cf<CFStringRef> owner{_cf_string(key.owner)};
        CFDictionarySetValue(q, kSecClass, kSecClassGenericPassword);
        CFDictionarySetValue(q, kSecAttrService, service.ref);
        CFDictionarySetValue(q, kSecAttrAccount, owner.ref);
        return q;
    }

    [[noreturn]] static void _fail(const char* what, OSStatus st) {
        throw CredentialStoreError("The Keychain entry could not be " + std::string(what) + " (status " +
                                   std::to_string(int(st)) + ").");
    }
};

#elif defined(DRILLWISE_HAVE_LIBSECRET)

// The libsecret calls this module makes, loaded when the store is first asked for
// (shared_library.h); GLib's error type comes with it.
struct _Secret {
    gchar* (*lookup_sync)(const SecretSchema*, GCancellable*, GError**, ...);
    gboolean (*store_sync)(const SecretSchema*, const gchar*, const gchar*, const gchar*, GCancellable*, GError**, ...);
    gboolean (*clear_sync)(const SecretSchema*, GCancellable*, GError**, ...);
    void (*password_free)(gchar*);
    void (*error_free)(GError*);
};

// Null when libsecret is not installed. Loaded once.
const _Secret* _secret() {
    // The failure is caught inside the initialiser, so a missing library is remembered as nullopt
    // and not looked for again in this process.
    static const std::optional<_Secret> api = []() -> std::optional<_Secret> {
        try {
            void* lib = open_shared_library({"libsecret-1.so.0"});
            _Secret s{};
            bind_shared_function(lib, s.lookup_sync, "secret_password_lookup_sync");
            bind_shared_function(lib, s.store_sync, "secret_password_store_sync");
            bind_shared_function(lib, s.clear_sync, "secret_password_clear_sync");
            bind_shared_function(lib, s.password_free, "secret_password_free");
            bind_shared_function(lib, s.error_free, "g_error_free");
            return s;
        } catch (const SharedLibraryError&) {
            return std::nullopt;
        }
    }();
    return api ? &*api : nullptr;
}

const SecretSchema* _schema() {
    static const SecretSchema schema = [] {
        // Zeroing matters: the attribute list ends at the first entry with a null name, here the
        // third. The two names must match those passed in the calls below.
        SecretSchema s{};
        s.name = "app.drillwise.Credential";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"owner", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// The message of a GError, which is then freed.
std::string _take_message(GError* error) {
    std::string message = error && error->message ? error->message : "unknown error";
    if (error) _secret()->error_free(error);
    return message;
}

// True when a session bus is there to ask; GLib would otherwise try to launch one.
bool _session_bus_known() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    // With XDG_RUNTIME_DIR set to /run/user/1000 this checks /run/user/1000/bus, and a plain file
    // of that name does not count.
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// What this process last read or wrote per entry. Pages ask for the token on every
// render, and each lookup is a round trip on the bus (and may make the keyring ask to be
// unlocked); an entry is only ever changed by the installation that owns it.
struct _SecretCache {
    std::mutex mutex;
    // A nullopt value records that the entry is known to be absent; a key missing from the map
    // means the service has to be asked.
    std::map<std::pair<std::string, std::string>, std::optional<std::string>> entries;
};

// One cache serves the process, because system_credential_store makes a new store object on each
// call and a cache per object would start empty each time.
_SecretCache& _cache() {
    static _SecretCache cache;
    return cache;
}

// The methods use _secret() without a null test, so an object may exist only where the library has
// loaded; system_credential_store sees to this by probing first.
class _SecretService : public CredentialStore {
  public:
    std::optional<std::string> read(const CredentialKey& key) override {
        auto& cache = _cache();
        {
            std::lock_guard lock(cache.mutex);
            auto it = cache.entries.find({key.service, key.owner});
            if (it != cache.entries.end()) return it->second;
        }
        // The lock is not held during the lookup, so a slow answer or an unlock prompt does not
        // block readers of cached entries. If the lookup throws, nothing is cached and the next
        // read asks again.
        auto found = _lookup(key);
        std::lock_guard lock(cache.mutex);
        cache.entries[{key.service, key.owner}] = found;
        return found;
    }

    void write(const CredentialKey& key, const std::string& secret) override {
        {
            std::lock_guard lock(_cache().mutex);
            // Forgetting the cached value before the call means that after a failed store the next
            // read asks the service, instead of repeating a value that may no longer be right.
            _cache().entries.erase({key.service, key.owner});
        }
        GError* error = nullptr;
        _secret()->store_sync(_schema(), SECRET_COLLECTION_DEFAULT, "Drillwise account token", secret.c_str(), nullptr,
                              &error, "service", key.service.c_str(), "owner", key.owner.c_str(), nullptr);
        if (error) throw CredentialStoreError("The Secret Service could not store the token: " + _take_message(error));
        std::lock_guard lock(_cache().mutex);
        _cache().entries[{key.service, key.owner}] = secret;
    }

    void erase(const CredentialKey& key) override {
        {
            std::lock_guard lock(_cache().mutex);
            _cache().entries.erase({key.service, key.owner});
        }
        GError* error = nullptr;
        _secret()->clear_sync(_schema(), nullptr, &error, "service", key.service.c_str(), "owner", key.owner.c_str(),
                              nullptr);
        if (error) throw CredentialStoreError("The Secret Service could not remove the token: " + _take_message(error));
        std::lock_guard lock(_cache().mutex);
        _cache().entries[{key.service, key.owner}] = std::nullopt;
    }

    std::string name() const override { return "Secret Service"; }

  private:
    static std::optional<std::string> _lookup(const CredentialKey& key) {
        GError* error = nullptr;
        gchar* secret = _secret()->lookup_sync(_schema(), nullptr, &error, "service", key.service.c_str(), "owner",
                                               key.owner.c_str(), nullptr);
        if (error) throw CredentialStoreError("The Secret Service could not be read: " + _take_message(error));
        if (!secret) return std::nullopt;
        std::string out(secret);
        _secret()->password_free(secret);
        return out;
    }
};

// Whether a Secret Service answers: a lookup that finds nothing still answers.
bool _secret_service_answers() {
    if (!_session_bus_known() || !_secret()) return false;
    GError* error = nullptr;
    gchar* found = _secret()->lookup_sync(_schema(), nullptr, &error, "service", "drillwise-probe", "owner",
                                          "drillwise-probe", nullptr);
    if (found) _secret()->password_free(found);
    if (error) {
        _secret()->error_free(error);
        return false;
    }
    return true;
}

#endif

}  // namespace

std::unique_ptr<CredentialStore> file_credential_store(const fs::path& path) {
    return std::make_unique<_FileStore>(path);
}

std::unique_ptr<CredentialStore> system_credential_store() {
#if defined(__APPLE__)
    return std::make_unique<_Keychain>();
#elif defined(DRILLWISE_HAVE_LIBSECRET)
    // Asked once: a page render must not wait on the bus every time.
    static const bool answers = _secret_service_answers();
    if (answers) return std::make_unique<_SecretService>();
    // The answer holds until the process ends, so a service started later is not used before a
    // restart.
    return nullptr;
#else
    return nullptr;
#endif
}

}  // namespace drillwise::platform
