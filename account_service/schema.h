// The tables of the account service, in the SQL both engines accept (the PostgreSQL
// engine swaps INTEGER for BIGINT). Times are milliseconds since the epoch.
#pragma once

namespace drillwise::account_service {

// Creates tables that hang off `users`: tokens, devices and events must name an existing user,
// while a device code may have none. Every statement skips what already exists, so running the
// script again is harmless but does not alter an older table's columns. The partial index makes
// names unique among password accounts only; accounts of another provider may share a name. An
// event is unique twice within its account, by seq and by event_id, so a repeated event_id cannot
// be stored under a second seq.
inline constexpr const char* SCHEMA_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  provider TEXT NOT NULL,
  password_hash TEXT,
  github_id TEXT UNIQUE,
  created_ms INTEGER NOT NULL,
  -- The seq of the account's newest event: the push transaction reads and raises it
  -- under the row's lock, which is what keeps an account's seqs gapless and in order.
  last_seq INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS users_password_name ON users(name) WHERE provider = 'password';
CREATE TABLE IF NOT EXISTS device_codes (
  device_code_hash TEXT PRIMARY KEY,
  user_code TEXT NOT NULL UNIQUE,
  client_id TEXT NOT NULL,
  created_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL,
  interval_s INTEGER NOT NULL,
  last_poll_ms INTEGER,
  status TEXT NOT NULL,
  user_id TEXT REFERENCES users(id),
  oauth_state_hash TEXT UNIQUE
);
CREATE TABLE IF NOT EXISTS tokens (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  created_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS devices (
  user_id TEXT NOT NULL REFERENCES users(id),
  device_id TEXT NOT NULL,
  name TEXT NOT NULL,
  platform TEXT NOT NULL,
  app_version TEXT NOT NULL,
  last_seen_ms INTEGER NOT NULL,
  PRIMARY KEY (user_id, device_id)
);
CREATE TABLE IF NOT EXISTS events (
  user_id TEXT NOT NULL REFERENCES users(id),
  seq INTEGER NOT NULL,
  event_id TEXT NOT NULL,
  body TEXT NOT NULL,
  body_bytes INTEGER NOT NULL,
  received_ms INTEGER NOT NULL,
  PRIMARY KEY (user_id, seq),
  UNIQUE (user_id, event_id)
);
)SQL";

}  // namespace drillwise::account_service
