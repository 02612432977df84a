#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup/candidates.hpp"
#include "backup/restore.hpp"
#include "backup/snapshots.hpp"
#include "db/schema_support.hpp"
#include "support/files.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

// Every start of the test host is a start of the application: these drive the built host as the page would and
// look at what it leaves on disk and on standard error.
namespace {

namespace fs = std::filesystem;

std::optional<std::string> host_request_call(HostProcess& host, const std::string& key, const std::string& value)
{
    return host.call(host_request("update_setting", { { "key", key }, { "value", value } }));
}

TEST(BackupHost, ARestoreRestartsAndTheNextStartSeesTheRestoredData)
{
    TempDir dir;
    auto data = dir / "data";
    std::string snapshot;
    {
        HostProcess host(data);
        host_answer_value(host.call(host_request("update_setting", { { "key", "marker" }, { "value", "before" } })));
        snapshot = host_answer_value(host.call(host_request("create_backup", { { "label", "manual" } })))["path"];
        host_answer_value(host.call(host_request("update_setting", { { "key", "marker" }, { "value", "after" } })));
        EXPECT_EQ(host.call(host_request("restore_backup", { { "backupPath", snapshot } })), R"({"restart":true})");
        // Nothing else is answered: the process has ended.
        EXPECT_EQ(host.read_line(std::chrono::seconds(5)), std::nullopt);
        EXPECT_EQ(host.finish(), 0);
    }
    HostProcess restarted(data);
    EXPECT_EQ(host_answer_value(restarted.call(R"({"id":2,"cmd":"get_settings"})"))["values"]["marker"], "before");
    auto listed = host_answer_value(restarted.call(R"({"id":3,"cmd":"list_backups"})"));
    int pre_restore = 0;
    for (const auto& info : listed)
        pre_restore += info["filename"].get<std::string>().starts_with("corvanest_pre_restore_");
    EXPECT_EQ(pre_restore, 1);
}

// Where this computer's vault goes, whether it refreshes it and when it last did belong to the computer: a restored
// snapshot made elsewhere (here, one that names a folder of its maker's and is due for a refresh there) brings its
// household, and the next start copies nothing anywhere new.
TEST(BackupHost, ARestoreKeepsThisComputersVaultSettings)
{
    TempDir dir;
    auto data = dir / "data";
    auto theirs = dir / "theirs";
    fs::create_directories(theirs);
    std::string crafted;
    {
        HostProcess maker(dir / "maker");
        const std::vector<std::pair<std::string, std::string>> planted = { { "backup_destination", theirs.string() },
            { "backup_auto", "true" }, { "backup_last_at", "2020-01-01 00:00:00" }, { "marker", "restored" } };
        for (const auto& [key, value] : planted)
            host_answer_value(host_request_call(maker, key, value));
        crafted = host_answer_value(maker.call(host_request("create_backup", { { "label", "manual" } })))["path"];
    }
    {
        HostProcess host(data);
        host_answer_value(host_request_call(host, "backup_auto", "false"));
        host_answer_value(host_request_call(host, "backup_destination", (dir / "mine").string()));
        EXPECT_EQ(host.call(host_request("restore_backup", { { "backupPath", crafted } })), R"({"restart":true})");
        EXPECT_EQ(host.finish(), 0);
    }
    HostProcess restarted(data);
    auto values = host_answer_value(restarted.call(R"({"id":2,"cmd":"get_settings"})"))["values"];
    EXPECT_EQ(values["marker"], "restored") << "the household came back";
    EXPECT_EQ(values["backup_auto"], "false");
    EXPECT_EQ(values["backup_destination"], (dir / "mine").string());
    EXPECT_FALSE(values.contains("backup_last_at")) << values.dump();
    EXPECT_EQ(restarted.finish(), 0);
    EXPECT_TRUE(fs::is_empty(theirs)) << "no vault was made in the snapshot's folder";
}

TEST(BackupHost, AFolderWhoseNameIsNoTextReadsTheSameInEveryAnswer)
{
    // "caf" and the first two bytes of a three-byte character: one ill-formed stretch, so one U+FFFD.
    TempDir dir;
    HostProcess host(dir / "caf\xE2\x82");
    const std::string folder = (dir / "caf\xEF\xBF\xBD").string();
    std::string database = host_answer_value(host.call(host_request("get_db_path", nlohmann::json::object())));
    std::string snapshot
        = host_answer_value(host.call(host_request("create_backup", { { "label", "manual" } })))["path"];
    EXPECT_EQ(database, folder + "/corvanest.db");
    EXPECT_TRUE(snapshot.starts_with(folder + "/backups/corvanest_manual_")) << snapshot;
}

TEST(BackupHost, AnOlderSnapshotIsMigratedOnTheNextStartAfterAPreMigrationSnapshot)
{
    TempDir dir;
    auto data = dir / "data";
    auto old = dir / "corvanest_manual_20200101_000000.db";
    schema_support::open_at_version(old, 23);
    {
        HostProcess host(data);
        EXPECT_EQ(host.call(host_request("restore_backup", { { "backupPath", old.string() } })), R"({"restart":true})");
        EXPECT_EQ(host.finish(), 0);
    }
    HostProcess restarted(data, {}, dir / "stderr.txt");
    host_answer_value(restarted.call(R"({"id":2,"cmd":"get_settings"})"));
    EXPECT_EQ(test_files::read(dir / "stderr.txt").find("pre-migration"), std::string::npos);
    auto listed = backup::list_backups(data / "backups").value();
    auto pre_migration = std::ranges::find_if(
        listed, [](const backup::BackupInfo& info) { return info.filename.starts_with("corvanest_pre-migration_"); });
    ASSERT_NE(pre_migration, listed.end());
    EXPECT_EQ(candidates::count(pre_migration->path, "SELECT MAX(version) FROM schema_version"), 23);
    EXPECT_EQ(
        candidates::count(data / "corvanest.db", "SELECT MAX(version) FROM schema_version"), db::LATEST_SCHEMA_VERSION);
}

TEST(BackupHost, ThePickerIsAnsweredFromTheCommandLine)
{
    TempDir dir;
    {
        HostProcess host(dir / "data", { "--pick-folder", "/media/backup drive" });
        EXPECT_EQ(host.call(R"({"id":1,"cmd":"pick_folder"})"), R"({"id":1,"ok":true,"value":"/media/backup drive"})");
    }
    HostProcess cancelled(dir / "data");
    EXPECT_EQ(cancelled.call(R"({"id":1,"cmd":"pick_folder"})"), R"({"id":1,"ok":true,"value":null})");
}

TEST(BackupHost, StartUpWarningsAndFailuresGoToStandardError)
{
    TempDir dir;
    fs::create_directories(dir / "data");
    test_files::write(dir / "data" / "corvanest.db", "plain text, no database");
    HostProcess host(dir / "data", {}, dir / "stderr.txt");
    EXPECT_EQ(host.finish(), 1);
    EXPECT_EQ(test_files::read(dir / "stderr.txt"),
        "Warning: pre-migration backup failed: Database(SqliteError { code: 26, message: \"file is not a database\" "
        "})\nThe database could not be opened:\nFailed to set pragmas: file is not a database\n");
}

// The start's snapshot is written beside the first commands; a host that reaches the end of its input finishes it
// before it ends, so every run leaves exactly one more whole snapshot and nothing half-written.
TEST(BackupHost, EachRunLeavesItsWholeAutoSnapshotWhenItEnds)
{
    TempDir dir;
    auto backups = dir / "data" / "backups";
    for (std::size_t run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        HostProcess host(dir / "data");
        EXPECT_EQ(host.finish(), 0);
        auto listed = backup::list_backups(backups).value();
        ASSERT_EQ(listed.size(), run);
        for (const auto& info : listed)
            EXPECT_TRUE(backup::verify_backup_file(info.path)) << info.filename;
        EXPECT_EQ(test_files::folder_contents(backups).size(), run);
    }
}

}
