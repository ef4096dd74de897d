/*
 * Keeps users, device codes, tokens and events in SQLite, borrowing one pooled connection per
 * call. Methods that change rows hold a WriteTransaction, through _write for a single statement or
 * directly when several steps belong together; leaving before commit rolls all of them back. A
 * device code goes from pending to approved or denied, and from approved to consumed, with the
 * current status tested under the write lock. Pushes number events from users.last_seq, and pulls
 * page through those numbers.
 */
#include "account_service/sqlite/sqlite_storage.h"

#include <fcntl.h>
#include <unistd.h>

#include "account_service/clock.h"
#include "account_service/crypto.h"
#include "account_service/schema.h"

namespace drillwise::account_service::sqlite {

namespace {

// _device_code reads these by position, 0 to 8, so a change of order or a new column must be made
// in both places.
constexpr const char* DEVICE_CODE_COLUMNS =
    "device_code_hash, user_code, client_id, created_ms, expires_ms, interval_s, status, user_id, last_poll_ms";

// Reads a row selected with DEVICE_CODE_COLUMNS; the last poll time goes to `last_poll`.
DeviceCode _device_code(Statement& st, std::optional<int64_t>* last_poll = nullptr) {
    DeviceCode c;
    c.device_code_hash = st.text(0);
    c.user_code = st.text(1);
    c.client_id = st.text(2);
    c.created_ms = st.int64(3);
    c.expires_ms = st.int64(4);
    c.interval_s = static_cast<int>(st.int64(5));
    c.status = st.text(6);
    if (!st.is_null(7)) c.user_id = st.text(7);
    if (last_poll && !st.is_null(8)) *last_poll = st.int64(8);
    return c;
}

// `where` is pasted into the SQL, so it must be a column name fixed in the code; only `key` is
// bound. The row comes back whatever its status or expiry, which callers have to judge themselves.
std::optional<DeviceCode> _find_code(Database& db, const std::string& where, const std::string& key) {
    auto st = db.prepare(std::string("SELECT ") + DEVICE_CODE_COLUMNS + " FROM device_codes WHERE " + where + " = ?");
    st.bind({key});
    if (!st.step()) return std::nullopt;
    return _device_code(st);
}

// One write statement in a transaction of its own, so that it waits its turn like every
// other write; the number of rows changed.
int _write(Database& db, std::string_view sql, const std::vector<Param>& params) {
    WriteTransaction tx(db);
    int changed = db.run(sql, params);
    tx.commit();
    return changed;
}

// Creates `path` empty, readable by this user only, unless it exists. SQLite gives the
// -wal and -shm files the database's own permissions, so they are private too: they hold
// password hashes and every account's study data.
void _create_private(const std::string& path) {
    // O_EXCL makes the call fail on an existing file, which leaves its contents and mode alone;
    // that is the normal case on a restart, so a failure is not reported here. Passing 0600 at
    // creation leaves no moment with wider permissions.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

}  // namespace

SqliteStorage::SqliteStorage(const std::string& path)
    : pool_([path, this] { return std::make_unique<Database>(path, writer_); }) {
    // Has to come before the first acquire: opening a connection creates a missing file, and then
    // with SQLite's default permissions.
    _create_private(path);
    auto db = pool_.acquire();
    // Runs on every start, also on a file that already has its tables, so the schema must tolerate
    // existing ones.
    db->exec(SCHEMA_SQL);
}

void SqliteStorage::ping() {
    auto db = pool_.acquire();
    db->prepare("SELECT 1").step();
}

User SqliteStorage::create_password_user(const std::string& name, const std::string& password_hash) {
    auto db = pool_.acquire();
    User u{random_hex(), name, "password"};
    // The name is not looked up first: the unique constraint decides, so two simultaneous
    // creations of one name cannot both succeed.
    _write(*db, "INSERT INTO users (id, name, provider, password_hash, created_ms) VALUES (?, ?, 'password', ?, ?)",
           {u.id, name, password_hash, now_ms()});
    return u;
}

std::optional<std::pair<User, std::string>> SqliteStorage::find_password_user(const std::string& name) {
    auto db = pool_.acquire();
    // The provider test keeps a GitHub user with the same name from being found here.
    auto st = db->prepare("SELECT id, name, password_hash FROM users WHERE provider = 'password' AND name = ?");
    st.bind({name});
    if (!st.step()) return std::nullopt;
    return std::pair{User{st.text(0), st.text(1), "password"}, st.text(2)};
}

User SqliteStorage::upsert_github_user(const std::string& github_id, const std::string& login) {
    auto db = pool_.acquire();
    WriteTransaction tx(*db);
    // The new random id counts only for a first sign-in. On a conflict the row keeps its id and
    // takes the new login, so a renamed GitHub account stays the same user.
    db->run("INSERT INTO users (id, name, provider, github_id, created_ms) VALUES (?, ?, 'github', ?, ?) "
            "ON CONFLICT (github_id) DO UPDATE SET name = excluded.name",
            {random_hex(), login, github_id, now_ms()});
    // Reads the id back because the insert may have kept an older one; still inside the
    // transaction, so no other writer can come between.
    auto st = db->prepare("SELECT id, name FROM users WHERE github_id = ?");
    st.bind({github_id});
    if (!st.step()) throw StorageError("the GitHub user vanished while it was stored");
    User u{st.text(0), st.text(1), "github"};
    tx.commit();
    return u;
}

void SqliteStorage::insert_device_code(const DeviceCode& c) {
    auto db = pool_.acquire();
    WriteTransaction tx(*db);
    // The new code's creation time serves as the present. Purging before the insert frees old user
    // codes: one that expired 25 hours ago can be used again, one that expired 23 hours ago still
    // blocks its duplicate.
    db->run("DELETE FROM device_codes WHERE expires_ms < ?", {c.created_ms - 24 * 3600 * 1000});
    db->run("INSERT INTO device_codes (device_code_hash, user_code, client_id, created_ms, expires_ms, interval_s, "
            "status) VALUES (?, ?, ?, ?, ?, ?, 'pending')",
            {c.device_code_hash, c.user_code, c.client_id, c.created_ms, c.expires_ms, int64_t(c.interval_s)});
    tx.commit();
}

std::optional<DeviceCode> SqliteStorage::find_device_code(const std::string& user_code) {
    auto db = pool_.acquire();
    return _find_code(*db, "user_code", user_code);
}

bool SqliteStorage::decide_device_code(const std::string& user_code, const std::optional<std::string>& user_id,
                                       int64_t now) {
    auto db = pool_.acquire();
    // An empty Param binds NULL, so a denied code carries no user.
    Param user = user_id ? Param(*user_id) : Param();
    // Test and change are one statement, so of two competing decisions the first changes one row
    // and the second none. A code whose expires_ms equals `now` already counts as expired, as in
    // judge_poll.
    return _write(*db,
                  "UPDATE device_codes SET status = ?, user_id = ? "
                  "WHERE user_code = ? AND status = 'pending' AND expires_ms > ?",
                  {std::string(user_id ? "approved" : "denied"), user, user_code, now}) == 1;
}

bool SqliteStorage::bind_oauth_state(const std::string& user_code, const std::string& state_hash) {
    auto db = pool_.acquire();
    // A later sign-in for the same code overwrites the earlier digest, after which the earlier
    // state no longer finds the code.
    return _write(*db, "UPDATE device_codes SET oauth_state_hash = ? WHERE user_code = ? AND status = 'pending'",
                  {state_hash, user_code}) == 1;
}

std::optional<DeviceCode> SqliteStorage::find_device_code_by_oauth_state(const std::string& state_hash) {
    auto db = pool_.acquire();
    return _find_code(*db, "oauth_state_hash", state_hash);
}

RedeemOutcome SqliteStorage::redeem_device_code(const std::string& device_code_hash, const std::string& client_id,
                                                const std::string& token_hash, int64_t now) {
    auto db = pool_.acquire();
    // Taken before the SELECT, so two polls at once cannot both see an approved code and each
    // store a token.
    WriteTransaction tx(*db);
    auto st = db->prepare(std::string("SELECT ") + DEVICE_CODE_COLUMNS + " FROM device_codes WHERE device_code_hash = ?");
    st.bind({device_code_hash});
    if (!st.step()) return RedeemOutcome::unknown;
    std::optional<int64_t> last_poll;
    DeviceCode code = _device_code(st, &last_poll);
    RedeemOutcome outcome = judge_poll(code, last_poll, client_id, now);
    // Here the code belongs to another client. Returning without a commit leaves last_poll_ms
    // alone, so that client cannot upset the pacing of the rightful one.
    if (outcome == RedeemOutcome::unknown) return outcome;
    // Recorded for slow_down too, so hasty polls keep restarting the interval: with 5 s, polls at
    // 0, 3 and 6 s get slow_down twice, as each gap is 3 s.
    db->run("UPDATE device_codes SET last_poll_ms = ? WHERE device_code_hash = ?", {now, device_code_hash});
    if (outcome == RedeemOutcome::issued) {
        db->run("UPDATE device_codes SET status = 'consumed' WHERE device_code_hash = ?", {device_code_hash});
        // judge_poll answers issued only when user_id is set, so the dereference holds.
        db->run("INSERT INTO tokens (token_hash, user_id, created_ms) VALUES (?, ?, ?)",
                {token_hash, *code.user_id, now});
    }
    tx.commit();
    return outcome;
}

std::optional<User> SqliteStorage::user_for_token(const std::string& token_hash) {
    auto db = pool_.acquire();
    auto st = db->prepare(
        "SELECT u.id, u.name, u.provider FROM tokens t JOIN users u ON u.id = t.user_id WHERE t.token_hash = ?");
    st.bind({token_hash});
    if (!st.step()) return std::nullopt;
    return User{st.text(0), st.text(1), st.text(2)};
}

bool SqliteStorage::revoke_token(const std::string& token_hash) {
    auto db = pool_.acquire();
    return _write(*db, "DELETE FROM tokens WHERE token_hash = ?", {token_hash}) == 1;
}

PushResult SqliteStorage::push_events(const std::string& user_id, const std::optional<DeviceInfo>& device,
                                      const std::vector<PushEvent>& events, int64_t now) {
    auto db = pool_.acquire();
    WriteTransaction tx(*db);
    // Read under the write lock: no other push can take the same numbers before this one commits.
    auto last = db->prepare("SELECT last_seq FROM users WHERE id = ?");
    last.bind({user_id});
    if (!last.step()) throw StorageError("no such user");
    int64_t seq = last.int64(0);
    PushResult result;
    auto insert = db->prepare(
        "INSERT INTO events (user_id, seq, event_id, body, body_bytes, received_ms) VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (user_id, event_id) DO NOTHING");
    for (const auto& e : events) {
        // The number is offered first and used up only if a row was inserted, so duplicates leave
        // no gap. With last_seq 7, pushing a, b, a stores a as 8 and b as 9, counts one duplicate
        // and ends at 9.
        if (insert.bind({user_id, seq + 1, e.event_id, e.body, int64_t(e.body.size()), now}).run() == 1) {
            ++seq;
            ++result.accepted;
        } else {
            ++result.duplicate;
        }
    }
    db->run("UPDATE users SET last_seq = ? WHERE id = ?", {seq, user_id});
    if (device)
        db->run("INSERT INTO devices (user_id, device_id, name, platform, app_version, last_seen_ms) "
                "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, device_id) DO UPDATE SET name = excluded.name, "
                "platform = excluded.platform, app_version = excluded.app_version, "
                "last_seen_ms = excluded.last_seen_ms",
                {user_id, device->id, device->name, device->platform, device->app_version, now});
    tx.commit();
    return result;
}

PullPage SqliteStorage::pull_events(const std::string& user_id, int64_t after, int limit, size_t byte_budget) {
    auto db = pool_.acquire();
    // One read transaction, so the sizes and the bodies come from the same snapshot.
    db->exec("BEGIN");
    // Ends the read transaction on every return and on exceptions. Declared after `db` and before
    // the statements, it runs once they are gone and before the connection is given back.
    struct Rollback {
        Database& db;
        ~Rollback() { db.rollback(); }
    } end_read{*db};
    // Sizes come first so that bodies beyond the budget are never loaded. The one row past `limit`
    // only shows whether more events wait.
    auto sizes = db->prepare("SELECT seq, body_bytes FROM events WHERE user_id = ? AND seq > ? ORDER BY seq LIMIT ?");
    sizes.bind({user_id, after, int64_t(limit) + 1});
    std::vector<std::pair<int64_t, size_t>> sized;
    while (sizes.step()) sized.emplace_back(sizes.int64(0), static_cast<size_t>(sizes.int64(1)));
    PullPage page;
    size_t take = events_that_fit(std::vector(sized.begin(), sized.begin() + std::min(sized.size(), size_t(limit))),
                                  byte_budget);
    // True when either bound cut the page: 201 rows found with a limit of 200, or 150 found of
    // which 40 fit.
    page.has_more = sized.size() > take;
    // With a limit of at least 1 this means no event follows `after`, since events_that_fit takes
    // the first one whatever its size.
    if (take == 0) {
        auto last = db->prepare("SELECT last_seq FROM users WHERE id = ?");
        last.bind({user_id});
        // With last_seq 12, an `after` of 50 is pulled back to 12.
        page.cursor = last.step() ? std::min(after, last.int64(0)) : after;
        return page;
    }
    int64_t last_seq = sized[take - 1].first;
    auto bodies = db->prepare("SELECT seq, body FROM events WHERE user_id = ? AND seq > ? AND seq <= ? ORDER BY seq");
    bodies.bind({user_id, after, last_seq});
    while (bodies.step()) page.events.push_back({bodies.int64(0), bodies.text(1)});
    page.cursor = last_seq;
    return page;
}

}  // namespace drillwise::account_service::sqlite
