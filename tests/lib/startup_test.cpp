/*
 * Runs the application's start-up on real SQLite files in temporary folders and checks what it
 * leaves behind: the managed state or the failure, the warnings on standard error, and the
 * snapshots in the backups folder. start() wraps one run and waits for the snapshot that is
 * written in the background; tests that answer the recovery question, or that watch that snapshot
 * themselves, call setup_app directly. Where a FixedClock is used it must be set before the start,
 * because snapshot names and the time of the last backup are taken from it. ScheduledVault adds
 * the settings of the regular backup to a database that already exists.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "backup/candidates.hpp"
#include "backup/restore.hpp"
#include "backup/snapshots.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "db/schema_support.hpp"
#include "lib/startup.hpp"
#include "repositories/settings_repo.hpp"
#include "support/files.hpp"
#include "support/fixed_clock.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using startup::BackupDue;

// Owns the managed state, so a named Start keeps it alive to the end of its scope, while a start
// whose result is only tested in passing lets go of it at once.
struct Start {
    std::expected<startup::ManagedState, startup::Failure> result;
    std::string warnings;
};

// Captures standard error for the whole run. As the background snapshot is finished on return,
// callers can list the backups folder straight away.
Start start(const fs::path& data_dir)
{
    testing::internal::CaptureStderr();
    auto result = startup::setup_app(data_dir);
    // The "auto" snapshot is written beside the first commands; its warning, if any, belongs to this start.
    backup::wait_for_background_snapshots();
    return { std::move(result), testing::internal::GetCapturedStderr() };
}

// Sorted by name, not by age: "auto" comes before "pre-migration" in the expected lists even where
// it was made later.
std::vector<std::string> snapshot_names(const fs::path& data_dir)
{
    std::vector<std::string> names;
    auto listed = backup::list_backups(data_dir / "backups").value();
    for (const auto& info : listed)
        names.push_back(info.filename);
    std::ranges::sort(names);
    return names;
}

// Opened read-only, so that looking at a file cannot migrate or change it. A version that cannot
// be read becomes -1, which equals no version the tests expect.
std::int64_t schema_version_of(const fs::path& database)
{
    auto connection = db::Connection::open(database, db::OpenMode::ReadOnly);
    EXPECT_TRUE(connection);
    return db::read_schema_version(*connection).value_or(-1);
}

TEST(Startup, FirstStartCreatesTheDatabaseAndAnAutoSnapshotOfTheSeededData)
{
    TempDir dir;
    // Neither of the two nested folders exists yet; start-up has to create the whole path.
    auto data_dir = dir / "nested" / "com.brauk.pelorquine";
    FixedClock clock(2026, 12, 16, 6, 0, 0);
    auto started = start(data_dir);
    ASSERT_TRUE(started.result) << started.result.error().error;
    EXPECT_EQ(started.warnings, "");
    EXPECT_EQ(started.result->data_dir, data_dir);
    // The name is made of the snapshot's kind, the clock's date and time, and a number.
    EXPECT_EQ(snapshot_names(data_dir), std::vector<std::string> { "corvanest_auto_20261216_060000-1.db" });
    auto snapshot = data_dir / "backups" / "corvanest_auto_20261216_060000-1.db";
    // "Me" is the person the seed adds, so finding it shows that the copy was taken after seeding.
    EXPECT_EQ(candidates::count(snapshot, "SELECT count(*) FROM persons WHERE name = 'Me'"), 1);
    EXPECT_EQ(schema_version_of(snapshot), db::LATEST_SCHEMA_VERSION);
    // The seed writes no vault settings, so no vault is made anywhere.
    auto lock = started.result->db->lock();
    ASSERT_TRUE(lock);
    EXPECT_EQ(settings_repo::get(lock->connection(), "backup_auto").value(), std::nullopt);
}

// Every start of a current database takes an "auto" snapshot and nothing else; two starts in one second keep both,
// told apart by the number in their names.
TEST(Startup, ACurrentDatabaseGetsOnlyAnAutoSnapshotOnEveryStartTwoInOneSecondIncluded)
{
    // The second start a second after the first, and in the same second: the second snapshot's name.
    const std::pair<int, const char*> cases[]
        = { { 1, "corvanest_auto_20261216_060001-2.db" }, { 0, "corvanest_auto_20261216_060000-2.db" } };
    for (const auto& [second_start_second, second_snapshot] : cases) {
        SCOPED_TRACE(second_snapshot);
        TempDir dir;
        FixedClock clock(2026, 12, 16, 6, 0, 0);
        // The result is a temporary, so the first start's state is released before the second
        // start begins.
        ASSERT_TRUE(start(dir.path()).result);
        clock.set(2026, 12, 16, 6, 0, second_start_second);
        auto second = start(dir.path());
        ASSERT_TRUE(second.result);
        EXPECT_EQ(second.warnings, "");
        // The number goes on from the snapshot already there even when the second differs: 060001
        // gets -2, not -1.
        EXPECT_EQ(snapshot_names(dir.path()),
            (std::vector<std::string> { "corvanest_auto_20261216_060000-1.db", second_snapshot }));
    }
}

// Starts at 06:00:00 on a file that must be built or migrated first: the start warns of nothing and takes a
// "pre-migration" snapshot of the file as it was before its "auto" one.
void start_with_both_snapshots(const fs::path& dir)
{
    FixedClock clock(2026, 12, 16, 6, 0, 0);
    auto started = start(dir);
    ASSERT_TRUE(started.result) << started.result.error().error;
    EXPECT_EQ(started.warnings, "");
    // The numbers show the order of the two: the pre-migration copy has 1 and the auto one 2,
    // although sorting puts them the other way round.
    EXPECT_EQ(snapshot_names(dir),
        (std::vector<std::string> {
            "corvanest_auto_20261216_060000-2.db", "corvanest_pre-migration_20261216_060000-1.db" }));
}

TEST(Startup, AnOlderDatabaseIsCopiedAsItIsBeforeItIsMigrated)
{
    TempDir dir;
    // The connection returned is dropped at once, so the file is closed before start-up opens it.
    schema_support::open_at_version(dir / "corvanest.db", 23);
    // An ASSERT that fails in the helper ends only the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(start_with_both_snapshots(dir.path()));
    EXPECT_EQ(schema_version_of(dir / "backups" / "corvanest_pre-migration_20261216_060000-1.db"), 23);
    EXPECT_EQ(schema_version_of(dir / "backups" / "corvanest_auto_20261216_060000-2.db"), db::LATEST_SCHEMA_VERSION);
}

TEST(Startup, AZeroByteFileIsSnapshottedAndThenBuiltIntoADatabase)
{
    TempDir dir;
    // SQLite takes a file of no bytes for an empty database, so it can be opened and built on,
    // unlike the text file in the next test.
    test_files::write(dir / "corvanest.db", "");
    ASSERT_NO_FATAL_FAILURE(start_with_both_snapshots(dir.path()));
    EXPECT_EQ(schema_version_of(dir / "corvanest.db"), db::LATEST_SCHEMA_VERSION);
}

TEST(Startup, AFileThatIsNoDatabaseWarnsAndStopsStartUp)
{
    TempDir dir;
    test_files::write(dir / "corvanest.db", "These are my notes, not a database at all. Do not lose them.\n");
    auto started = start(dir.path());
    ASSERT_FALSE(started.result);
    // The same fault is met twice. Copying the file fails first and is only a warning; opening it
    // fails next, and that stops the start.
    EXPECT_EQ(started.warnings,
        "Warning: pre-migration backup failed: Database(SqliteError { code: 26, message: \"file is not a database\" "
        "})\n");
    EXPECT_EQ(started.result.error().summary, "The database could not be opened");
    EXPECT_EQ(started.result.error().error, "Failed to set pragmas: file is not a database");
    EXPECT_EQ(started.result.error().data_dir, dir.path());
    // Neither failed step may have written to the file.
    EXPECT_EQ(test_files::read(dir / "corvanest.db"), "These are my notes, not a database at all. Do not lose them.\n");
    EXPECT_TRUE(snapshot_names(dir.path()).empty());
}

TEST(Startup, ANewerDatabaseIsNeitherSnapshottedNorOpened)
{
    TempDir dir;
    {
        // The inner scope closes the connection, so that the raised version is in the file and
        // nothing holds it when start-up runs.
        auto newer = schema_support::open_at_version(dir / "corvanest.db", db::LATEST_SCHEMA_VERSION);
        // Adds a row one above the latest version, which makes the database look as if a newer
        // release had migrated it.
        schema_support::exec_or_fail(newer,
            "INSERT INTO schema_version (version) VALUES (" + std::to_string(db::LATEST_SCHEMA_VERSION + 1) + ");");
    }
    auto started = start(dir.path());
    ASSERT_FALSE(started.result);
    // No warning and no snapshot: the version is refused before the step that copies a database
    // about to be migrated.
    EXPECT_EQ(started.warnings, "");
    EXPECT_EQ(started.result.error().summary, "The database could not be opened");
    EXPECT_EQ(started.result.error().error,
        "Database is at schema version " + std::to_string(db::LATEST_SCHEMA_VERSION + 1)
            + ", but this app only supports up to " + std::to_string(db::LATEST_SCHEMA_VERSION)
            + ". Please update the app.");
    EXPECT_TRUE(snapshot_names(dir.path()).empty());
}

// A folder where the database belongs is named as what it is before anything tries to open it.
TEST(Startup, AFolderAtTheDatabasePathIsRefusedBeforeItIsOpened)
{
    TempDir dir;
    fs::create_directories(dir / "corvanest.db");
    auto started = start(dir.path());
    ASSERT_FALSE(started.result);
    EXPECT_EQ(started.warnings, "");
    EXPECT_EQ(started.result.error().summary, "The database could not be opened");
    EXPECT_EQ(started.result.error().error,
        (dir / "corvanest.db").string()
            + " is a folder, not a file. Move it out of the data folder, then start Tarnovelle again.");
    // Not even the backups folder is made, so the refusal comes before any snapshot step.
    EXPECT_FALSE(fs::exists(dir / "backups"));
}

// A file whose peek cannot open it (no permission to read it) is still a warning, and start-up goes on to open it.
TEST(Startup, ADatabasePathThatCannotBeOpenedIsAPeekWarning)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    TempDir dir;
    test_files::write(dir / "corvanest.db", "");
    // The file is empty and would open as a new database if it could be read, so the missing
    // permission is the only obstacle.
    fs::permissions(dir / "corvanest.db", fs::perms::none);
    auto started = start(dir.path());
    // Put back before the first ASSERT, which could leave the test early.
    fs::permissions(dir / "corvanest.db", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_FALSE(started.result);
    // Only the beginning is compared; the rest of the line is the reason given for the failed
    // open.
    EXPECT_TRUE(started.warnings.starts_with(
        "Warning: could not peek DB schema version before migrating: Failed to open database (peek): "))
        << started.warnings;
    EXPECT_EQ(started.result.error().summary, "The database could not be opened");
}

// The copy is made beside the first commands, from a read transaction that is open when start-up returns: what
// the page writes from then on is not in it, even while the copy is still being written.
TEST(Startup, TheAutoSnapshotHoldsTheDatabaseAsItWasWhenStartUpReturned)
{
    TempDir dir;
    FixedClock clock(2026, 12, 16, 6, 0, 0);
    // Not through start(), which waits for the snapshot: the person below would then be added
    // after the copy was finished, and the test would show nothing.
    auto started = startup::setup_app(dir.path());
    ASSERT_TRUE(started) << started.error().error;
    {
        // The scope gives the database lock back before the wait below.
        auto lock = started->db->lock();
        ASSERT_TRUE(lock);
        ASSERT_TRUE(lock->connection().execute_batch("INSERT INTO persons (name) VALUES ('Written at once');"));
    }
    ASSERT_TRUE(started->auto_snapshot);
    // The file can be counted in only once the copy is complete.
    started->auto_snapshot->wait();
    auto snapshot = dir / "backups" / "corvanest_auto_20261216_060000-1.db";
    EXPECT_EQ(candidates::count(snapshot, "SELECT count(*) FROM persons WHERE name = 'Me'"), 1);
    // The insert was committed before the copy was known to be finished, yet it must be absent:
    // the copy shows the moment at which set-up returned.
    EXPECT_EQ(candidates::count(snapshot, "SELECT count(*) FROM persons WHERE name = 'Written at once'"), 0);
}

TEST(Startup, AFailedAutoSnapshotIsAWarningAndStartUpGoesOn)
{
    TempDir dir;
    // A file holds the name, so the backups folder cannot be created.
    test_files::write(dir / "backups", "a file where the folder belongs");
    auto started = start(dir.path());
    ASSERT_TRUE(started.result);
    EXPECT_TRUE(started.warnings.starts_with("Warning: automatic backup failed on startup: Database(SqliteError { "
                                             "code: 1, message: \"Failed to create backup directory: "))
        << started.warnings;
    // Each warning ends in a newline, so one newline means that the failed snapshot was reported
    // once and nothing else was.
    EXPECT_EQ(std::ranges::count(started.warnings, '\n'), 1);
    auto lock = started.result->db->lock();
    ASSERT_TRUE(lock);
}

TEST(Startup, AnUncreatableDataFolderStopsStartUp)
{
    TempDir dir;
    test_files::write(dir / "file", "in the way");
    // The parent is an ordinary file, so no folder can be made below it.
    auto started = start(dir / "file" / "data");
    ASSERT_FALSE(started.result);
    EXPECT_EQ(started.result.error().summary, "The app data folder could not be created");
    // The failure names the folder although it was never created.
    EXPECT_EQ(started.result.error().data_dir, dir / "file" / "data");
}

TEST(Startup, PrunesTheSnapshotsAfterTheAutoSnapshot)
{
    TempDir dir;
    fs::create_directories(dir / "backups");
    // The names must all differ: i = 3 gives corvanest_auto_20200103_000033.db and i = 13, one
    // digit longer, corvanest_auto_20200103_0000313.db.
    for (int i = 0; i < 16; ++i) {
        auto name = "corvanest_auto_2020010" + std::to_string(i % 10) + "_0000" + std::to_string(i % 10)
            + std::to_string(i) + ".db";
        test_files::write(dir / "backups" / name, "old");
        test_files::set_modified(dir / "backups" / name, i);
    }
    for (int i = 0; i < 4; ++i) {
        auto name = "corvanest_pre-migration_old" + std::to_string(i) + ".db";
        test_files::write(dir / "backups" / name, "old");
        test_files::set_modified(dir / "backups" / name, i);
    }
    // There is no database yet, so this start adds one auto snapshot and no pre-migration one.
    ASSERT_TRUE(start(dir.path()).result);
    auto parts = backup::partition_pre_migration(backup::list_backups(dir / "backups").value());
    // The kinds are pruned apart. Sixteen old auto snapshots and the new one make 17, of which 14
    // stay; of the four pre-migration ones three stay.
    EXPECT_EQ(parts.ordinary.size(), 14u);
    EXPECT_TRUE(parts.ordinary.front().filename.starts_with("corvanest_auto_"));
    EXPECT_EQ(parts.pre_migration.size(), 3u);
}

// A data folder whose database was emptied (or removed) after its snapshot of a household of Anna and Bob was made.
void lose_household_after_a_snapshot(const fs::path& dir, bool remove)
{
    fs::create_directories(dir / "backups");
    {
        // Closed at the end of the scope, so that the snapshot is a finished file before a start
        // looks at it.
        auto kept = schema_support::open_at_version(
            dir / "backups" / "corvanest_auto_20261215_060000-1.db", db::LATEST_SCHEMA_VERSION);
        // Two named persons are more than the seed holds, which makes this a household worth
        // offering. The language row is what the offer later reports as its language.
        schema_support::exec_or_fail(kept,
            "INSERT INTO persons (name, is_primary) VALUES ('Anna', 1), ('Bob', 0); "
            "INSERT INTO settings (key, value) VALUES ('language', 'en');");
    }
    // Removing a file that is not there is no error, so this also works in a folder that never had
    // a database.
    if (remove)
        fs::remove(dir / "corvanest.db");
    else
        test_files::write(dir / "corvanest.db", "");
}

// The window asks what to do with a household lost from its file; each answer, and the question it was asked.
TEST(Startup, AskedAboutALostHouseholdItRestoresStartsEmptyOrQuitsUntouched)
{
    // Each answer gets a fresh folder, as an answer changes the files the next one would start
    // from.
    for (auto choice :
        { startup::RecoveryChoice::Restore, startup::RecoveryChoice::StartEmpty, startup::RecoveryChoice::Quit }) {
        SCOPED_TRACE(static_cast<int>(choice));
        TempDir dir;
        lose_household_after_a_snapshot(dir.path(), false);
        // Stays empty unless the question is asked, so the ASSERT below also proves that the
        // callback ran.
        std::optional<startup::RecoveryOffer> asked;
        testing::internal::CaptureStderr();
        auto started = startup::setup_app(dir.path(), [&](const startup::RecoveryOffer& offer) {
            asked = offer;
            return choice;
        });
        // Before the capture ends, so that a warning from the background copy is still caught.
        backup::wait_for_background_snapshots();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->database, dir / "corvanest.db");
        EXPECT_FALSE(asked->missing);
        EXPECT_EQ(asked->snapshot.filename, "corvanest_auto_20261215_060000-1.db");
        EXPECT_EQ(asked->language, "en");
        auto names = snapshot_names(dir.path());
        switch (choice) {
        // Exactly two persons means that the snapshot was put back and the seed was not run over
        // it. The second snapshot carries the real time in its name, as no clock is fixed here, so
        // the names are counted rather than compared.
        case startup::RecoveryChoice::Restore:
            ASSERT_TRUE(started) << started.error().error;
            EXPECT_EQ(candidates::count(dir / "corvanest.db", "SELECT count(*) FROM persons WHERE name = 'Anna'"), 1);
            EXPECT_EQ(candidates::count(dir / "corvanest.db", "SELECT count(*) FROM persons"), 2) << "no seed on top";
            EXPECT_EQ(names.size(), 2u) << "the restored household has its auto snapshot";
            break;
        // The seed is run, but this start adds no auto snapshot: the household's own snapshot is
        // still the only one.
        case startup::RecoveryChoice::StartEmpty:
            ASSERT_TRUE(started) << started.error().error;
            EXPECT_EQ(candidates::count(dir / "corvanest.db", "SELECT count(*) FROM persons WHERE name = 'Me'"), 1);
            EXPECT_EQ(names, std::vector<std::string> { "corvanest_auto_20261215_060000-1.db" });
            break;
        // Quitting is reported as a failure of its own kind, so that a caller can tell it from an
        // error. The database keeps its zero bytes.
        case startup::RecoveryChoice::Quit:
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error().kind, startup::Failure::Kind::Declined);
            EXPECT_EQ(test_files::read(dir / "corvanest.db"), "") << "nothing was written";
            EXPECT_EQ(names, std::vector<std::string> { "corvanest_auto_20261215_060000-1.db" });
            break;
        }
    }
}

// Nothing is asked where nothing was lost: a first start, or an empty file beside snapshots of the seed alone.
TEST(Startup, NothingIsAskedWhenNoSnapshotHoldsMoreThanTheSeed)
{
    TempDir dir;
    bool asked = false;
    // Answers Quit, so a question that should not be asked would also make the start fail.
    auto ask = [&](const startup::RecoveryOffer&) {
        asked = true;
        return startup::RecoveryChoice::Quit;
    };
    {
        // The scope ends the first start's state before its database file is overwritten below.
        FixedClock clock(2026, 12, 16, 6, 0, 0);
        auto first = startup::setup_app(dir.path(), ask);
        ASSERT_TRUE(first);
    }
    // The background copy reads from the database, so it has to finish before the file is emptied.
    backup::wait_for_background_snapshots();
    test_files::write(dir / "corvanest.db", "");
    // A write-ahead log left by the first start belongs to the old content; without it and its
    // index the second start sees only an empty file. Either may be gone already, which is no
    // error.
    fs::remove(dir / "corvanest.db-wal");
    fs::remove(dir / "corvanest.db-shm");
    auto second = startup::setup_app(dir.path(), ask);
    backup::wait_for_background_snapshots();
    ASSERT_TRUE(second);
    // The first start's own snapshot is there, but it holds just the seeded person, so there is
    // nothing to offer.
    EXPECT_FALSE(asked);
}

// What an earlier release left readable by every account in the web engine's cache is the user's alone afterwards.
TEST(Startup, TheWebEnginesCacheIsMadePrivate)
{
    TempDir dir;
    auto cache = dir / "cache" / "webkit";
    fs::create_directories(cache / "hsts");
    test_files::write(cache / "hsts" / "hsts-storage.sqlite", "store");
    test_files::write(cache / "salt", "salt");
    // The folders get 0755 and the files below 0644, at two depths, so the change has to reach the
    // whole tree.
    for (const auto& path : { cache, cache / "hsts" })
        fs::permissions(path,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                | fs::perms::others_exec);
    for (const auto& path : { cache / "salt", cache / "hsts" / "hsts-storage.sqlite" })
        fs::permissions(
            path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    startup::make_web_cache_private(cache);
    // Folders end at 0700 and files at 0600: the user keeps their own bits, and a file does not
    // become executable.
    for (const auto& path : { cache, cache / "hsts" }) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    for (const auto& path : { cache / "salt", cache / "hsts" / "hsts-storage.sqlite" }) {
        SCOPED_TRACE(path.string());
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    // A cache folder that does not exist yet is created, with its missing parent, and is private
    // from the start.
    auto fresh = dir / "fresh" / "webkit";
    startup::make_web_cache_private(fresh);
    EXPECT_EQ(fs::status(fresh).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(ScheduledBackup, IsDueOnAnotherDateAndCannotTellForShortOrSplitTexts)
{
    struct Case {
        const char* stored;
        BackupDue due;
    };
    // The first ten bytes of the stored text are compared with today's. Any difference is Due, so
    // a later date or another date order counts too. Fewer than ten bytes cannot be told. Neither
    // can a cut inside a character: in "2026-12-1\xC3\xA9" the tenth byte is the first half of a
    // two-byte character, while in "2026-12-14\xC3\xA9" the cut falls just before it.
    const std::vector<Case> cases = {
        { "2026-12-14 08:00:00", BackupDue::NotDue },
        { "2026-12-14", BackupDue::NotDue },
        { "2026-12-14\xC3\xA9", BackupDue::NotDue },
        { "2026-12-13 23:59:59", BackupDue::Due },
        { "2026-12-15 00:00:00", BackupDue::Due },
        { "14-12-2026 08:00", BackupDue::Due },
        { "", BackupDue::CannotTell },
        { "2026-12-1", BackupDue::CannotTell },
        { "2026-12-1\xC3\xA9", BackupDue::CannotTell },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(startup::is_scheduled_backup_due("2026-12-14", c.stored), c.due);
    }
    // A "today" that is not ten bytes never equals a stored date.
    EXPECT_EQ(startup::is_scheduled_backup_due("2026-12-14 ", "2026-12-14 08:00:00"), BackupDue::Due);
}

// Starts once on 13 December, so that each test finds a seeded database whose settings it can
// change before a start on the 14th. The data and the backup destination are two separate
// temporary folders.
class ScheduledVault : public testing::Test {
protected:
    ScheduledVault()
    {
        FixedClock clock(2026, 12, 13, 6, 0, 0);
        auto first = start(m_data.path());
        EXPECT_TRUE(first.result);
    }

    // Opens the file anew for each call and closes it on return, so the setting is in place before
    // the next start.
    void set(const std::string& key, const std::string& value)
    {
        auto connection = candidates::open_raw(m_data / "corvanest.db");
        ASSERT_TRUE(settings_repo::set(connection, key, value));
    }

    // Empty when the key has no row, which differs from a stored empty text.
    std::optional<std::string> get(const std::string& key)
    {
        auto connection = candidates::open_raw(m_data / "corvanest.db");
        return settings_repo::get(connection, key).value();
    }

    // Starts on 14 December 2026 (a second later each time, so that every start makes its own "auto" snapshot) and
    // answers whether the vault was refreshed, with the warnings printed.
    std::pair<bool, std::string> start_on_the_14th()
    {
        // The counter is the clock's seconds: the first call starts at 09:30:00, the second at
        // 09:30:01. One test can therefore make at most sixty starts before the seconds run past
        // 59.
        FixedClock clock(2026, 12, 14, 9, 30, m_starts++);
        auto started = start(m_data.path());
        EXPECT_TRUE(started.result);
        // The vault's database file is the sign of a refresh. The vault is removed afterwards, so
        // that the next call reports on its own start and not on an earlier one.
        bool refreshed = fs::exists(vault() / "corvanest.db");
        std::error_code ignored;
        fs::remove_all(vault(), ignored);
        return { refreshed, started.warnings };
    }

    // The backup goes into a folder of this name inside the chosen destination, not into the
    // destination itself.
    fs::path vault() const { return m_destination / "Tarnovelle Backup"; }

    TempDir m_data;
    TempDir m_destination;
    int m_starts = 0;
};

TEST_F(ScheduledVault, RunsOnlyWhenSwitchedOnExactlyAndDueToday)
{
    set("backup_destination", m_destination.path().string());
    // Only the exact text "true" switches the backup on; another case, a trailing space or a 1
    // leaves it off, without a warning.
    for (const char* off : { "True", "1", "true ", "false", "" }) {
        SCOPED_TRACE(off);
        set("backup_auto", off);
        EXPECT_EQ(start_on_the_14th(), std::make_pair(false, std::string()));
    }

    set("backup_auto", "true");
    struct Case {
        const char* last_at;
        bool due;
    };
    // A last time that cannot be told, empty or too short, counts as due: the backup runs and
    // replaces it with a proper one.
    for (const auto& c : std::vector<Case> {
             { "2026-12-14 08:00:00", false }, { "2026-12-13 23:59:59", true }, { "", true }, { "2026-12-1", true } }) {
        SCOPED_TRACE(c.last_at);
        set("backup_last_at", c.last_at);
        EXPECT_EQ(start_on_the_14th(), std::make_pair(c.due, std::string()));
        auto last_at = get("backup_last_at").value_or("");
        // Only the beginning is compared, as the seconds depend on how many starts came before.
        // When nothing was due, the stored text must be left as it was.
        if (c.due)
            EXPECT_TRUE(last_at.starts_with("2026-12-14 09:30:")) << last_at;
        else
            EXPECT_EQ(last_at, c.last_at);
    }
}

TEST_F(ScheduledVault, RunsWhenNeverDoneAndCopiesTheDocuments)
{
    set("backup_auto", "true");
    set("backup_destination", m_destination.path().string());
    fs::create_directories(m_data / "documents");
    test_files::write(m_data / "documents" / "aa.pdf", "document");
    FixedClock clock(2026, 12, 14, 9, 30, 0);
    // Not through start_on_the_14th(), which would remove the vault before its content could be
    // looked at. No last time has been stored, so the backup is due.
    auto started = start(m_data.path());
    ASSERT_TRUE(started.result);
    EXPECT_EQ(started.warnings, "");
    EXPECT_TRUE(backup::verify_backup_file(vault() / "corvanest.db"));
    EXPECT_EQ(test_files::read(vault() / "documents" / "aa.pdf"), "document");
    EXPECT_EQ(get("backup_last_at"), "2026-12-14 09:30:00");
}

TEST_F(ScheduledVault, AMissingDestinationWarnsAndTriesAgainNextStart)
{
    set("backup_auto", "true");
    // Only a path: the folder is not created, as when a drive is not connected.
    auto gone = m_destination / "unplugged";
    set("backup_destination", gone.string());
    set("backup_last_at", "2026-12-01 10:00:00");
    auto [refreshed, warnings] = start_on_the_14th();
    EXPECT_FALSE(refreshed);
    EXPECT_EQ(warnings,
        "Warning: scheduled vault backup failed: Validation(\"Backup destination does not exist: " + gone.string()
            + "\")\n");
    // The old time is kept after a failure, so the backup is still due at the next start.
    EXPECT_EQ(get("backup_last_at"), "2026-12-01 10:00:00");

    // Without a destination at all the step is skipped silently.
    auto connection = candidates::open_raw(m_data / "corvanest.db");
    // With the row gone there is no destination to miss, so the next start prints no warning,
    // unlike the one above.
    candidates::exec(connection, "DELETE FROM settings WHERE key = 'backup_destination'");
    EXPECT_EQ(start_on_the_14th(), std::make_pair(false, std::string()));
}

}
