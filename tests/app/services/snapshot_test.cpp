// Companion snapshots against real data directories: what an export carries and what it
// leaves behind, a database copy that stays consistent while reviews are written, what an
// import replaces and what it keeps, requests that run while it replaces the database,
// older databases brought up to date, a stop in the middle, and hostile archives (foreign
// files and names, foreign schema objects, a newer version) that must be refused without
// changing anything.
#include "app/services/snapshot.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "app/db.h"
#include "platform/zip_archive.h"
#include "support/snapshot_fixture.h"
#include "support/study_fixture.h"
#include "support/test_env.h"

namespace drillwise::services {
namespace {

using namespace drillwise::testing;
namespace fs = std::filesystem;

// Builds a name only and creates nothing. Two random draws keep test processes that run at the
// same time out of each other's folders.
std::string _random_name(const std::string& prefix) {
    std::random_device rd;
    return prefix + std::to_string(rd()) + std::to_string(rd());
}

// The unpacked content of member `name` of the zip file at `path`.
std::string _member(const fs::path& path, const std::string& name) {
    // Walks the member list until the name matches exactly, then collects the content chunk by
    // chunk.
    auto reader = platform::ZipReader::open_file(path);
    for (const auto& m : reader.members()) {
        if (m.name != name) continue;
        std::string content;
        reader.read(m.index, [&](std::string_view chunk) { content.append(chunk); }, uint64_t(1) << 30);
        return content;
    }
    // A name that is not in the archive ends the test with an exception, so it cannot be mistaken
    // for an empty member.
    throw std::runtime_error("no member " + name);
}

// The reviews in the database file at `path`, read through a copy so that the file and
// its folder stay exactly as they are.
int64_t reviews_in(const fs::path& path) {
    // The copy goes one level above the folder that holds the database: for x/data/app.db it is
    // x/reviews-count.db. It therefore never shows up in a file_tree of the data directory.
    const fs::path copy = path.parent_path().parent_path() / "reviews-count.db";
    fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
    // A connection kept by this thread may hold committed rows in the WAL still.
    if (fs::exists(path.string() + "-wal"))
        fs::copy_file(path.string() + "-wal", copy.string() + "-wal", fs::copy_options::overwrite_existing);
    // Declared outside the block so that the connection is closed before the copy and its side
    // files are removed.
    int64_t n = 0;
    {
        // SQLite may create -wal and -shm files next to whatever it opens, which is why the copy
        // is opened and not the original.
        db::Connection conn(copy.string());
        n = conn.scalar("SELECT count(*) FROM reviews").as_int();
    }
    // The count is already known, so a failed removal is ignored instead of throwing.
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy.string() + suffix, ec);
    return n;
}

// Folders whose name starts with ".snapshot-" in `dir`: staging folders left behind.
int _staging_folders(const fs::path& dir) {
    // Looks at direct entries only, so callers pass the parent of the data directory, where an
    // import makes its staging folder. rfind with position 0 tests the start of the name and
    // nothing further along.
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(".snapshot-", 0) == 0) ++n;
    return n;
}

// The environment variables a test changes, put back afterwards.
class EnvGuard {
  public:
    // A variable that is not set gets no entry in saved_, which is how the destructor tells unset
    // from set to an empty value.
    explicit EnvGuard(std::vector<std::string> names) : names_(std::move(names)) {
        for (const auto& n : names_)
            if (const char* v = std::getenv(n.c_str())) saved_[n] = v;
    }
    // Runs on each way out of the scope, including a failed ASSERT or an exception, so later tests
    // in the process see the environment they would have had.
    ~EnvGuard() {
        for (const auto& n : names_) {
            if (saved_.count(n))
                ::setenv(n.c_str(), saved_[n].c_str(), 1);
            else
                ::unsetenv(n.c_str());
        }
    }

  private:
    // Holds each guarded name, including those without an entry in saved_, which the destructor
    // has to unset.
    std::vector<std::string> names_;
    std::map<std::string, std::string> saved_;
};

// A data directory as an installation that synced keeps it: a study database (closed,
// so no side files), account snapshots, a wallpaper, discovery files, the sync machinery
// (browser profiles, the git clone) and a few files an export must skip.
void _seed(const fs::path& data) {
    {
        // The block closes the connection before the other files are written, so the database is
        // settled when a test begins.
        db::Connection conn = db::connect();
        // The first problem in a new database gets id 1, and later tests rely on that when they
        // add reviews for problem 1 directly.
        const int64_t a = add_problem(conn, {.slug = "two-sum"});
        const int64_t b = add_problem(conn, {.slug = "valid-anagram"});
        // This problem gets no progress row. Imports of this data therefore report 3 problems but
        // 2 solved.
        add_problem(conn, {.slug = "group-anagrams"});
        add_progress(conn, a, {.first_success_at = "2026-01-02T10:00:00+00:00"});
        add_progress(conn, b, {});
        add_card(conn, a, {.due_at = "2026-02-01T10:00:00+00:00"});
        // The only review in the seed; tests that count reviews start from 1.
        add_review(conn, a, {.reviewed_at = "2026-01-20T09:00:00+00:00"});
        db::set_setting(conn, "neetcode_username", "dan-walsh");
    }
    write_file(data / "accounts" / "neetcode__dan-walsh.json", "{\"progress\": []}");
    // Lies in one of the folders an export carries, beside accounts and discovery.
    write_file(data / "wallpapers" / "custom-light.png", "png bytes");
    write_file(data / "wallpapers-notes.txt", "sorted after wallpapers/ by component");
    write_file(data / "discovery" / "sync-1.json", "[]");
    // Component order puts a/b.json before a-b.json; plain text order would not.
    write_file(data / "discovery" / "a-b.json", "[1]");
    write_file(data / "discovery" / "a" / "b.json", "[2]");
    // A top-level file with a name the app does not use; the export has to choose by known names,
    // not take whatever it finds.
    write_file(data / "hello.sh", "#!/bin/sh\necho stray");
    // Browser sessions and the git clone below belong to this device. They must not appear in an
    // export, and an import must leave them alone.
    write_file(data / "browser_profile" / "Default" / "Cookies", "session");
    write_file(data / "browser_profile_leetcode" / "Local State", "session");
    write_file(data / "github_repo" / ".git" / "HEAD", "ref: refs/heads/main");
    write_file(data / ".DS_Store", "finder");
    // The same kind of file as the line above but inside a carried folder, so skipping it at the
    // top level alone is not enough.
    write_file(data / "accounts" / ".DS_Store", "finder");
    write_file(data / "old.db", "an old database");
    // A journal suffix inside a carried folder is left out too, although its neighbour with the
    // .json name is exported.
    write_file(data / "accounts" / "x.json-journal", "a journal");
    // The link leads out of the data directory. The export must not follow it, and creating it
    // does not require the target to exist.
    fs::create_symlink("/etc/hostname", data / "linked.txt");
}

// Each test starts with a seeded data directory and a path for exports next to it.
class Snapshot : public ::testing::Test {
  protected:
    TempDataDir dir;
    // Lies beside the data directory, not inside it, so exports do not show up when the data files
    // are compared. It is a name so far; the tests or the export create the folder. It is computed
    // from dir, which must stay declared first.
    fs::path out = dir.path().parent_path() / _random_name("drillwise-exports-");

    void SetUp() override { _seed(dir.path()); }
    // A test may never have created the folder or may already have lost it, so errors from the
    // removal are ignored.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(out, ec);
    }
};

TEST_F(Snapshot, ExportCarriesTheDataFilesInOrderAndLeavesTheSyncMachinery) {
    // A committed review that still sits in the WAL (a connection stays open) must be in
    // the copy: the copy comes from SQLite, not from the file on disk.
    db::Connection live = db::connect();
    // The second review next to the seeded one; the count of 2 in the exported copy below depends
    // on it.
    add_review(live, 1, {.reviewed_at = "2026-01-21T09:00:00+00:00"});
    live.commit();

    // The folder does not exist yet, nor does its parent, so the export has to create both. The
    // name also has a space in it.
    const fs::path written = export_snapshot(out / "new folder");
    EXPECT_EQ(written, out / "new folder" / SNAPSHOT_NAME);
    // Stray top-level files (wallpapers-notes.txt, hello.sh) are not the app's and stay.
    EXPECT_EQ(zip_member_names(written),
              (std::vector<std::string>{"app.db", "accounts/neetcode__dan-walsh.json", "discovery/a/b.json",
                                        "discovery/a-b.json", "discovery/sync-1.json",
                                        "wallpapers/custom-light.png"}));
    // Every member is Deflate-compressed.
    int error = 0;
    // Opened with libzip directly, because the check needs the compression method recorded for
    // each entry.
    zip_t* archive = zip_open(written.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
    }
    // Closes the archive without writing anything back to it.
    zip_discard(archive);

    // The member has to become a file again before SQLite can open it for the comparison.
    const fs::path copy = out / "copy.db";
    write_file(copy, _member(written, "app.db"));
    // Compares the rows of the tables, not the bytes of the files, since a copy made by SQLite may
    // lay out its pages differently from the live file with its WAL.
    EXPECT_EQ(table_rows(copy), table_rows(dir.path() / "app.db"));
    EXPECT_EQ(table_rows(copy).at("reviews").size(), 2u);
    EXPECT_EQ(_member(written, "accounts/neetcode__dan-walsh.json"), "{\"progress\": []}");

    // A second export replaces the first and leaves no working file.
    write_file(dir.path() / "wallpapers" / "custom-dark.webp", "night");
    // The destination already exists this time, and the archive must hold the wallpaper that was
    // added after the first export.
    export_snapshot(out / "new folder");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(out / "new folder")) left.push_back(e.path().filename().string());
    // The folder lists one entry, so the working file of the export was renamed or removed.
    EXPECT_EQ(left, std::vector<std::string>{SNAPSHOT_NAME});
    EXPECT_EQ(_member(written, "wallpapers/custom-dark.webp"), "night");
}

TEST_F(Snapshot, ExportFailureKeepsTheEarlierSnapshotAndLeavesNoWorkingFile) {
    const fs::path written = export_snapshot(out);
    // Keeps the bytes of the good archive, which both failures below must leave as they are.
    const std::string before = read_file(written);
    {
        // The database cannot be copied: no temporary folder.
        EnvGuard guard({"TMPDIR"});
        ::setenv("TMPDIR", (out / "missing").c_str(), 1);
        // TMPDIR names a folder that does not exist, so the database copy fails before there is an
        // archive to put in place. The guard restores the variable at the end of the block, so the
        // second failure has only its own cause.
        EXPECT_THROW(export_snapshot(out), std::exception);
    }
    EXPECT_EQ(read_file(written), before);
    // The finished archive cannot take its name: the working file goes.
    const fs::path blocked = out / "blocked";
    // Writing a file below SNAPSHOT_NAME makes that name a folder with something in it, and a file
    // cannot be renamed over such a folder.
    write_file(blocked / SNAPSHOT_NAME / "in the way", "x");
    EXPECT_THROW(export_snapshot(blocked), std::exception);
    // The archive is built under this name and renamed when complete, so a failed rename must be
    // followed by its removal.
    EXPECT_FALSE(fs::exists(blocked / (std::string(SNAPSHOT_NAME) + ".part")));
    EXPECT_EQ(read_file(written), before);
}

TEST_F(Snapshot, ExportCopyIsConsistentWhileReviewsAreWritten) {
    // Each write adds a review and, in the same transaction, the number written so far:
    // a consistent copy holds exactly that many reviews.
    std::atomic<bool> stop{false};
    // Written by one thread and read by the other, as stop is, so both must be atomic.
    std::atomic<int> written{0};
    // The writer opens its own connection inside the thread; the export runs on the main thread at
    // the same time.
    std::thread writer([&] {
        db::Connection conn = db::connect();
        while (!stop) {
            // Opens the transaction that ties the review to its count. Without it a copy could
            // rightly hold one and not the other, and the equality below would prove nothing.
            conn.begin_write();
            add_review(conn, 1, {.reviewed_at = db::utcnow_iso()});
            // Runs inside the transaction and so includes the review just added: with the one
            // seeded review, the first pass stores 2.
            const int64_t n = conn.scalar("SELECT count(*) FROM reviews").as_int();
            db::put_setting(conn, "reviews_written", std::to_string(n));
            conn.commit();
            // Raised after the commit, so the number read by the main thread never runs ahead of
            // what is in the database. At 5 there are at least 6 reviews, counting the seeded one.
            ++written;
        }
    });
    while (written < 5) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    int64_t last = 0;
    for (int round = 0; round < 3; ++round) {
        // Must be read before the export starts. Reviews committed during the export may or may
        // not be in the copy, but those counted here have to be.
        const int before = written;
        const fs::path snapshot = export_snapshot(out);
        // A new name for each round keeps a copy from landing on a file, or beside side files,
        // that the previous round's connection used.
        const fs::path copy = out / ("copy" + std::to_string(round) + ".db");
        write_file(copy, _member(snapshot, "app.db"));
        db::Connection check(copy.string());
        // Detects a copy whose pages come from different moments and no longer fit together.
        EXPECT_EQ(check.scalar("PRAGMA integrity_check").as_text(), "ok");
        const int64_t reviews = check.scalar("SELECT count(*) FROM reviews").as_int();
        // The counter and the rows were committed together, so a copy from a single moment has
        // equal values; one made across two commits could show one more review than the counter.
        EXPECT_EQ(std::to_string(reviews), db::get_setting(check, "reviews_written"));
        EXPECT_GE(reviews, before);  // nothing committed before the export began is missing
        EXPECT_GE(reviews, last);
        // Reviews are only added, so a later export can never hold fewer than an earlier one.
        last = reviews;
    }
    // The writer refers to local variables of this test, so it must be told to stop and joined
    // before they go out of scope.
    stop = true;
    writer.join();
    EXPECT_GT(written.load(), 5);
}

TEST(SnapshotExportFolder, FollowsTheUsersDownloadFolder) {
    // The three variables can all influence the result, so each is either set or cleared here and
    // none of the user's own values reaches the cases. With XDG_CONFIG_HOME cleared, the
    // configuration is looked for in .config below HOME.
    EnvGuard guard({"HOME", "XDG_DOWNLOAD_DIR", "XDG_CONFIG_HOME"});
    // A made-up home folder, so the user-dirs.dirs written by the cases never touches the real
    // one.
    const fs::path home = fs::temp_directory_path() / _random_name("drillwise-home-");
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    struct Case {
        const char* name;
        const char* env;        // XDG_DOWNLOAD_DIR, or null
        const char* user_dirs;  // ~/.config/user-dirs.dirs, or null
        fs::path expected;
    };
    // The cases fix the precedence: the environment first, then user-dirs.dirs, then Downloads
    // below HOME. A leading $HOME is expanded in both sources, the trailing slash of "/srv/dl/" is
    // dropped, and an entry without an absolute path counts as not set.
    const std::vector<Case> cases = {
        {"nothing set", nullptr, nullptr, home / "Downloads"},
        {"environment, absolute", "/srv/dl/", nullptr, "/srv/dl"},
        {"environment, $HOME", "$HOME/Stuff", nullptr, home / "Stuff"},
        {"user-dirs.dirs", nullptr, "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                    "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n", home / "Téléchargements"},
        {"environment wins", "/srv/dl", "XDG_DOWNLOAD_DIR=\"$HOME/Other\"\n", "/srv/dl"},
        {"relative entry ignored", nullptr, "XDG_DOWNLOAD_DIR=\"Downloads2\"\n", home / "Downloads"},
    };
    for (const auto& c : cases) {
        // Removes the file of the previous case; otherwise a case without a user-dirs.dirs would
        // still find one.
        fs::remove_all(home);
        if (c.env)
            ::setenv("XDG_DOWNLOAD_DIR", c.env, 1);
        else
            ::unsetenv("XDG_DOWNLOAD_DIR");
        // Written only when the case has content for it, so a null stands for a file that does not
        // exist.
        if (c.user_dirs) write_file(home / ".config" / "user-dirs.dirs", c.user_dirs);
        EXPECT_EQ(default_export_dir(), c.expected) << c.name;
    }
    fs::remove_all(home);
}

// ---- import ---------------------------------------------------------------------------

TEST_F(Snapshot, ImportReplacesTheDataAndKeepsWhatTheSnapshotLacks) {
    // The export must come before the second TempDataDir, since it reads whichever data directory
    // is current.
    const fs::path zip = export_snapshot(out);
    // Rows and account files are read into memory now, to be compared with the other directory
    // after the import.
    const TableRows exported = table_rows(dir.path() / "app.db");
    const auto accounts = file_tree(dir.path() / "accounts");

    // From here on this is the current data directory: db::connect() opens its database and
    // import_snapshot replaces its contents.
    TempDataDir tablet;
    {
        db::Connection conn = db::connect();
        // A row that exists only here; it must be gone at the end, since the database is replaced
        // and not merged.
        add_problem(conn, {.slug = "only-on-the-tablet"});
        conn.commit();
    }
    // Sits in a folder that the snapshot also has, so it must go. The two files after it are in
    // places the snapshot says nothing about, and must stay.
    write_file(tablet.path() / "accounts" / "neetcode__someone-else.json", "{}");
    write_file(tablet.path() / "browser_profile" / "Default" / "Cookies", "tablet session");
    write_file(tablet.path() / "notes.txt", "made after the export");
    // A live connection elsewhere in the process ends before the file is replaced.
    std::thread holder([] {
        // Opened on another thread, so the import cannot close it and has to wait for it to end.
        db::Connection conn = db::connect();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    // Gives the thread time to open its connection. It then holds it for about another 250 ms, so
    // the import starts while the database is in use.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const ImportResult result = import_snapshot(zip);
    holder.join();
    // The counts describe the imported data: three problems, two of them with a progress row. The
    // tablet's own problem is not among them.
    EXPECT_EQ(result.problems, 3);
    EXPECT_EQ(result.solved, 2);

    // The device id is the one value that must differ after an import, so it is taken out on both
    // sides before the rows are compared.
    EXPECT_EQ(without_device_id(table_rows(tablet.path() / "app.db")), without_device_id(exported));
    {
        // ...and a device identity of its own: it uploads as itself, never as the exporter.
        db::Connection imported((tablet.path() / "app.db").string());
        EXPECT_EQ(imported.scalar("SELECT value FROM cloud_sync_state WHERE key = 'device_id'").text_or_empty().size(),
                  32u);
    }
    // A WAL left from the old database would belong to a file that is no longer there, and SQLite
    // could not apply it sensibly to the new one. Checked before the last connection below, which
    // may create side files again.
    EXPECT_FALSE(fs::exists(tablet.path() / "app.db-wal"));
    EXPECT_FALSE(fs::exists(tablet.path() / "app.db-shm"));
    // The accounts folder holds exactly the snapshot's files (the export left out the
    // .DS_Store and the journal); what the snapshot does not hold stays.
    auto expected_accounts = accounts;
    // file_tree uses names relative to the folder it is given, so the two files the export skipped
    // are removed under their bare names.
    expected_accounts.erase(".DS_Store");
    expected_accounts.erase("x.json-journal");
    EXPECT_EQ(file_tree(tablet.path() / "accounts"), expected_accounts);
    EXPECT_EQ(read_file(tablet.path() / "browser_profile" / "Default" / "Cookies"), "tablet session");
    EXPECT_EQ(read_file(tablet.path() / "notes.txt"), "made after the export");
    EXPECT_EQ(read_file(tablet.path() / "wallpapers" / "custom-light.png"), "png bytes");
    EXPECT_EQ(_staging_folders(tablet.path().parent_path()), 0);

    // Goes through the normal way of opening the database, to show that the app itself now sees
    // the imported data.
    db::Connection conn = db::connect();
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM problems WHERE slug = 'only-on-the-tablet'").as_int(), 0);
    EXPECT_EQ(db::get_setting(conn, "neetcode_username"), "dan-walsh");
}

TEST_F(Snapshot, ImportBringsAnOlderDatabaseUpToDateAndRegradesItsHistoryCards) {
    // A database as an older version left it: no schema version, no undo table, and a
    // history card from before the re-grading.
    const fs::path old = out / "old.db";
    // Kept outside the data directory, so the import can get it only through the archive.
    fs::create_directories(out);
    {
        // Opening a new file this way creates the current tables. The test then takes away what an
        // older version would not have had.
        db::Connection conn = db::connect(old.string());
        const int64_t a = add_problem(conn, {.slug = "two-sum"});
        const int64_t b = add_problem(conn, {.slug = "valid-anagram"});
        add_progress(conn, a, {.first_success_at = "2026-01-02T10:00:00+00:00"});
        add_progress(conn, b, {.first_success_at = "2026-01-05T10:00:00+00:00"});
        add_card(conn, a, {.due_at = "2026-02-01T10:00:00+00:00"});
        add_review(conn, a, {.reviewed_at = "2026-01-20T09:00:00+00:00"});
        // Problem 2 has a solve date but a card marked "status_only", with a due date far ahead.
        // With no review to protect it, the import is expected to make it "exact_history".
        add_card(conn, b, {.due_at = "2030-01-01T00:00:00+00:00", .init_case = "status_only"});
        // This setting records which grading the history cards have had. Without it the import has
        // to grade them again and put it back as "hard".
        conn.execute("DELETE FROM settings WHERE key = 'fsrs_init_grade'");
        conn.execute("DROP TABLE review_undo");
        conn.commit();
        conn.execute("PRAGMA user_version = 0");
        // Only the main file is read into the archive, so the WAL must be emptied into it first.
        // That works only after the commit, as SQLite cannot checkpoint inside an open write
        // transaction.
        conn.query("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // The archive is a temporary and the string_view merely points into it. That holds because the
    // temporary lives until the end of the full expression, after the import has returned.
    import_snapshot(std::string_view(make_zip({{"app.db", read_file(old)}})));
    // Opened by path with the plain constructor and not through db::connect(), so what is checked
    // is what the import left in the file.
    db::Connection conn((dir.path() / "app.db").string());
    EXPECT_EQ(conn.scalar("PRAGMA user_version").as_int(), db::SCHEMA_VERSION);
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'review_undo'").as_int(), 1);
    EXPECT_EQ(db::get_setting(conn, "fsrs_init_grade"), "hard");
    EXPECT_EQ(conn.scalar("SELECT init_case FROM review_state WHERE problem_id = 2").as_text(), "exact_history");
    // The reviewed card keeps its state.
    EXPECT_EQ(conn.scalar("SELECT due_at FROM review_state WHERE problem_id = 1").as_text(),
              "2026-02-01T10:00:00+00:00");
}

// The study tables as the first versions made them, before the cloud ids, the help level,
// the history and init timestamps, the undo records, the cloud bookkeeping and the review
// totals: the columns arrive by migration at the end of their tables, and the cloud ids'
// unique keys as named indexes.
constexpr const char* FIRST_SCHEMA = R"SQL(
CREATE TABLE problems (id INTEGER PRIMARY KEY AUTOINCREMENT, slug TEXT NOT NULL UNIQUE, title TEXT NOT NULL,
    difficulty TEXT, category TEXT, url TEXT, lists TEXT NOT NULL DEFAULT '[]',
    list_positions TEXT NOT NULL DEFAULT '{}', created_at TEXT, updated_at TEXT);
CREATE TABLE progress (problem_id INTEGER PRIMARY KEY REFERENCES problems(id),
    solved_status INTEGER NOT NULL DEFAULT 0, first_success_at TEXT, last_success_at TEXT,
    solved_status_source TEXT, first_success_at_source TEXT, last_success_at_source TEXT,
    first_seen_solved_at TEXT, last_synced_at TEXT);
CREATE TABLE submissions (id INTEGER PRIMARY KEY AUTOINCREMENT, problem_id INTEGER NOT NULL REFERENCES problems(id),
    external_submission_id TEXT, submitted_at TEXT, status TEXT, language TEXT,
    source TEXT NOT NULL DEFAULT 'neetcode', created_at TEXT,
    UNIQUE (problem_id, external_submission_id, submitted_at));
CREATE TABLE review_state (problem_id INTEGER PRIMARY KEY REFERENCES problems(id), card_json TEXT NOT NULL,
    due_at TEXT NOT NULL, historical_date_known INTEGER NOT NULL DEFAULT 0, init_case TEXT, created_at TEXT);
CREATE TABLE reviews (id INTEGER PRIMARY KEY AUTOINCREMENT, problem_id INTEGER NOT NULL REFERENCES problems(id),
    reviewed_at TEXT NOT NULL, rating TEXT NOT NULL, failure_reason TEXT, used_hint INTEGER NOT NULL DEFAULT 0,
    note TEXT, next_due_at TEXT, triggering_submission_id INTEGER REFERENCES submissions(id));
CREATE TABLE pending_events (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL,
    problem_id INTEGER NOT NULL REFERENCES problems(id), submission_id INTEGER REFERENCES submissions(id),
    detected_at TEXT NOT NULL, detail TEXT, resolved INTEGER NOT NULL DEFAULT 0);
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE sync_log (id INTEGER PRIMARY KEY AUTOINCREMENT, started_at TEXT, finished_at TEXT, status TEXT,
    summary TEXT, error TEXT);
INSERT INTO problems (slug, title) VALUES ('two-sum', 'Two Sum'), ('valid-anagram', 'Valid Anagram');
INSERT INTO progress (problem_id, solved_status, first_success_at) VALUES (1, 1, '2026-01-02T10:00:00+00:00');
INSERT INTO submissions (problem_id, external_submission_id, submitted_at, status)
    VALUES (1, 's1', '2026-01-02T10:00:00+00:00', 'accepted');
INSERT INTO reviews (problem_id, reviewed_at, rating) VALUES (1, '2026-01-20T09:00:00+00:00', 'good');
)SQL";

TEST_F(Snapshot, AFirstVersionDatabaseIsAcceptedAndBroughtUpToDate) {
    const fs::path old = out / "first.db";
    fs::create_directories(out);
    {
        // The plain constructor makes no study tables; db::connect() would, and the CREATE TABLE
        // statements of the script would then fail on names already taken.
        db::Connection conn(old.string());
        conn.execute_script(FIRST_SCHEMA);
        conn.commit();
    }
    const ImportResult result = import_snapshot(std::string_view(make_zip({{"app.db", read_file(old)}})));
    // The script inserts two problems and one progress row with solved_status 1.
    EXPECT_EQ(result.problems, 2);
    EXPECT_EQ(result.solved, 1);
    db::Connection conn((dir.path() / "app.db").string());
    EXPECT_EQ(conn.scalar("PRAGMA user_version").as_int(), db::SCHEMA_VERSION);
    // Five names, five rows: the indexes on the cloud ids, the tables review_undo and
    // review_totals, and one of the triggers that maintain the totals.
    EXPECT_EQ(conn.scalar("SELECT count(*) FROM sqlite_schema WHERE name IN ('reviews_cloud_id', "
                          "'submissions_cloud_id', 'review_undo', 'review_totals', 'reviews_totals_insert')")
                  .as_int(),
              5);
    // Its review counted into the totals, which did not exist before.
    EXPECT_EQ(conn.scalar("SELECT good FROM review_totals WHERE problem_id = 1").as_int(), 1);
    // The help level of a review from before the column stays NULL, so it remains visible that
    // none was recorded.
    EXPECT_EQ(conn.scalar("SELECT help_level IS NULL FROM reviews").as_int(), 1);
}

TEST_F(Snapshot, AStoppedImportChangesNothingAndItsLeftoversGoWithTheNextImport) {
    // With the loop below the archive has 301 members, which gives an import enough steps to be
    // stopped in different phases.
    std::vector<ZipEntry> entries = {{"app.db", study_database_bytes()}};
    for (int i = 0; i < 300; ++i) entries.push_back({"discovery/" + std::to_string(i) + ".json", "[]"});
    const std::string archive = make_zip(entries);
    // A connection kept between requests holds the WAL files; compare the settled files.
    db::Connection::close_kept();
    // Taken after the seeded directory has settled; each stopped import must leave exactly these
    // files and contents.
    const auto before = file_tree(dir.path());
    // Stopped at each of several moments: while checking, while unpacking, once
    // everything is checked (the last moment before anything is replaced).
    for (const int stop_after : {5, 400, 605}) {
        SCOPED_TRACE(stop_after);
        // Starts again at 0 for each round, so that the stop comes at the same point regardless of
        // the earlier rounds.
        int asked = 0;
        ImportLimits limits;
        // With stop_after at 5 the first five calls answer no and the sixth yes. It goes on
        // answering yes, so a later check cannot resume the import.
        limits.stop_requested = [&] { return ++asked > stop_after; };
        try {
            import_snapshot(std::string_view(archive), limits);
            ADD_FAILURE() << "imported";
        } catch (const SnapshotRefused& e) {
            // The try block takes the place of EXPECT_THROW because the message matters: a refusal
            // for some other reason would not show that the stop was noticed.
            EXPECT_STREQ(e.what(), STOPPED);
        }
        EXPECT_EQ(file_tree(dir.path()), before);
        // One folder may be left by the import just stopped, but never two, since each import
        // first sweeps those of its predecessors.
        EXPECT_LE(_staging_folders(dir.path().parent_path()), 1);
    }
    // The next import sweeps what the stopped ones left, then goes in.
    EXPECT_EQ(import_snapshot(std::string_view(archive)).problems, 1);
    EXPECT_EQ(_staging_folders(dir.path().parent_path()), 0);
    // Exactly the files of the archive: the three seeded discovery files are gone, because the
    // folder is replaced as a whole.
    EXPECT_EQ(file_tree(dir.path() / "discovery").size(), 300u);
}

TEST_F(Snapshot, RequestsDuringAnImportWaitAndSeeTheOldDataOrTheNew) {
    const fs::path zip = export_snapshot(out);  // 3 problems
    // Becomes the current data directory. Its database gets one problem against the three of the
    // snapshot, so a count tells a reader which of the two it saw.
    TempDataDir tablet;
    {
        db::Connection conn = db::connect();
        add_problem(conn, {.slug = "a"});
        conn.commit();
    }
    std::atomic<bool> stop{false};
    // Shared by the four readers and the main thread, hence atomic. new_reads counts only the
    // reads that saw the imported data.
    std::atomic<int> failures{0}, reads{0}, new_reads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                try {
                    // Each pass opens a connection and ends it again, as a request would. That
                    // gives the import moments in which to take over the database.
                    db::Connection conn = db::connect();
                    const int64_t n = conn.scalar("SELECT count(*) FROM problems").as_int();
                    // One problem is the old data and three the new; any other number would be a
                    // state in between.
                    if (n != 1 && n != 3) ++failures;
                    if (n == 3) ++new_reads;
                    ++reads;
                } catch (const std::exception&) {
                    // An exception counts as a failure too: a request that arrives during the
                    // import has to wait, not fail.
                    ++failures;
                }
            }
        });
    }
    while (reads < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const ImportResult result = import_snapshot(zip);
    // Read after the import has returned, so the loop below waits for 20 further reads of the new
    // data and shows that readers carry on afterwards.
    const int at_import = new_reads;
    while (new_reads < at_import + 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
    // The readers refer to local variables, so all of them must have ended before the test
    // returns.
    for (auto& t : readers) t.join();
    EXPECT_EQ(result.problems, 3);
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(Snapshot, ImportRefusesWhileTheDatabaseStaysInUse) {
    const fs::path zip = export_snapshot(out);
    TempDataDir tablet;
    { db::connect(); }
    // A connection kept between requests holds the WAL files; compare the settled files.
    db::Connection::close_kept();
    // Taken with the database present and no connection open; the same closing is repeated before
    // the second look, so side files cannot cause a difference.
    const auto before = file_tree(tablet.path());
    {
        // Held by the thread that runs the import, so it cannot end while the import waits, and
        // the refusal is certain.
        db::Connection busy = db::connect();
        ImportLimits limits;
        // Shortens the wait for other connections, so the test does not have to sit through the
        // normal one.
        limits.in_use_wait = std::chrono::milliseconds(200);
        try {
            import_snapshot(zip, limits);
            ADD_FAILURE() << "imported while the database was open";
        } catch (const SnapshotRefused& e) {
            EXPECT_STREQ(e.what(), DATA_IN_USE);
        }
        // The connection and new ones go on working.
        EXPECT_EQ(busy.scalar("SELECT count(*) FROM problems").as_int(), 0);
        EXPECT_EQ(db::connect().scalar("SELECT count(*) FROM problems").as_int(), 0);
    }
    // busy has gone out of scope here, but its underlying connection may still be kept for reuse
    // along with its WAL files.
    db::Connection::close_kept();
    EXPECT_EQ(file_tree(tablet.path()), before);
    EXPECT_EQ(_staging_folders(tablet.path().parent_path()), 0);
}

// ---- hostile archives -----------------------------------------------------------------

std::string _not_a_study_database() {
    // A genuine SQLite file that passes as a database and fails only for lack of the study tables.
    // It uses the plain constructor, which does not add them.
    const fs::path file = fs::temp_directory_path() / _random_name("drillwise-other-");
    {
        db::Connection conn(file.string());
        conn.execute("CREATE TABLE notes (text TEXT)");
        conn.commit();
    }
    // Read after the block has closed the connection, so that the content is in the main file.
    std::string bytes = read_file(file);
    fs::remove(file);
    return bytes;
}

// A study database with one b-tree page overwritten: the file header still says SQLite.
std::string _corrupt_database(std::string bytes) {
    // Overwrites bytes 8200 to 8791. With SQLite's default page size of 4096 that is inside the
    // third page, after its first 8 bytes, so the file still opens and only a check of its
    // structure finds the damage. The size test keeps a shorter input from being written past its
    // end.
    for (size_t i = 4096 * 2 + 8; i < 4096 * 2 + 600 && i < bytes.size(); ++i) bytes[i] = char(0xA5);
    return bytes;
}

TEST_F(Snapshot, HostileArchivesAreRefusedAndChangeNothing) {
    // A valid database used in most archives, so that each is refused for its one planted fault.
    // Some cases call the function with SQL that alters the schema, and with a data version: 0 for
    // an older database, 99 for a newer one.
    const std::string db = study_database_bytes();
    // 3,145,728 zero bytes against a limit of 1,048,576. They compress to very little, so the size
    // of the archive gives no warning. One case also declares a size of 100, so the limit must
    // count the bytes that come out, not the ones announced.
    const std::string zeros(3 << 20, '\0');
    // Unix mode bits: 0120000 marks a symbolic link and 0777 its permissions. The content of such
    // a member is the target of the link.
    const uint32_t LINK = 0120777;
    ImportLimits limits;
    limits.max_unpacked_bytes = 1 << 20;
    // The list below has 61 members, the database and 60 small files, so it breaks this limit and
    // not the one on size.
    limits.max_members = 50;
    std::vector<ZipEntry> many = {{"app.db", db}};
    for (int i = 0; i < 60; ++i) many.push_back({"discovery/" + std::to_string(i) + ".json", "{}"});
    // A valid archive with two members. Cut short it serves two of the cases, and whole it is
    // imported at the end.
    const std::string good = make_zip({{"app.db", db}, {"accounts/a.json", "{}"}});

    // The message is compared in full, so a case passes only if the import refuses it for the
    // intended reason and names the right object.
    struct Case {
        const char* name;
        std::string archive;
        std::string message;
    };
    // Names with a NUL inside are built with an explicit length of 8; from the bare literal the
    // string would end at the NUL and be plain "app.db". The schema cases appear for version 0 as
    // well, since bringing a database up to date must not let a foreign trigger or table through.
    const std::vector<Case> cases = {
        {"zip slip", make_zip({{"app.db", db}, {"../evil.txt", "x"}}), UNSAFE_PATHS},
        {"zip slip inside a folder", make_zip({{"app.db", db}, {"accounts/../../evil.txt", "x"}}), UNSAFE_PATHS},
        {"slip with backslashes", make_zip({{"app.db", db}, {"accounts\\..\\..\\evil.txt", "x"}}), UNSAFE_PATHS},
        {"absolute name", make_zip({{"app.db", db}, {"/tmp/evil.txt", "x"}}), UNSAFE_PATHS},
        {"drive letter", make_zip({{"app.db", db}, {"C:/evil.txt", "x"}}), UNSAFE_PATHS},
        {"symlink to a folder outside", make_zip({{"app.db", db}, {"accounts", "/etc", true, LINK}}), UNSAFE_PATHS},
        {"symlink then a file through it",
         make_zip({{"app.db", db}, {"wallpapers", "..", false, LINK}, {"wallpapers/x.png", "x"}}), UNSAFE_PATHS},
        {"symlink as the database", make_zip({{"app.db", "/etc/passwd", false, LINK}}), UNSAFE_PATHS},
        {"git hook in the clone", make_zip({{"app.db", db}, {"github_repo/.git/hooks/post-merge", "#!/bin/sh"}}),
         UNSAFE_PATHS},
        {"browser profile", make_zip({{"app.db", db}, {"browser_profile/Default/Cookies", "x"}}), UNSAFE_PATHS},
        {"WAL beside the database", make_zip({{"app.db", db}, {"app.db-wal", "x"}}), UNSAFE_PATHS},
        {"journal beside the database", make_zip({{"app.db", db}, {"app.db-journal", "x"}}), UNSAFE_PATHS},
        {"two members for one file", make_zip({{"app.db", db}, {"accounts/a.json", "1"}, {"./accounts/a.json", "2"}}),
         UNSAFE_PATHS},
        {"two members for one file where case is ignored",
         make_zip({{"app.db", db}, {"accounts/a.json", "1"}, {"accounts/A.JSON", "2"}}), UNSAFE_PATHS},
        {"a file where a folder goes", make_zip({{"app.db", db}, {"accounts/x", "x"}, {"accounts/x/a.json", "{}"}}),
         UNSAFE_PATHS},
        {"database inside a folder", make_zip({{"backup/app.db", db}}), NOT_A_SNAPSHOT},
        {"no database", make_zip({{"accounts/a.json", "{}"}}), NOT_A_SNAPSHOT},
        {"a file without a name", make_zip({{"app.db", db}, {".", "x"}}), UNSAFE_PATHS},
        {"not a database", make_zip({{"app.db", "just some text, long enough to be no header at all"}}),
         "file is not a database"},
        {"database of something else", make_zip({{"app.db", _not_a_study_database()}}),
         "That file isn't a Drillwise snapshot (its database has no problems table)."},
        {"damaged database", make_zip({{"app.db", _corrupt_database(db)}}), INTEGRITY_FAILED},
        {"not a zip", "PK but not really a zip archive", "Not a zip archive"},
        {"truncated archive", good.substr(0, good.size() / 2), "Not a zip archive"},
        {"end record cut short", good.substr(0, good.size() - 5), "Not a zip archive"},
        {"checksum mismatch", make_zip({{"app.db", db}, {"accounts/a.json", "{}", true, 0100644, {}, 1234u}}),
         "The snapshot file is damaged (CRC error)."},
        {"bomb", make_zip({{"app.db", db}, {"discovery/big.json", zeros}}), TOO_LARGE},
        {"bomb with lying headers", make_zip({{"app.db", db}, {"discovery/big.json", zeros, true, 0100644, 100u}}),
         TOO_LARGE},
        {"too many files", make_zip(many), TOO_MANY_FILES},
        // Names that are not the app's, also by case or after a NUL.
        {"unknown top-level file", make_zip({{"app.db", db}, {"hello.sh", "#!/bin/sh"}}),
         unknown_member_message("hello.sh")},
        {"unknown top-level folder", make_zip({{"app.db", db}, {"plugins/x.so", "x"}}),
         unknown_member_message("plugins/x.so")},
        {"a file where a snapshot folder goes", make_zip({{"app.db", db}, {"accounts", "x"}}),
         unknown_member_message("accounts")},
        {"snapshot folder in another case", make_zip({{"app.db", db}, {"Accounts/a.json", "{}"}}),
         unknown_member_message("Accounts/a.json")},
        {"database in capitals", make_zip({{"app.db", db}, {"APP.DB", db}}), UNSAFE_PATHS},
        {"WAL in capitals", make_zip({{"app.db", db}, {"APP.DB-WAL", "x"}}), UNSAFE_PATHS},
        {"database file in a folder, in capitals", make_zip({{"app.db", db}, {"accounts/X.DB", db}}), UNSAFE_PATHS},
        {"NUL inside the name", make_zip({{"app.db", db}, {std::string("app.db\0x", 8), "x"}}),
         unknown_member_message(std::string("app.db\0x", 8))},
        {"only a database name with a NUL", make_zip({{std::string("app.db\0x", 8), db}}), NOT_A_SNAPSHOT},
        // Databases that are not, or not yet, this version's.
        {"newer version", make_zip({{"app.db", study_database_bytes("", 99)}}),
         "This snapshot was made by a newer Drillwise (data version 99); update Drillwise to import it."},
        {"planted trigger",
         make_zip({{"app.db", study_database_bytes("CREATE TRIGGER swallow_reviews AFTER INSERT ON reviews "
                                                   "BEGIN DELETE FROM reviews WHERE id = NEW.id; END;")}}),
         "The snapshot's database has a trigger Drillwise does not make: swallow_reviews"},
        {"planted trigger in an older database",
         make_zip({{"app.db", study_database_bytes("CREATE TRIGGER swallow_reviews AFTER INSERT ON reviews "
                                                   "BEGIN DELETE FROM reviews WHERE id = NEW.id; END;", 0)}}),
         "The snapshot's database has a trigger Drillwise does not make: swallow_reviews"},
        {"the app's trigger rewritten",
         make_zip({{"app.db", study_database_bytes("DROP TRIGGER reviews_totals_insert; "
                                                   "CREATE TRIGGER reviews_totals_insert AFTER INSERT ON reviews "
                                                   "BEGIN DELETE FROM reviews WHERE id = NEW.id; END;")}}),
         "The snapshot's database has a trigger reviews_totals_insert unlike the one Drillwise makes"},
        {"the app's trigger missing", make_zip({{"app.db", study_database_bytes("DROP TRIGGER reviews_totals_delete;")}}),
         "The snapshot's database lacks the trigger reviews_totals_delete that Drillwise makes"},
        {"extra table", make_zip({{"app.db", study_database_bytes("CREATE TABLE notes (text TEXT);")}}),
         "The snapshot's database has a table Drillwise does not make: notes"},
        {"extra index", make_zip({{"app.db", study_database_bytes("CREATE UNIQUE INDEX one_review ON reviews (problem_id);")}}),
         "The snapshot's database has an index Drillwise does not make: one_review"},
        {"the app's index on other columns",
         make_zip({{"app.db", study_database_bytes("DROP INDEX reviews_reviewed_at; "
                                                   "CREATE INDEX reviews_reviewed_at ON reviews (rating);")}}),
         "The snapshot's database has an index Drillwise does not make: reviews_reviewed_at"},
        {"view", make_zip({{"app.db", study_database_bytes("CREATE VIEW due AS SELECT * FROM review_state;")}}),
         "The snapshot's database has a view Drillwise does not make: due"},
        {"wrong columns", make_zip({{"app.db", study_database_bytes("DROP TABLE review_state; CREATE TABLE review_state(x);")}}),
         "The snapshot's database has a table review_state whose columns are not Drillwise's (Drillwise makes no "
         "column x)"},
        {"wrong columns in an older database",
         make_zip({{"app.db", study_database_bytes("DROP TABLE review_state; CREATE TABLE review_state(x);", 0)}}),
         "The snapshot's database has a table review_state whose columns are not Drillwise's (Drillwise makes no "
         "column x)"},
        {"column declared differently",
         make_zip({{"app.db", study_database_bytes("DROP TABLE settings; CREATE TABLE settings (key TEXT PRIMARY KEY, "
                                                   "value TEXT NOT NULL);")}}),
         "The snapshot's database has a table settings whose columns are not Drillwise's (column value is declared "
         "differently)"},
        {"a CHECK no pragma shows",
         make_zip({{"app.db", study_database_bytes("DROP TABLE settings; CREATE TABLE settings (key TEXT PRIMARY KEY, "
                                                   "value TEXT CHECK (value <> 'hard'));")}}),
         "The snapshot's database has a table settings with a CHECK clause Drillwise does not make"},
        {"foreign key dropped",
         make_zip({{"app.db", study_database_bytes("DROP TABLE review_state; CREATE TABLE review_state ("
                                                   "problem_id INTEGER PRIMARY KEY, card_json TEXT NOT NULL, "
                                                   "due_at TEXT NOT NULL, historical_date_known INTEGER NOT NULL "
                                                   "DEFAULT 0, init_case TEXT, init_last_at TEXT, created_at TEXT);")}}),
         "The snapshot's database has a table review_state whose foreign keys are not Drillwise's"},
    };

    const auto before = file_tree(dir.path());
    // Guards the final count: the seeded review has to be there before the first archive is tried.
    // The count is made on a copy outside the data directory, so before stays valid.
    ASSERT_EQ(reviews_in(dir.path() / "app.db"), 1);
    for (const auto& c : cases) {
        try {
            import_snapshot(std::string_view(c.archive), limits);
            ADD_FAILURE() << c.name << ": imported";
        } catch (const SnapshotRefused& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
        EXPECT_EQ(file_tree(dir.path()), before) << c.name;  // app.db byte for byte among them
        // A refused import removes its staging folder at once, unlike a stopped one, which may
        // leave it for the next import.
        EXPECT_EQ(_staging_folders(dir.path().parent_path()), 0) << c.name;
        // From the data directory or a staging folder beside it, "../evil.txt" and
        // "accounts/../../evil.txt" both lead to this place.
        EXPECT_FALSE(fs::exists(dir.path().parent_path() / "evil.txt")) << c.name;
    }
    EXPECT_EQ(reviews_in(dir.path() / "app.db"), 1);
    // The same archive minus its fault goes in: the refusals were about the faults.
    EXPECT_EQ(import_snapshot(std::string_view(good), limits).problems, 1);
    EXPECT_EQ(read_file(dir.path() / "accounts" / "a.json"), "{}");
}

TEST_F(Snapshot, ImportFromAFileSkipsTheRootEntryAndFinderDroppings) {
    const fs::path zip = out / "snapshot.zip";
    write_file(zip, make_zip({{"./", "", false, 040755}, {"app.db", study_database_bytes()}, {".DS_Store", "x"},
                              {"wallpapers/.DS_Store", "x"}, {"wallpapers/custom-dark.png", "night"}}));
    // The single solved problem comes from the generated database; the seeded one had two.
    EXPECT_EQ(import_snapshot(zip).solved, 1);
    EXPECT_EQ(read_file(dir.path() / ".DS_Store"), "finder");  // the data directory's own, untouched
    // The seeded custom-light.png is gone because the folder is replaced, and the .DS_Store from
    // the archive was not unpacked.
    EXPECT_EQ(file_tree(dir.path() / "wallpapers"), (std::map<std::string, std::string>{{"custom-dark.png", "night"}}));
    // A path that does not exist is reported with the same exception type as a bad archive, so
    // callers need to handle only that one.
    EXPECT_THROW(import_snapshot(out / "missing.zip"), SnapshotRefused);
}

}  // namespace
}  // namespace drillwise::services
