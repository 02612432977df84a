#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup/candidates.hpp"
#include "backup/restore.hpp"
#include "db/schema_support.hpp"
#include "support/dispatch.hpp"
#include "support/files.hpp"
#include "support/fixed_clock.hpp"

namespace {

namespace fs = std::filesystem;

class RestoreFixture : public DispatchFixture {
public:
    RestoreFixture() { app.data_dir = data_dir(); }

    fs::path data_dir() const { return db_path().parent_path(); }
    fs::path backups() const { return data_dir() / "backups"; }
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

std::vector<Refusal> refusals()
{
    using namespace candidates;
    return {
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

// Every refusal comes before anything is replaced: the live database keeps every byte, no "pre_restore" snapshot
// is made and the application does not restart.
TEST(RestoreBackup, RefusesEveryUnsoundCandidateAndLeavesTheLiveDatabaseAsItWas)
{
    RestoreFixture fixture;
    fixture.exec("INSERT INTO persons (name) VALUES ('Live person')");
    fixture.call("create_backup");
    auto backups_before = test_files::folder_contents(fixture.backups());
    auto live_before = test_files::database_fingerprint(fixture.db_path());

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
    EXPECT_EQ(test_files::database_fingerprint(fixture.db_path()), live_before);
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
    auto pre_restore = fixture.backups() / "corvanest_pre_restore_20261216_080001.db";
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

}
