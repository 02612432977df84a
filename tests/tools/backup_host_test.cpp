#include <algorithm>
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

// The vault's copy of the one document of `data`, and the document itself.
struct DocumentCopies {
    fs::path live;
    fs::path kept;
};

DocumentCopies document_copies(const fs::path& data, const fs::path& destination)
{
    DocumentCopies copies;
    for (const auto& entry : fs::directory_iterator(data / "documents"))
        copies.live = entry.path();
    copies.kept = destination / "Tarnovelle Backup" / "documents" / copies.live.filename();
    return copies;
}

// A document copy in the vault is the document only while it holds what its name (the digest of its content) says.
// One changed with a new time is replaced by the next refresh; one changed behind a kept time survives the refresh
// but not the check a restore makes before it brings a copy back, and the restore is refused, naming it.
TEST(BackupHost, AVaultDocumentThatWasChangedIsReplacedByARefreshAndRefusedByARestore)
{
    TempDir dir;
    auto data = dir / "data";
    auto destination = dir / "usb";
    fs::create_directories(destination);
    const std::string original = "The receipt as it was stored.";
    const std::string forged = "The receipt as forgers want.!";
    ASSERT_EQ(original.size(), forged.size());
    HostProcess host(data);
    nlohmann::json bytes = nlohmann::json::array();
    for (unsigned char c : original)
        bytes.push_back(c);
    // Its events come first, then its answer.
    auto line = host.call(host_request("create_document",
        { { "personId", 1 }, { "transactionId", nullptr }, { "title", "Receipt" }, { "description", nullptr },
            { "docDate", nullptr }, { "originalFilename", "receipt.txt" }, { "mimeType", "text/plain" },
            { "bytes", bytes } }));
    while (line && line->starts_with("{\"event\""))
        line = host.read_line();
    host_answer_value(line);
    auto refresh = [&] {
        return host_answer_value(host.call(host_request("backup_vault_to_folder", { { "destination", destination } })));
    };
    EXPECT_EQ(refresh()["documents_copied"], 1);
    auto copies = document_copies(data, destination);
    ASSERT_EQ(test_files::read(copies.kept), original);

    test_files::write(copies.kept, forged);
    fs::permissions(
        copies.kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    auto replaced = refresh();
    EXPECT_EQ(replaced["documents_copied"], 1) << replaced;
    EXPECT_EQ(test_files::read(copies.kept), original) << "a changed copy is replaced";
    EXPECT_EQ(fs::status(copies.kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    test_files::write(copies.kept, forged);
    fs::last_write_time(copies.kept, fs::last_write_time(copies.live));
    fs::permissions(
        copies.kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(refresh()["documents_skipped"], 1);
    EXPECT_EQ(fs::status(copies.kept).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "a kept copy is made private";
    fs::remove(copies.live);
    auto refused = nlohmann::json::parse(
        host.call(host_request("restore_vault_from_folder", { { "source", destination } })).value_or("null"));
    EXPECT_EQ(refused["ok"], false) << refused;
    EXPECT_EQ(refused["error"]["message"],
        "Cannot restore document: " + copies.live.filename().string()
            + " in the backup does not hold what its name says: it was changed after it was backed up");
    EXPECT_FALSE(fs::exists(copies.live)) << "the forged bytes were not brought back";
    EXPECT_EQ(host.finish(), 0);
}

// Two data folders pointed at one backup folder (two households on one computer, one USB disk): the vault is the
// first household's, the second's refresh is refused and so is its restore of it, each saying whose the vault is,
// while a computer with nothing but the seed may restore it (a new computer).
TEST(BackupHost, TwoHouseholdsOnOneBackupFolderNeverReplaceEachOther)
{
    TempDir dir;
    auto destination = dir / "usb";
    fs::create_directories(destination);
    auto vault = destination / "Tarnovelle Backup";
    auto refresh = [&](HostProcess& host) {
        return nlohmann::json::parse(
            host.call(host_request("backup_vault_to_folder", { { "destination", destination } })).value_or("null"));
    };
    HostProcess first(dir / "first");
    host_answer_value(first.call(host_request("create_person", { { "name", "Anna" } })));
    EXPECT_EQ(refresh(first)["ok"], true);

    HostProcess second(dir / "second");
    host_answer_value(second.call(host_request("create_person", { { "name", "Bob" } })));
    auto refused = refresh(second);
    EXPECT_EQ(refused["error"]["message"],
        "The backup folder " + vault.string()
            + " holds the backup of another household (Me, Anna). Choose another folder for this one.");
    EXPECT_EQ(candidates::count(vault / "corvanest.db", "SELECT count(*) FROM persons WHERE name = 'Anna'"), 1);
    EXPECT_EQ(candidates::count(vault / "corvanest.db", "SELECT count(*) FROM persons WHERE name = 'Bob'"), 0);
    auto not_restored = nlohmann::json::parse(
        second.call(host_request("restore_vault_from_folder", { { "source", destination } })).value_or("null"));
    EXPECT_EQ(not_restored["error"]["message"],
        "The backup in this folder is of another household (Me, Anna), not of this one. It was not restored.");
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(refresh(first)["ok"], true) << "the first household goes on refreshing its vault";
    EXPECT_EQ(first.finish(), 0);

    {
        HostProcess fresh(dir / "fresh");
        EXPECT_EQ(fresh.call(host_request("restore_vault_from_folder", { { "source", destination } })),
            R"({"restart":true})");
        EXPECT_EQ(fresh.finish(), 0);
    }
    HostProcess restarted(dir / "fresh");
    auto persons = host_answer_value(restarted.call(R"({"id":2,"cmd":"list_persons"})"));
    ASSERT_EQ(persons.size(), 2u);
    EXPECT_EQ(persons[1]["name"], "Anna");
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

namespace {

// The answer line of a request, after the event lines that come before it.
std::optional<std::string> answer_past_events(HostProcess& host, const std::string& request)
{
    auto line = host.call(request);
    while (line && line->starts_with(R"({"event":)"))
        line = host.read_line();
    return line;
}

// The content files in a data folder's documents folder.
std::vector<std::string> content_files_in(const fs::path& data)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(data / "documents", ignored))
        names.push_back(entry.path().filename().string());
    return names;
}

nlohmann::json create_receipt(HostProcess& host)
{
    return host_answer_value(answer_past_events(host,
        host_request("create_document",
            { { "personId", 1 }, { "title", "Bon" }, { "originalFilename", "bon.pdf" },
                { "mimeType", "application/pdf" }, { "bytes", nlohmann::json::array({ 37, 80, 68, 70, 0, 255 }) } })));
}

TEST(BackupHost, ARestorePointKeepsTheDocumentsItNames)
{
    TempDir dir;
    auto data = dir / "data";
    {
        HostProcess host(data);
        auto document = create_receipt(host);
        std::string snapshot
            = host_answer_value(host.call(host_request("create_backup", { { "label", "manual" } })))["path"];
        host_answer_value(answer_past_events(host,
            host_request("delete_document", { { "personId", 1 }, { "id", document["id"].get<std::int64_t>() } })));
        EXPECT_EQ(host_answer_value(host.call(host_request("list_documents", { { "personId", 1 } }))).size(), 0u);
        // The snapshot still lists the document, so its content stays for the restore.
        EXPECT_EQ(content_files_in(data), std::vector<std::string> { document["stored_filename"].get<std::string>() });
        EXPECT_EQ(host.call(host_request("restore_backup", { { "backupPath", snapshot } })), R"({"restart":true})");
        EXPECT_EQ(host.finish(), 0);
    }
    HostProcess restarted(data);
    auto listed = host_answer_value(restarted.call(host_request("list_documents", { { "personId", 1 } })));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(host_answer_value(restarted.call(host_request(
                  "get_document_bytes", { { "personId", 1 }, { "id", listed[0]["id"].get<std::int64_t>() } }))),
        nlohmann::json::array({ 37, 80, 68, 70, 0, 255 }));
}

// The prune of start-up, after its own snapshot, sweeps as the one after a snapshot the person makes does: a file
// that the pruned snapshot alone named goes, and so does one that nothing names; the live documents' files and
// those of the kept snapshots stay.
TEST(BackupHost, StartUpsPruneSweepsTheFilesNoKeptSnapshotNames)
{
    TempDir dir;
    auto data = dir / "data";
    std::string receipt;
    std::string kept;
    {
        HostProcess host(data);
        auto document = create_receipt(host);
        receipt = document["stored_filename"].get<std::string>();
        auto snapshot = [&] { host_answer_value(host.call(host_request("create_backup", { { "label", "weekly" } }))); };
        snapshot();
        host_answer_value(answer_past_events(host,
            host_request("delete_document", { { "personId", 1 }, { "id", document["id"].get<std::int64_t>() } })));
        auto letter = host_answer_value(answer_past_events(host,
            host_request("create_document",
                { { "personId", 1 }, { "title", "Brief" }, { "originalFilename", "brief.txt" },
                    { "mimeType", "text/plain" }, { "bytes", nlohmann::json::array({ 104, 105 }) } })));
        kept = letter["stored_filename"].get<std::string>();
        // As many ordinary snapshots as a prune keeps, the receipt's the oldest of them: the start's own has gone.
        for (std::size_t made = 1; made < backup::ORDINARY_KEPT; ++made)
            snapshot();
        auto listed = host_answer_value(host.call(host_request("list_backups", nlohmann::json::object())));
        ASSERT_EQ(listed.size(), backup::ORDINARY_KEPT);
        EXPECT_TRUE(listed.back()["filename"].get<std::string>().starts_with("corvanest_weekly_"));
        EXPECT_EQ(host.finish(), 0);
    }
    auto both = std::vector<std::string> { std::min(receipt, kept), std::max(receipt, kept) };
    auto sorted_files = [&] {
        auto names = content_files_in(data);
        std::ranges::sort(names);
        return names;
    };
    ASSERT_EQ(sorted_files(), both);
    // A file of a document whose row is long gone.
    const std::string stray(64, 'a');
    test_files::write(data / "documents" / (stray + ".pdf"), "%PDF");

    HostProcess restarted(data);
    EXPECT_EQ(host_answer_value(restarted.call(host_request("list_documents", { { "personId", 1 } }))).size(), 1u);
    // The host ends only once the start's snapshot, its prune and the sweep after it are done.
    EXPECT_EQ(restarted.finish(), 0);
    EXPECT_EQ(sorted_files(), std::vector<std::string> { kept });
}

TEST(BackupHost, AContentFileGoesWithTheLastSnapshotThatNamesIt)
{
    TempDir dir;
    auto data = dir / "data";
    HostProcess host(data);
    auto document = create_receipt(host);
    // Snapshots of a label of their own are pruned to the newest ones kept ("manual" ones never are).
    auto snapshot = [&] {
        return host_answer_value(host.call(host_request("create_backup", { { "label", "weekly" } })))["filename"]
            .get<std::string>();
    };
    auto naming = snapshot();
    host_answer_value(answer_past_events(
        host, host_request("delete_document", { { "personId", 1 }, { "id", document["id"].get<std::int64_t>() } })));
    // A document made and deleted with no snapshot in between goes at once.
    auto passing = host_answer_value(answer_past_events(host,
        host_request("create_document",
            { { "personId", 1 }, { "title", "Kort" }, { "originalFilename", "kort.txt" }, { "mimeType", "text/plain" },
                { "bytes", nlohmann::json::array({ 104, 105 }) } })));
    host_answer_value(answer_past_events(
        host, host_request("delete_document", { { "personId", 1 }, { "id", passing["id"].get<std::int64_t>() } })));
    const std::vector<std::string> receipt { document["stored_filename"].get<std::string>() };
    EXPECT_EQ(content_files_in(data), receipt);

    // The snapshots that follow push the one that named the receipt out of the kept ones: its file stays while that
    // snapshot is kept, and goes with it.
    auto still_kept = [&] {
        auto listed = host_answer_value(host.call(host_request("list_backups", nlohmann::json::object())));
        return std::ranges::any_of(listed, [&](const auto& info) { return info["filename"] == naming; });
    };
    std::size_t made = 0;
    while (still_kept() && made <= backup::ORDINARY_KEPT) {
        EXPECT_EQ(content_files_in(data), receipt) << "after " << made << " more";
        snapshot();
        ++made;
    }
    EXPECT_FALSE(still_kept());
    EXPECT_EQ(content_files_in(data), std::vector<std::string> {});
    EXPECT_EQ(host.finish(), 0);
}

}
