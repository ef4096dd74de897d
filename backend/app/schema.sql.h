// The schema of app.db, created table by table when missing. Columns that later versions
// added (cloud ids, help level, history and init timestamps) come from the migration
// steps in db.cpp, so an old file and a new one end up alike.
#pragma once

namespace drillwise::db {

// Defines the tables that hold the problem catalog, study progress, undo records, settings and
// cloud sync state. Every statement says IF NOT EXISTS, so running it again is harmless, but an
// edit to a column here does not reach a table that already exists. Study rows point at problems,
// and reviews and pending_events also at submissions, so parents are inserted first and deleted
// last. progress, review_state and card_marks use problem_id as their key, which allows one row
// per problem. The undo tables reference nothing, and SQLite treats NULLs in a UNIQUE key as
// distinct.
inline constexpr const char* SCHEMA_SQL = R"SQL(
CREATE TABLE IF NOT EXISTS problems (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    slug TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL,
    difficulty TEXT,
    category TEXT,
    url TEXT,
    lists TEXT NOT NULL DEFAULT '[]',
    list_positions TEXT NOT NULL DEFAULT '{}',
    created_at TEXT,
    updated_at TEXT
);
CREATE TABLE IF NOT EXISTS progress (
    problem_id INTEGER PRIMARY KEY REFERENCES problems(id),
    solved_status INTEGER NOT NULL DEFAULT 0,
    first_success_at TEXT,
    last_success_at TEXT,
    solved_status_source TEXT,
    first_success_at_source TEXT,
    last_success_at_source TEXT,
    first_seen_solved_at TEXT,
    last_synced_at TEXT,
    history_synced_at TEXT
);
CREATE TABLE IF NOT EXISTS submissions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    cloud_id TEXT UNIQUE,
    problem_id INTEGER NOT NULL REFERENCES problems(id),
    external_submission_id TEXT,
    submitted_at TEXT,
    status TEXT,
    language TEXT,
    source TEXT NOT NULL DEFAULT 'neetcode',
    created_at TEXT,
    UNIQUE (problem_id, external_submission_id, submitted_at)
);
CREATE TABLE IF NOT EXISTS review_state (
    problem_id INTEGER PRIMARY KEY REFERENCES problems(id),
    card_json TEXT NOT NULL,
    due_at TEXT NOT NULL,
    historical_date_known INTEGER NOT NULL DEFAULT 0,
    init_case TEXT,
    init_last_at TEXT,
    created_at TEXT
);
CREATE TABLE IF NOT EXISTS reviews (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    cloud_id TEXT UNIQUE,
    problem_id INTEGER NOT NULL REFERENCES problems(id),
    reviewed_at TEXT NOT NULL,
    rating TEXT NOT NULL,
    failure_reason TEXT,
    used_hint INTEGER NOT NULL DEFAULT 0,
    note TEXT,
    next_due_at TEXT,
    triggering_submission_id INTEGER REFERENCES submissions(id)
);
CREATE TABLE IF NOT EXISTS pending_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    kind TEXT NOT NULL,
    problem_id INTEGER NOT NULL REFERENCES problems(id),
    submission_id INTEGER REFERENCES submissions(id),
    detected_at TEXT NOT NULL,
    detail TEXT,
    resolved INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS review_undo (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    problem_id INTEGER NOT NULL,
    action TEXT NOT NULL CHECK (action IN ('rate', 'edit', 'delete')),
    rating TEXT,
    next_due_at TEXT,
    before_rows TEXT NOT NULL,
    after_rows TEXT NOT NULL,
    resolved_prompts TEXT NOT NULL DEFAULT '[]',
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS schedule_undo (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    what TEXT NOT NULL,
    cards INTEGER NOT NULL,
    before_settings TEXT NOT NULL,
    before_rows TEXT NOT NULL,
    after_digest TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS card_marks (
    problem_id INTEGER PRIMARY KEY REFERENCES problems(id),
    suspended_at TEXT,
    reset_at TEXT,
    due_set_at TEXT,
    due_override TEXT,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS card_mark_undo (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action TEXT NOT NULL CHECK (action IN ('suspend', 'resume', 'reset', 'due')),
    what TEXT NOT NULL,
    problems INTEGER NOT NULL,
    before_rows TEXT NOT NULL,
    after_rows TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS settings (
    key TEXT PRIMARY KEY,
    value TEXT
);
CREATE TABLE IF NOT EXISTS sync_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    started_at TEXT,
    finished_at TEXT,
    status TEXT,
    summary TEXT,
    error TEXT
);
CREATE TABLE IF NOT EXISTS cloud_sync_entities (
    account_scope TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    payload_hash TEXT NOT NULL,
    revision INTEGER NOT NULL,
    PRIMARY KEY (account_scope, entity_type, entity_id)
);
CREATE TABLE IF NOT EXISTS cloud_sync_outbox (
    event_id TEXT PRIMARY KEY,
    account_scope TEXT NOT NULL,
    device_id TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    operation TEXT NOT NULL CHECK (operation IN ('upsert', 'delete')),
    revision INTEGER NOT NULL,
    occurred_at TEXT NOT NULL,
    payload TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'uploaded')),
    attempts INTEGER NOT NULL DEFAULT 0,
    last_error TEXT,
    created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS cloud_sync_outbox_status ON cloud_sync_outbox (status, created_at);
CREATE TABLE IF NOT EXISTS cloud_sync_state (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS cloud_sync_versions (
    account_scope TEXT NOT NULL,
    entity_type TEXT NOT NULL,
    entity_id TEXT NOT NULL,
    payload_hash TEXT NOT NULL,
    revision INTEGER NOT NULL,
    occurred_at TEXT NOT NULL,
    event_id TEXT NOT NULL,
    operation TEXT NOT NULL CHECK (operation IN ('upsert', 'delete')),
    PRIMARY KEY (account_scope, entity_type, entity_id)
);
)SQL";

}  // namespace drillwise::db
