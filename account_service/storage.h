// Everything the account service keeps, behind one small interface with two engines:
// SQLite (one file, the default) and PostgreSQL (several service processes sharing one
// database). The engine is chosen by the database URL.
//
// What is stored: users (operator-created with a password, or signed in through GitHub),
// pending device sign-ins, bearer tokens (SHA-256 digests only), the devices that pushed,
// and each account's events with their sequence numbers.
//
// Sequence numbers are per account: 1, 2, 3, ... with no gaps, assigned by the database
// inside the push transaction, and an account's pushes are serialised, so an event with
// seq N is never visible before every event of that account with a smaller seq. A pull
// cursor therefore never passes an event that has yet to commit.
//
// A Storage is shared by all request threads: every method is thread-safe and runs in
// its own transaction. Every method raises StorageError when the database fails.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace drillwise::account_service {

// A database failure (unreachable server, full disk, broken file...).
struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An insert met a row with the same unique key (a user name, a user code).
struct DuplicateKey : StorageError {
    using StorageError::StorageError;
};

// The largest JSON body a pull may answer with: the client reads no more than this.
constexpr size_t PULL_BODY_LIMIT = 2 * 1024 * 1024;
// Room kept in a pull body for everything but the events: `{"cursor":N,"events":[`
// and `],"has_more":false}`.
constexpr size_t PULL_ENVELOPE_BYTES = 128;
// The largest stored event that still fits a pull page on its own, its `"seq":N,` added.
constexpr size_t MAX_EVENT_BYTES = PULL_BODY_LIMIT - PULL_ENVELOPE_BYTES - 32;
// How many bytes an event adds to a pull body: its stored text, `"seq":N,` and a comma.
size_t pulled_event_bytes(int64_t seq, size_t body_bytes);

struct User {
    std::string id;        // random, 32 hexadecimal digits
    std::string name;      // the operator-chosen name, or the GitHub login
    std::string provider;  // "password" or "github"
};

// A pending or finished device sign-in.
struct DeviceCode {
    std::string device_code_hash;  // SHA-256 hex of the device code
    std::string user_code;         // normalised, 8 letters
    std::string client_id;
    int64_t created_ms = 0;
    int64_t expires_ms = 0;
    int interval_s = 5;
    std::string status = "pending";  // "pending", "approved", "denied" or "consumed"
    std::optional<std::string> user_id;  // set once approved
};

enum class RedeemOutcome {
    unknown,    // no such device code, or another client's
    expired,    // past its expiry and not yet redeemed
    denied,     // the user refused it
    consumed,   // it already yielded its token
    slow_down,  // still pending, and polled sooner than its interval after the last poll
    pending,    // still pending
    issued,     // approved: the token is stored and the code is consumed
};

struct DeviceInfo {
    std::string id;
    std::string name;
    std::string platform;
    std::string app_version;
};

// One event of a push: its id and its text as stored (canonical JSON of the object).
struct PushEvent {
    std::string event_id;
    std::string body;
};

struct PushResult {
    int accepted = 0;   // newly stored
    int duplicate = 0;  // already stored for this account (or repeated in this push)
};

struct PulledEvent {
    int64_t seq = 0;
    std::string body;
};

struct PullPage {
    std::vector<PulledEvent> events;  // ascending seq
    // The last event's seq; when there is none, `after`, or the account's last seq when
    // `after` is past it (a device whose cursor ran ahead, say after the service's
    // database was restored from a backup, learns where the account really ends).
    int64_t cursor = 0;
    bool has_more = false;
};

class Storage {
  public:
    virtual ~Storage() = default;

    // A cheap round trip to the database, for /healthz.
    virtual void ping() = 0;

    // Users.
    // Creates a password user; raises DuplicateKey when `name` is taken by one.
    virtual User create_password_user(const std::string& name, const std::string& password_hash) = 0;
    // The password user called `name` and its password hash.
    virtual std::optional<std::pair<User, std::string>> find_password_user(const std::string& name) = 0;
    // The user of GitHub account `github_id`, created on first sign-in; the name
    // follows the login.
    virtual User upsert_github_user(const std::string& github_id, const std::string& login) = 0;

    // Device sign-in.
    // Stores a new pending code; raises DuplicateKey when its user code is in use.
    // Also forgets codes that expired more than a day ago.
    virtual void insert_device_code(const DeviceCode& code) = 0;
    virtual std::optional<DeviceCode> find_device_code(const std::string& user_code) = 0;
    // Approves (user_id given) or denies (nullopt) a pending, unexpired code. False
    // when the code is unknown, expired or no longer pending.
    virtual bool decide_device_code(const std::string& user_code, const std::optional<std::string>& user_id,
                                    int64_t now_ms) = 0;
    // Binds a GitHub sign-in (the digest of its `state`) to a pending code. False when
    // the code is not pending.
    virtual bool bind_oauth_state(const std::string& user_code, const std::string& state_hash) = 0;
    // The code a GitHub sign-in started for.
    virtual std::optional<DeviceCode> find_device_code_by_oauth_state(const std::string& state_hash) = 0;
    // One poll of the token endpoint, atomically: records the poll time and, when the
    // code is approved, stores `token_hash` for its user and marks the code consumed, so
    // a code yields one token only. `client_id` must be the one that asked for the code.
    virtual RedeemOutcome redeem_device_code(const std::string& device_code_hash, const std::string& client_id,
                                             const std::string& token_hash, int64_t now_ms) = 0;

    // Tokens.
    // The user that holds the token with this digest.
    virtual std::optional<User> user_for_token(const std::string& token_hash) = 0;
    // Forgets the token; false when there was none.
    virtual bool revoke_token(const std::string& token_hash) = 0;

    // Events.
    // Stores `events` for `user_id` in one transaction, in order, skipping event ids the
    // account already has; records `device` when given. Nothing is stored on failure.
    virtual PushResult push_events(const std::string& user_id, const std::optional<DeviceInfo>& device,
                                   const std::vector<PushEvent>& events, int64_t now_ms) = 0;
    // The account's events after seq `after`, at most `limit` of them, and no more than
    // fit `byte_budget` by pulled_event_bytes (the first always does: pushes refuse
    // events over MAX_EVENT_BYTES).
    virtual PullPage pull_events(const std::string& user_id, int64_t after, int limit, size_t byte_budget) = 0;
};

// Opens the database named by `url` and creates its tables when missing:
//   sqlite:///absolute/path.db  (or sqlite://relative/path.db)
//   postgresql://... or postgres://...  (a libpq connection URI)
// Raises std::invalid_argument for another scheme or an empty path, StorageError when
// the database cannot be opened.
std::unique_ptr<Storage> open_storage(const std::string& url);

// A poll answered with slow_down came this much sooner than the code's interval after
// the poll before it; a little slack keeps a client polling on time from being told off
// for network jitter.
constexpr int64_t SLOW_DOWN_SLACK_MS = 250;

// The answer to a poll of `code` at `now_ms` whose previous poll was at `last_poll_ms`,
// by `client_id`; `issued` stands for "approved, hand out the token". For the engines,
// which record the poll and store the token in the same transaction.
RedeemOutcome judge_poll(const DeviceCode& code, std::optional<int64_t> last_poll_ms, const std::string& client_id,
                         int64_t now_ms);

// How many of the events (given as seq and stored size, ascending) a page takes: at
// least one when there is any, then while they fit `byte_budget`. For the engines.
size_t events_that_fit(const std::vector<std::pair<int64_t, size_t>>& sized, size_t byte_budget);

}  // namespace drillwise::account_service
