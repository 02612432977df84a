#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backup/snapshots.hpp"
#include "commands/request.hpp"
#include "lib/startup.hpp"
#include "services/content_files.hpp"
#include "support/file_modes.hpp"
#include "support/files.hpp"
#include "support/host_process.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The content of the document the walk-through stores, and the name it is stored under.
const std::string CONTENT = "%PDF";
std::string stored_name()
{
    return content_files::sha256_hex(std::span(reinterpret_cast<const std::uint8_t*>(CONTENT.data()), CONTENT.size()))
        + ".pdf";
}

// Snapshot names carry the moment they were made; the table names them by their label.
std::string stable_name(const std::string& path)
{
    static const std::regex snapshot(R"(corvanest_(auto|manual)_[^/]*\.db)");
    return std::regex_replace(path, snapshot, "corvanest_$1_*.db");
}

// The folders of one walk-through: the data folder, and two folders the user picked beforehand (for the vault and
// for saved files) with the usual mode of a folder made under umask 022.
struct Places {
    TempDir dir;
    fs::path data = dir / "data";
    fs::path vault_parent = dir / "vault-parent";
    fs::path exports = dir / "exports";

    Places()
    {
        fs::create_directory(vault_parent);
        fs::create_directory(exports);
        fs::permissions(vault_parent, fs::perms(0755));
        fs::permissions(exports, fs::perms(0755));
    }
};

using Call = std::function<json(const std::string& name, const json& arguments)>;

// After a start: a snapshot, a document, a vault refresh, a saved copy of the document and an export.
void create_everything(const Places& places, const Call& call)
{
    EXPECT_TRUE(call("create_backup", { { "label", "manual" } })["ok"].get<bool>());
    json bytes = json::array();
    for (unsigned char byte : CONTENT)
        bytes.push_back(byte);
    EXPECT_TRUE(call("create_document",
        { { "personId", 1 }, { "title", "Scan" }, { "originalFilename", "scan.pdf" }, { "mimeType", "application/pdf" },
            { "bytes", bytes } })["ok"]
                    .get<bool>());
    EXPECT_TRUE(call("backup_vault_to_folder", { { "destination", places.vault_parent.string() } })["ok"].get<bool>());
    EXPECT_TRUE(call("save_document_copy", { { "personId", 1 }, { "id", 1 } })["ok"].get<bool>());
    EXPECT_TRUE(call("export_transactions_csv_to_file", { { "personId", 1 } })["ok"].get<bool>());
}

// Every folder and file made is private; the folders the user picked keep their own mode.
void expect_private(const Places& places, const std::vector<std::string>& saved_files)
{
    auto document = stored_name();
    EXPECT_EQ(modes_below(places.data, stable_name),
        (std::map<std::string, std::string> {
            { "", "0700" },
            { "backups", "0700" },
            { "backups/corvanest_auto_*.db", "0600" },
            { "backups/corvanest_manual_*.db", "0600" },
            { "corvanest.db", "0600" },
            { "corvanest.db-shm", "0600" },
            { "corvanest.db-wal", "0600" },
            { "corvanest.lock", "0600" },
            { "documents", "0700" },
            { "documents/" + document, "0600" },
        }));
    EXPECT_EQ(modes_below(places.vault_parent),
        (std::map<std::string, std::string> {
            { "", "0755" },
            { "Tarnovelle Backup", "0700" },
            { "Tarnovelle Backup/corvanest.db", "0600" },
            { "Tarnovelle Backup/documents", "0700" },
            { "Tarnovelle Backup/documents/" + document, "0600" },
        }));
    std::map<std::string, std::string> exports { { "", "0755" } };
    for (const auto& name : saved_files)
        exports[name] = "0600";
    EXPECT_EQ(modes_below(places.exports), exports);
}

// What an earlier release left: the folder and everything in it readable by every account. Links are left as
// they are.
void make_readable_by_everyone(const fs::path& folder)
{
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_symlink())
            fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    fs::permissions(folder, fs::perms(0755));
}

// A start as the program makes it, and the end of the auto snapshot it writes in the background, whose finished
// file is part of what is checked.
auto start_and_settle(const fs::path& data)
{
    auto started = startup::setup_app(data);
    backup::wait_for_background_snapshots();
    return started;
}

// The modes of a data folder after one start, with what else the folder holds.
std::map<std::string, std::string> started_folder_modes(std::map<std::string, std::string> more)
{
    more.insert({
        { "", "0700" },
        { "backups", "0700" },
        { "backups/corvanest_auto_*.db", "0600" },
        { "corvanest.db", "0600" },
        { "corvanest.db-shm", "0600" },
        { "corvanest.db-wal", "0600" },
        { "corvanest.lock", "0600" },
    });
    return more;
}

TEST(PrivateFiles, WhatTheAppCreatesIsPrivateWhateverTheUmask)
{
    // The modes are given where files and folders are made, not left to the process's umask.
    ScopedUmask usual(022);
    Places places;
    auto started = startup::setup_app(places.data);
    ASSERT_TRUE(started) << started.error().summary << ": " << started.error().error;
    // The start's auto snapshot is written in the background; its finished file is part of what is checked.
    backup::wait_for_background_snapshots();
    RecordingApp app;
    app.data_dir = places.data;
    commands::CommandContext context { *started->db, app, *started->dropped };
    auto call = [&](const std::string& name, const json& arguments) {
        if (name == "save_document_copy")
            app.save_path = places.exports / "copy.pdf";
        if (name == "export_transactions_csv_to_file")
            app.save_path = places.exports / "export.csv";
        auto answer = json::parse(*commands::handle_request(
            context, json({ { "cmd", name }, { "args", arguments } }).dump(), commands::DropLines::Accepted));
        EXPECT_TRUE(answer["ok"].get<bool>()) << name << ": " << answer;
        return answer;
    };
    create_everything(places, call);

    expect_private(places, { "copy.pdf", "export.csv" });
}

// An earlier release left the data folder and everything in it readable by every account. The next start makes it
// all private before the database is opened, so that its log and index are private too; a link in the folder is
// not followed to what it names.
TEST(PrivateFiles, AStartMakesTheFilesOfAnOlderInstallPrivate)
{
    ScopedUmask usual(022);
    Places places;
    ASSERT_TRUE(start_and_settle(places.data));
    fs::create_directories(places.data / "documents" / "nested");
    test_files::write(places.data / "documents" / "aa.pdf", "a document");
    test_files::write(places.exports / "elsewhere.txt", "not ours");
    fs::permissions(places.exports / "elsewhere.txt", fs::perms(0644));
    fs::create_symlink(places.exports / "elsewhere.txt", places.data / "documents" / "link.pdf");
    make_readable_by_everyone(places.data);

    auto started = start_and_settle(places.data);
    ASSERT_TRUE(started) << started.error().summary << ": " << started.error().error;
    auto modes = modes_below(places.data, stable_name);
    modes.erase("documents/link.pdf");
    EXPECT_EQ(modes,
        started_folder_modes({
            { "documents", "0700" },
            { "documents/aa.pdf", "0600" },
            { "documents/nested", "0700" },
        }));
    EXPECT_EQ(mode_text(places.exports / "elsewhere.txt"), "0644");
}

// The data folder of an older install reached through a link (moved to another disk, say) is made private as the
// folder itself, while a link inside it is still not followed.
TEST(PrivateFiles, AnOlderInstallReachedThroughALinkIsMadePrivate)
{
    ScopedUmask usual(022);
    Places places;
    auto real = places.dir / "elsewhere";
    ASSERT_TRUE(start_and_settle(real));
    test_files::write(places.exports / "not-ours.txt", "not ours");
    fs::permissions(places.exports / "not-ours.txt", fs::perms(0644));
    fs::create_symlink(places.exports / "not-ours.txt", real / "link.txt");
    make_readable_by_everyone(real);
    fs::create_symlink(real, places.data);

    auto started = start_and_settle(places.data);
    ASSERT_TRUE(started) << started.error().summary << ": " << started.error().error;
    auto modes = modes_below(real, stable_name);
    modes.erase("link.txt");
    EXPECT_EQ(modes, started_folder_modes({}));
    EXPECT_EQ(mode_text(places.exports / "not-ours.txt"), "0644");
}

TEST(PrivateFiles, TheTestHostStartedUnderTheUsualUmaskLeavesOnlyPrivateFiles)
{
    Places places;
    auto saved = places.exports / "saved.txt";
    std::optional<HostProcess> host;
    {
        ScopedUmask usual(022);
        host.emplace(places.data, std::vector<std::string> { "--save-path", saved.string() });
    }
    int id = 0;
    auto call = [&](const std::string& name, const json& arguments) {
        EXPECT_TRUE(host->send(json({ { "id", ++id }, { "cmd", name }, { "args", arguments } }).dump()));
        // Events come before the answer.
        for (auto line = host->read_line(); line; line = host->read_line()) {
            auto parsed = json::parse(*line);
            if (parsed.contains("id")) {
                EXPECT_TRUE(parsed["ok"].get<bool>()) << name << ": " << *line;
                return parsed;
            }
        }
        ADD_FAILURE() << "no answer to " << name;
        return json { { "ok", false } };
    };
    create_everything(places, call);

    // Checked while the host runs, when the database's log and index exist.
    expect_private(places, { "saved.txt" });
    EXPECT_EQ(host->finish(), 0);
}

}
