#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup/candidates.hpp"
#include "backup/restore.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "db/schema_support.hpp"
#include "support/dispatch.hpp"
#include "support/files.hpp"
#include "support/fixed_clock.hpp"

namespace {

namespace fs = std::filesystem;

class RestoreFixture : public DataFolderFixture {
public:
    fs::path elsewhere(const std::string& name) const { return m_elsewhere / name; }

    std::string restore(const fs::path& path)
    {
        nlohmann::json arguments = { { "backupPath", path.string() } };
        return call("restore_backup", arguments.dump());
    }

    std::int64_t persons_named(const std::string& name)
    {
        return query<std::int64_t>("SELECT count(*) FROM persons WHERE name = '" + name + "'");
    }

private:
    TempDir m_elsewhere;
};

struct Refusal {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string message;
    // Spoiled files may be reported with the library's own finding after the fixed text.
    bool message_is_prefix = false;
};

const std::string NOT_OURS = "Selected file is not a valid Tarnovelle backup";

// Data for a snapshot of a program at schema version 4 or later, written for the tables it had then.
const std::string OLDER_HOUSEHOLD = R"sql(
    INSERT INTO persons (id, name, is_primary) VALUES (1, 'Old household', 1);
    INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Current', 'current');
    INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (1, 1, 'Groceries', 'outflow');
    INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, category_id, amount, description)
        VALUES (1, 1, '2020-01-02', '2020-01-02', 'outflow', 1, 1234, 'Bakery');
)sql";

std::vector<Refusal> refusals()
{
    using namespace candidates;
    return {
        { "a FIFO", fifo, "Selected file is not a readable database" },
        { "a folder", [](const fs::path& p) { fs::create_directories(p); },
            "Selected file is not a readable database" },
        { "indexes out of step with their table", index_out_of_step_snapshot,
            "Backup failed the integrity check: ", true },
        // The two checks that read every page run side by side; the integrity check's finding still comes first.
        { "indexes out of step and an orphaned reference",
            [](const fs::path& p) {
                index_out_of_step_snapshot(p);
                auto connection = open_raw(p);
                exec(connection,
                    "PRAGMA foreign_keys=OFF; INSERT INTO accounts (person_id, name, account_type) VALUES (999, "
                    "'Orphan', 'current');");
            },
            "Backup failed the integrity check: ", true },
        { "another program's file with a schema_version table",
            [](const fs::path& p) {
                auto other = open_raw(p);
                exec(other,
                    "CREATE TABLE schema_version (version INTEGER PRIMARY KEY); INSERT INTO schema_version VALUES (3);"
                    "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes VALUES (1, 'x');");
            },
            NOT_OURS },
        { "a snapshot with an added trigger",
            [](const fs::path& p) {
                altered_snapshot(p, "CREATE TRIGGER persons_seen AFTER INSERT ON persons BEGIN SELECT 1; END;");
            },
            NOT_OURS },
        { "a snapshot with an added view",
            [](const fs::path& p) { altered_snapshot(p, "CREATE VIEW person_names AS SELECT name FROM persons;"); },
            NOT_OURS },
        { "a snapshot with an added table",
            [](const fs::path& p) { altered_snapshot(p, "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT);"); },
            NOT_OURS },
        { "a snapshot with an added column",
            [](const fs::path& p) { altered_snapshot(p, "ALTER TABLE persons ADD COLUMN nickname TEXT;"); }, NOT_OURS },
        // Changes that only the stored definitions show: a table that refuses every row, a column compared
        // another way, a partial index over other rows.
        { "tags refusing every row",
            [](const fs::path& p) {
                redefined_snapshot(p, "tags", "substr(sql, 1, length(sql) - 1) || ', CHECK (0))'");
            },
            NOT_OURS },
        { "the audit log refusing every row",
            [](const fs::path& p) {
                redefined_snapshot(p, "audit_log", "substr(sql, 1, length(sql) - 1) || ', CHECK (0))'");
            },
            NOT_OURS },
        { "a column with another collation",
            [](const fs::path& p) {
                redefined_snapshot(
                    p, "persons", "replace(sql, 'name TEXT NOT NULL', 'name TEXT NOT NULL COLLATE NOCASE')");
            },
            NOT_OURS },
        { "a snapshot without one of its indexes",
            [](const fs::path& p) { altered_snapshot(p, "DROP INDEX idx_categories_person;"); }, NOT_OURS },
        { "version 12 without a table it had",
            [](const fs::path& p) { older_snapshot(p, 12, "DROP TABLE commitment_payments;"); }, NOT_OURS },
        { "version 23 with data the next migration cannot take",
            [](const fs::path& p) {
                // Two live commitments of one recurring item: version 24 allows one only.
                older_snapshot(p, 23, OLDER_HOUSEHOLD + R"sql(
                    INSERT INTO recurring_items (id, person_id, name, flow_type, category_id, amount, start_date)
                        VALUES (1, 1, 'Rent', 'outflow', 1, 90000, '2020-01-01');
                    INSERT INTO periodic_commitments
                        (person_id, name, category_id, amount, period, start_date, recurring_item_id)
                        VALUES (1, 'Rent', 1, 90000, 'monthly', '2020-01-01', 1),
                               (1, 'Rent again', 1, 90000, 'monthly', '2020-01-01', 1);)sql");
            },
            NOT_OURS },
        { "plain text named .db", [](const fs::path& p) { test_files::write(p, "Not a database, only text.\n"); },
            "Backup failed the integrity check" },
        { "random bytes", noise_file, "Backup failed the integrity check" },
        { "empty file", [](const fs::path& p) { test_files::write(p, ""); },
            "Selected file is not a valid Tarnovelle backup" },
        { "truncated snapshot", truncated_snapshot, "Backup failed the integrity check", true },
        { "corrupted snapshot", corrupted_snapshot, "Backup failed the integrity check", true },
        { "a database of another program",
            [](const fs::path& p) {
                auto other = open_raw(p);
                exec(other,
                    "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes VALUES (1, 'x');");
            },
            "Selected file is not a valid Tarnovelle backup" },
        { "empty schema_version", [](const fs::path& p) { altered_snapshot(p, "DELETE FROM schema_version;"); },
            "Backup has an invalid schema version" },
        { "schema version 0",
            [](const fs::path& p) {
                altered_snapshot(p, "DELETE FROM schema_version; INSERT INTO schema_version (version) VALUES (0);");
            },
            "Backup has an invalid schema version" },
        { "a newer schema version",
            [](const fs::path& p) {
                altered_snapshot(p,
                    "INSERT INTO schema_version (version) VALUES (" + std::to_string(db::LATEST_SCHEMA_VERSION + 1)
                        + ");");
            },
            "This backup was made by a newer version of the app. Update the app first, then restore." },
        { "orphaned reference",
            [](const fs::path& p) { altered_snapshot(p, "UPDATE categories SET person_id = 999 WHERE id = 1;"); },
            "Backup contains inconsistent references" },
    };
}

// The bytes of a database file and its journal, and the number of committed frames in its log. A candidate refused
// beside the copy leaves the abandoned copy's pages in the log past its last commit, where nothing reads them: the
// live database holds what it held when its file keeps every byte and its log no commit.
std::string committed_fingerprint(const fs::path& database)
{
    auto bytes = test_files::database_fingerprint(database);
    auto log_at = bytes.find("-wal:");
    auto journal_at = bytes.find("-journal:");
    auto reader = candidates::open_raw(database);
    auto frames = db::query_one(
        reader, "PRAGMA wal_checkpoint(PASSIVE)", [](db::Row& row) { return row.get<std::int64_t>(1); });
    return bytes.substr(0, log_at) + bytes.substr(journal_at)
        + "committed frames:" + (frames ? std::to_string(*frames) : frames.error().debug_text());
}

// Every refusal comes before anything is replaced: the live database keeps every byte of its file and every commit,
// no "pre_restore" snapshot is left and the application does not restart.
TEST(RestoreBackup, RefusesEveryUnsoundCandidateAndLeavesTheLiveDatabaseAsItWas)
{
    RestoreFixture fixture;
    fixture.exec("INSERT INTO persons (name) VALUES ('Live person')");
    fixture.call("create_backup");
    // A candidate whose pages fail their checks is refused beside the copy, after the safety copy has folded the
    // live log into the database file: its bytes move, its content does not. Folded here first, every byte stays.
    fixture.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    auto backups_before = test_files::folder_contents(fixture.backups());
    auto live_before = committed_fingerprint(fixture.db_path());

    for (const auto& refusal : refusals()) {
        SCOPED_TRACE(refusal.name);
        auto path = fixture.elsewhere(std::string(refusal.name) + ".db");
        refusal.make(path);
        auto answer = nlohmann::json::parse(fixture.restore(path));
        ASSERT_FALSE(answer["ok"].get<bool>());
        EXPECT_EQ(answer["error"]["kind"], "validation");
        auto message = answer["error"]["message"].get<std::string>();
        if (refusal.message_is_prefix)
            EXPECT_TRUE(message.starts_with(refusal.message)) << message;
        else
            EXPECT_EQ(message, refusal.message);

        // The same verdict from the check alone, which the vault uses too.
        auto verdict = backup::verify_backup_file(path);
        ASSERT_FALSE(verdict);
        EXPECT_EQ(verdict.error().message(), message);
    }
    EXPECT_EQ(committed_fingerprint(fixture.db_path()), live_before);
    EXPECT_EQ(test_files::folder_contents(fixture.backups()), backups_before);
    EXPECT_EQ(fixture.app.restarts, 0);
    EXPECT_EQ(fixture.persons_named("Live person"), 1);
}

TEST(RestoreBackup, AMissingPathIsNotFoundWithThePathAsGiven)
{
    RestoreFixture fixture;
    auto live_before = test_files::database_fingerprint(fixture.db_path());
    EXPECT_EQ(fixture.call("restore_backup", R"({"backupPath":"no/such/corvanest_manual.db"})"),
        refused("not_found", "Backup file not found: no/such/corvanest_manual.db"));
    EXPECT_EQ(fixture.call("restore_backup", R"({"backup_path":"x"})"),
        R"({"ok":false,"error":"invalid args `backupPath` for command `restore_backup`: command restore_backup missing required key backupPath"})");
    EXPECT_EQ(test_files::database_fingerprint(fixture.db_path()), live_before);
    EXPECT_FALSE(fs::exists(fixture.backups()));
}

TEST(RestoreBackup, ReplacesTheLiveDataAfterAPreRestoreSnapshotAndRestarts)
{
    RestoreFixture fixture;
    FixedClock clock(2026, 12, 16, 8, 0, 0);
    fixture.exec("INSERT INTO persons (name) VALUES ('Before')");
    auto created = nlohmann::json::parse(fixture.call("create_backup"));
    auto snapshot = created["value"]["path"].get<std::string>();
    fixture.exec("INSERT INTO persons (name) VALUES ('After')");

    clock.set(2026, 12, 16, 8, 0, 1);
    EXPECT_EQ(fixture.restore(snapshot), R"({"ok":true,"value":null})");
    EXPECT_EQ(fixture.app.restarts, 1);
    EXPECT_EQ(fixture.persons_named("Before"), 1);
    EXPECT_EQ(fixture.persons_named("After"), 0);

    // The data that was replaced is kept as an ordinary snapshot.
    auto pre_restore = fixture.backups() / "corvanest_pre_restore_20261216_080001-2.db";
    ASSERT_TRUE(fs::exists(pre_restore));
    EXPECT_EQ(candidates::count(pre_restore, "SELECT count(*) FROM persons WHERE name = 'After'"), 1);
    auto listed = nlohmann::json::parse(fixture.call("list_backups"))["value"];
    EXPECT_EQ(listed.size(), 2u);

    // The log was folded into the file: a connection of its own sees the restored data in the file alone.
    EXPECT_EQ(fs::file_size(fs::path(fixture.db_path().string() + "-wal")), 0u);
    EXPECT_EQ(candidates::count(fixture.db_path(), "SELECT count(*) FROM persons WHERE name = 'After'"), 0);
}

TEST(RestoreBackup, AnOlderSchemaIsRestoredAsItIsForStartUpToMigrate)
{
    RestoreFixture fixture;
    auto old = fixture.elsewhere("corvanest_manual_20200101_000000.db");
    schema_support::open_at_version(old, 23);
    EXPECT_EQ(fixture.restore(old), R"({"ok":true,"value":null})");
    auto lock = fixture.state().lock();
    ASSERT_TRUE(lock);
    EXPECT_EQ(db::read_schema_version(lock->connection()).value(), 23);
}

// Older snapshots hold what the migrations made of their version, rows included; they restore as they are, and
// the next start migrates them to the latest version.
TEST(RestoreBackup, RealOlderSnapshotsRestoreAndTheNextStartMigratesThem)
{
    struct Case {
        std::int64_t version;
        std::string data;
    };
    const std::vector<Case> cases = {
        { 1, "INSERT INTO persons (id, name, is_primary) VALUES (1, 'Old household', 1);" },
        { 4, OLDER_HOUSEHOLD },
        { 12, OLDER_HOUSEHOLD },
        { 23, OLDER_HOUSEHOLD },
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE("schema version " + std::to_string(test_case.version));
        RestoreFixture fixture;
        auto old = fixture.elsewhere("corvanest_manual_20200101_000000.db");
        candidates::older_snapshot(old, test_case.version, test_case.data);
        ASSERT_EQ(fixture.restore(old), R"({"ok":true,"value":null})");
        EXPECT_EQ(fixture.app.restarts, 1);

        auto next_start = db::open(fixture.db_path());
        ASSERT_TRUE(next_start) << next_start.error();
        ASSERT_TRUE(db::seed_defaults(*next_start));
        EXPECT_EQ(db::read_schema_version(*next_start).value(), db::LATEST_SCHEMA_VERSION);
        EXPECT_EQ(
            db::query_value<std::int64_t>(*next_start, "SELECT count(*) FROM persons WHERE name = 'Old household'")
                .value(),
            1);
        EXPECT_EQ(db::query_value<std::string>(*next_start, "PRAGMA integrity_check").value(), "ok");
    }
}

// The fixture above is what it claims: the quick check passes it, only the full check finds it.
TEST(RestoreBackup, OnlyTheFullCheckFindsAnIndexOutOfStepWithItsTable)
{
    TempDir dir;
    auto path = dir / "out_of_step.db";
    candidates::index_out_of_step_snapshot(path);
    auto connection = candidates::open_raw(path);
    EXPECT_EQ(db::query_value<std::string>(connection, "PRAGMA quick_check").value(), "ok");
    EXPECT_NE(db::query_value<std::string>(connection, "PRAGMA integrity_check").value(), "ok");
}

TEST(RestoreBackup, APoisonedLockAnswersSessionLostAfterTheCheck)
{
    RestoreFixture fixture;
    auto good = fixture.elsewhere("good.db");
    candidates::sound_snapshot(good);
    auto bad = fixture.elsewhere("bad.db");
    test_files::write(bad, "");
    fixture.lose_session();
    // The candidate is checked before the lock is taken, so a refusal is still the candidate's.
    EXPECT_EQ(fixture.restore(bad), refused("validation", "Selected file is not a valid Tarnovelle backup"));
    EXPECT_EQ(fixture.restore(good), session_lost());
    EXPECT_EQ(fixture.app.restarts, 0);
}

TEST(RestoreBackup, RestoringTheLiveFileOntoItselfChangesNothingItHolds)
{
    RestoreFixture fixture;
    fixture.exec("INSERT INTO persons (name) VALUES ('Same')");
    EXPECT_EQ(fixture.restore(fixture.db_path()), R"({"ok":true,"value":null})");
    EXPECT_EQ(fixture.persons_named("Same"), 1);
    EXPECT_EQ(fixture.query<std::string>("PRAGMA integrity_check"), "ok");
}

// What is copied is what was checked: a file put in the candidate's place after its checks is not what the live
// database receives, and the check is not run again on it; the checks a restore leaves for later read the file that
// was opened, not the one in its place.
TEST(RestoreBackup, AVerifiedCandidateIsCopiedAsItWasCheckedWhenTheFileIsReplacedMeanwhile)
{
    using Opening = Result<backup::VerifiedBackup> (*)(const fs::path&);
    const std::pair<const char*, Opening> openings[] = {
        { "every check at once", &backup::VerifiedBackup::open },
        { "page checks beside the copy", &backup::VerifiedBackup::open_for_restore },
    };
    for (const auto& [name, opening] : openings) {
        SCOPED_TRACE(name);
        RestoreFixture fixture;
        auto chosen = fixture.elsewhere("corvanest_manual_20261216_080000.db");
        candidates::sound_snapshot(chosen, "Checked person");
        auto candidate = opening(chosen);
        ASSERT_TRUE(candidate) << candidate.error().debug_text();

        auto other = fixture.elsewhere("other.db");
        candidates::noise_file(other);
        fs::rename(other, chosen);
        ASSERT_FALSE(backup::verify_backup_file(chosen));

        auto lock = fixture.state().lock();
        ASSERT_TRUE(lock);
        auto restored = backup::restore_verified(lock->connection(), std::move(*candidate));
        ASSERT_TRUE(restored) << restored.error().debug_text();
        EXPECT_EQ(db::query_value<std::int64_t>(
                      lock->connection(), "SELECT count(*) FROM persons WHERE name = 'Checked person'")
                      .value(),
            1);
        EXPECT_EQ(db::query_value<std::string>(lock->connection(), "PRAGMA integrity_check").value(), "ok");
    }
}

// The checks that read every page are left for the copy only where a second connection provably sees what the first
// does: a snapshot, which keeps no log; the live file, in write-ahead-log mode, is checked at once.
TEST(RestoreBackup, LeavesThePageChecksForTheCopyOnlyOfAFileWithoutALog)
{
    RestoreFixture fixture;
    auto snapshot = fixture.elsewhere("snapshot.db");
    candidates::sound_snapshot(snapshot);
    auto of_snapshot = backup::VerifiedBackup::open_for_restore(snapshot);
    ASSERT_TRUE(of_snapshot) << of_snapshot.error().debug_text();
    EXPECT_TRUE(of_snapshot->checks_pending());
    auto of_live = backup::VerifiedBackup::open_for_restore(fixture.db_path());
    ASSERT_TRUE(of_live) << of_live.error().debug_text();
    EXPECT_FALSE(of_live->checks_pending());
    EXPECT_FALSE(backup::VerifiedBackup::open(snapshot)->checks_pending());
}

}
