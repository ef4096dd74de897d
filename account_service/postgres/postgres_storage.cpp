/*
 * Implements the storage on PostgreSQL, with each operation running as a lambda on a pooled
 * connection lent by _with_connection. Operations of several statements open a Transaction, which
 * rolls back unless commit() is reached, so an early return or an exception leaves nothing half
 * done. Races between threads or processes are settled in the database, by row locks and
 * conditional updates, not by locks in this class. Sign-in codes move from 'pending' to 'approved'
 * or 'denied', and to 'consumed' once a token is issued.
 */
#include "account_service/postgres/postgres_storage.h"

#include <regex>

#include "account_service/clock.h"
#include "account_service/crypto.h"
#include "account_service/schema.h"

namespace drillwise::account_service::postgres {

namespace {

// Any fixed number: the key of the advisory lock held while the schema is created.
constexpr int64_t SCHEMA_LOCK_KEY = 0x64726c77;

// _device_code reads these columns by position, 0 to 8, so the order here and the indexes there
// must change together.
constexpr const char* DEVICE_CODE_COLUMNS =
    "device_code_hash, user_code, client_id, created_ms, expires_ms, interval_s, status, user_id, last_poll_ms";

DeviceCode _device_code(const PgResult& r, int row, std::optional<int64_t>* last_poll = nullptr) {
    DeviceCode c;
    c.device_code_hash = r.text(row, 0);
    c.user_code = r.text(row, 1);
    c.client_id = r.text(row, 2);
    c.created_ms = r.int64(row, 3);
    c.expires_ms = r.int64(row, 4);
    c.interval_s = static_cast<int>(r.int64(row, 5));
    c.status = r.text(row, 6);
    if (!r.is_null(row, 7)) c.user_id = r.text(row, 7);
    if (last_poll && !r.is_null(row, 8)) *last_poll = r.int64(row, 8);
    return c;
}

// BEGIN now; ROLLBACK on scope exit unless committed (skipped on a broken connection).
class Transaction {
  public:
    explicit Transaction(PgConnection& conn) : conn_(conn) { conn_.exec("BEGIN"); }
    // Runs while the connection is still on loan, so it does not go back with a transaction open.
    // A failed ROLLBACK is swallowed because an exception leaving a destructor ends the program.
    ~Transaction() {
        if (done_ || conn_.broken()) return;
        try {
            conn_.exec("ROLLBACK");
        } catch (const StorageError&) {
        }
    }
    void commit() {
        // Set before the COMMIT so that, if it fails, the destructor does not send a ROLLBACK for
        // a transaction that has already ended.
        done_ = true;
        conn_.exec("COMMIT");
    }

  private:
    PgConnection& conn_;
    bool done_ = false;
};

// `column` is pasted into the SQL text and must be a fixed name from this file; only `key` travels
// as a parameter.
std::optional<DeviceCode> _find_code(PgConnection& conn, const std::string& column, const std::string& key) {
    auto r = conn.exec(std::string("SELECT ") + DEVICE_CODE_COLUMNS + " FROM device_codes WHERE " + column + " = $1",
                       {key});
    if (r.rows() == 0) return std::nullopt;
    return _device_code(r, 0);
}

}  // namespace

// Runs `work` on a pooled connection and, if that connection broke, once more on another. `work`
// can therefore run twice and must build its result from scratch each time. An error on a healthy
// connection, such as a failed constraint, is passed on at once, and so is a second break.
// acquire() stands outside the try, so its own failure is not retried.
template <class F>
auto PostgresStorage::_with_connection(F&& work) {
    for (int attempt = 0;; ++attempt) {
        auto conn = pool_.acquire();
        try {
            return work(*conn);
        } catch (const StorageError&) {
            if (!conn->broken()) throw;
            conn.mark_broken();
            if (attempt > 0) throw;
        }
    }
}

PostgresStorage::PostgresStorage(const std::string& uri)
    : pool_([uri] { return std::make_unique<PgConnection>(uri); }) {
    // PostgreSQL's INTEGER has 32 bits, and a millisecond time such as 1700000000000 does not fit.
    // The replacement is textual, so it touches every "INTEGER" in the schema.
    std::string schema = std::regex_replace(SCHEMA_SQL, std::regex("INTEGER"), "BIGINT");
    _with_connection([&](PgConnection& conn) {
        Transaction tx(conn);
        // Servers starting together create the schema one after the other. The lock belongs to the
        // transaction and is released by its commit or rollback.
        conn.exec("SELECT pg_advisory_xact_lock($1)", {pg_int(SCHEMA_LOCK_KEY)});
        conn.exec_script(schema);
        tx.commit();
        return 0;
    });
}

void PostgresStorage::ping() {
    _with_connection([](PgConnection& conn) { return conn.exec("SELECT 1").rows(); });
}

User PostgresStorage::create_password_user(const std::string& name, const std::string& password_hash) {
    // The id is drawn outside the lambda, so a second attempt inserts the same user and `u`
    // matches the stored row.
    User u{random_hex(), name, "password"};
    _with_connection([&](PgConnection& conn) {
        return conn.exec("INSERT INTO users (id, name, provider, password_hash, created_ms) "
                         "VALUES ($1, $2, 'password', $3, $4)",
                         {u.id, name, password_hash, pg_int(now_ms())})
            .affected();
    });
    return u;
}

std::optional<std::pair<User, std::string>> PostgresStorage::find_password_user(const std::string& name) {
    return _with_connection([&](PgConnection& conn) -> std::optional<std::pair<User, std::string>> {
        auto r = conn.exec("SELECT id, name, password_hash FROM users WHERE provider = 'password' AND name = $1",
                           {name});
        if (r.rows() == 0) return std::nullopt;
        return std::pair{User{r.text(0, 0), r.text(0, 1), "password"}, r.text(0, 2)};
    });
}

User PostgresStorage::upsert_github_user(const std::string& github_id, const std::string& login) {
    return _with_connection([&](PgConnection& conn) {
        // For a known github_id the new random id is discarded and only the name changes, so a
        // renamed login keeps its account. RETURNING gives the id that is really stored, which is
        // why the result is read from the row.
        auto r = conn.exec("INSERT INTO users (id, name, provider, github_id, created_ms) "
                           "VALUES ($1, $2, 'github', $3, $4) "
                           "ON CONFLICT (github_id) DO UPDATE SET name = excluded.name RETURNING id, name",
                           {random_hex(), login, github_id, pg_int(now_ms())});
        return User{r.text(0, 0), r.text(0, 1), "github"};
    });
}

void PostgresStorage::insert_device_code(const DeviceCode& c) {
    _with_connection([&](PgConnection& conn) {
        Transaction tx(conn);
        // Clears out codes that expired more than 24 hours before this one was created, so the
        // table is trimmed by new sign-ins and needs no separate job.
        conn.exec("DELETE FROM device_codes WHERE expires_ms < $1", {pg_int(c.created_ms - 24 * 3600 * 1000)});
        conn.exec("INSERT INTO device_codes (device_code_hash, user_code, client_id, created_ms, expires_ms, "
                  "interval_s, status) VALUES ($1, $2, $3, $4, $5, $6, 'pending')",
                  {c.device_code_hash, c.user_code, c.client_id, pg_int(c.created_ms), pg_int(c.expires_ms),
                   pg_int(c.interval_s)});
        tx.commit();
        return 0;
    });
}

// Finds the code whatever its status or expiry; the caller has to look at both.
std::optional<DeviceCode> PostgresStorage::find_device_code(const std::string& user_code) {
    return _with_connection([&](PgConnection& conn) { return _find_code(conn, "user_code", user_code); });
}

// Without a `user_id` the code is denied. Checking and changing happen in one UPDATE, so of two
// simultaneous decisions only one sees an affected row and returns true. A code whose expires_ms
// equals `now` counts as expired.
bool PostgresStorage::decide_device_code(const std::string& user_code, const std::optional<std::string>& user_id,
                                         int64_t now) {
    return _with_connection([&](PgConnection& conn) {
        return conn.exec("UPDATE device_codes SET status = $1, user_id = $2 "
                         "WHERE user_code = $3 AND status = 'pending' AND expires_ms > $4",
                         {std::string(user_id ? "approved" : "denied"), user_id, user_code, pg_int(now)})
                   .affected() == 1;
    });
}

// A later call overwrites the earlier hash, so only the state bound last leads back to the code.
bool PostgresStorage::bind_oauth_state(const std::string& user_code, const std::string& state_hash) {
    return _with_connection([&](PgConnection& conn) {
        return conn.exec("UPDATE device_codes SET oauth_state_hash = $1 WHERE user_code = $2 AND status = 'pending'",
                         {state_hash, user_code})
                   .affected() == 1;
    });
}

std::optional<DeviceCode> PostgresStorage::find_device_code_by_oauth_state(const std::string& state_hash) {
    return _with_connection([&](PgConnection& conn) { return _find_code(conn, "oauth_state_hash", state_hash); });
}

RedeemOutcome PostgresStorage::redeem_device_code(const std::string& device_code_hash, const std::string& client_id,
                                                  const std::string& token_hash, int64_t now) {
    return _with_connection([&](PgConnection& conn) {
        Transaction tx(conn);
        // FOR UPDATE makes simultaneous polls with the same code take turns: the second reads the
        // status and poll time the first has committed, so both cannot redeem the same approval.
        auto r = conn.exec(std::string("SELECT ") + DEVICE_CODE_COLUMNS +
                               " FROM device_codes WHERE device_code_hash = $1 FOR UPDATE",
                           {device_code_hash});
        if (r.rows() == 0) return RedeemOutcome::unknown;
        std::optional<int64_t> last_poll;
        DeviceCode code = _device_code(r, 0, &last_poll);
        RedeemOutcome outcome = judge_poll(code, last_poll, client_id, now);
        // Leaves without a commit, so a poll judged unknown does not touch last_poll_ms. Other
        // outcomes record the time, which the next judge_poll call receives.
        if (outcome == RedeemOutcome::unknown) return outcome;
        conn.exec("UPDATE device_codes SET last_poll_ms = $1 WHERE device_code_hash = $2",
                  {pg_int(now), device_code_hash});
        // Consuming the code and storing the token share one commit, so neither can happen alone.
        // The dereference relies on user_id being set, which decide_device_code writes together
        // with 'approved'.
        if (outcome == RedeemOutcome::issued) {
            conn.exec("UPDATE device_codes SET status = 'consumed' WHERE device_code_hash = $1", {device_code_hash});
            conn.exec("INSERT INTO tokens (token_hash, user_id, created_ms) VALUES ($1, $2, $3)",
                      {token_hash, *code.user_id, pg_int(now)});
        }
        tx.commit();
        return outcome;
    });
}

// The join means a token without a matching user row gives nullopt, the same as an unknown token.
std::optional<User> PostgresStorage::user_for_token(const std::string& token_hash) {
    return _with_connection([&](PgConnection& conn) -> std::optional<User> {
        auto r = conn.exec(
            "SELECT u.id, u.name, u.provider FROM tokens t JOIN users u ON u.id = t.user_id WHERE t.token_hash = $1",
            {token_hash});
        if (r.rows() == 0) return std::nullopt;
        return User{r.text(0, 0), r.text(0, 1), r.text(0, 2)};
    });
}

bool PostgresStorage::revoke_token(const std::string& token_hash) {
    return _with_connection([&](PgConnection& conn) {
        return conn.exec("DELETE FROM tokens WHERE token_hash = $1", {token_hash}).affected() == 1;
    });
}

// Stores the events the account lacks and numbers them without gaps after last_seq. Events, the
// new last_seq and the device row commit together, so a failed push leaves none of them behind.
PushResult PostgresStorage::push_events(const std::string& user_id, const std::optional<DeviceInfo>& device,
                                        const std::vector<PushEvent>& events, int64_t now) {
    return _with_connection([&](PgConnection& conn) {
        Transaction tx(conn);
        // The account's row lock, held to the commit: the next push of this account, in
        // this process or another, waits here and then reads the raised last_seq.
        auto last = conn.exec("SELECT last_seq FROM users WHERE id = $1 FOR UPDATE", {user_id});
        if (last.rows() == 0) throw StorageError("no such user");
        int64_t seq = last.int64(0, 0);
        // One statement for the whole batch (the lock is held for as few round trips
        // as possible): the events the account lacks, first of each id, numbered in
        // push order after last_seq. Nobody else can insert for this account meanwhile.
        std::vector<std::string> ids, bodies;
        // The two arrays are paired by position in unnest, so they must be filled in step.
        for (const auto& e : events) {
            ids.push_back(e.event_id);
            bodies.push_back(e.body);
        }
        // With last_seq 10, B already stored and a push of A, B, A, C, `fresh` keeps A (n 1) and C
        // (n 4), which get seq 11 and 12. DISTINCT ON sorts by event_id, so row_number over n is
        // what restores push order and closes the gaps left by dropped events.
        auto inserted = conn.exec(
            "WITH incoming AS ("
            "  SELECT * FROM unnest($2::text[], $3::text[]) WITH ORDINALITY AS t(event_id, body, n)"
            "), fresh AS ("
            "  SELECT DISTINCT ON (event_id) event_id, body, n FROM incoming i"
            "  WHERE NOT EXISTS (SELECT 1 FROM events e WHERE e.user_id = $1 AND e.event_id = i.event_id)"
            "  ORDER BY event_id, n"
            ") INSERT INTO events (user_id, seq, event_id, body, body_bytes, received_ms)"
            "  SELECT $1, $4::bigint + row_number() OVER (ORDER BY n), event_id, body, octet_length(body), $5"
            "  FROM fresh",
            {user_id, text_array(ids), text_array(bodies), pg_int(seq), pg_int(now)});
        PushResult result;
        result.accepted = inserted.affected();
        // Counts both events stored earlier and repeats inside this batch: in the example above, 4
        // sent and 2 accepted leave 2.
        result.duplicate = static_cast<int>(events.size()) - result.accepted;
        // The seqs were handed out without gaps, so adding the accepted count gives the highest
        // one in use. If nothing was accepted, the value stays the same.
        seq += result.accepted;
        conn.exec("UPDATE users SET last_seq = $1 WHERE id = $2", {pg_int(seq), user_id});
        // Also runs when every event was a duplicate, so last_seen_ms follows each push that names
        // a device.
        if (device)
            conn.exec("INSERT INTO devices (user_id, device_id, name, platform, app_version, last_seen_ms) "
                      "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (user_id, device_id) DO UPDATE SET "
                      "name = excluded.name, platform = excluded.platform, app_version = excluded.app_version, "
                      "last_seen_ms = excluded.last_seen_ms",
                      {user_id, device->id, device->name, device->platform, device->app_version, pg_int(now)});
        tx.commit();
        return result;
    });
}

// Returns the events after `after` in seq order, bounded by `limit` and `byte_budget`. Sizes are
// read first and bodies only for the events chosen, so large bodies beyond the budget are never
// fetched.
PullPage PostgresStorage::pull_events(const std::string& user_id, int64_t after, int limit, size_t byte_budget) {
    return _with_connection([&](PgConnection& conn) {
        // Two statements without a shared snapshot are enough: seqs up to the last one
        // chosen are all committed already, and events are never changed or removed.
        auto sizes = conn.exec("SELECT seq, body_bytes FROM events WHERE user_id = $1 AND seq > $2 ORDER BY seq LIMIT $3",
                               {user_id, pg_int(after), pg_int(int64_t(limit) + 1)});
        std::vector<std::pair<int64_t, size_t>> sized;
        // The query asks for one row more than `limit`; that row only shows that more exists and
        // is not offered to events_that_fit.
        for (int i = 0; i < sizes.rows() && i < limit; ++i)
            sized.emplace_back(sizes.int64(i, 0), static_cast<size_t>(sizes.int64(i, 1)));
        PullPage page;
        size_t take = events_that_fit(sized, byte_budget);
        // With `limit` 3 and 4 rows found, a budget that fits 2 gives 4 > 2, so more remains; if
        // exactly 3 rows exist and all fit, 3 > 3 is false.
        page.has_more = static_cast<size_t>(sizes.rows()) > take;
        if (take == 0) {
            auto last = conn.exec("SELECT last_seq FROM users WHERE id = $1", {user_id});
            // A cursor ahead of the account is pulled back: `after` 50 with last_seq 40 gives 40,
            // so events numbered from 41 on are not skipped later.
            page.cursor = last.rows() > 0 ? std::min(after, last.int64(0, 0)) : after;
            return page;
        }
        int64_t last_seq = sized[take - 1].first;
        auto bodies = conn.exec("SELECT seq, body FROM events WHERE user_id = $1 AND seq > $2 AND seq <= $3 ORDER BY seq",
                                {user_id, pg_int(after), pg_int(last_seq)});
        for (int i = 0; i < bodies.rows(); ++i) page.events.push_back({bodies.int64(i, 0), bodies.text(i, 1)});
        // The next pull passes this as `after`, and its strict seq > $2 then starts right behind
        // the last event returned.
        page.cursor = last_seq;
        return page;
    });
}

}  // namespace drillwise::account_service::postgres
