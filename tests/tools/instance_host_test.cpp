#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "db/connection.hpp"
#include "support/files.hpp"
#include "support/host_process.hpp"
#include "support/program_run.hpp"
#include "support/temp_dir.hpp"

// One application per data folder, seen on the built host: a second process on a folder in use is turned away
// before it touches anything, and a restore lets no write of anyone slip between its safety copy and its copy.
namespace {

namespace fs = std::filesystem;

// What a second host on the folder is told, on standard error, with the folder.
std::string refusal(const fs::path& data)
{
    return "Tarnovelle is already running with this data folder:\n" + data.string() + "\n";
}

TEST(OneInstance, ASecondHostOnAFolderInUseIsRefusedAndWritesNothingUntilTheFirstEnds)
{
    TempDir dir;
    auto data = dir / "data";
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "capture");
    HostProcess first(data);
    host_answer_value(first.call(host_request("update_setting", { { "key", "marker" }, { "value", "first" } })));
    // A snapshot waits for the start's own one to be whole: the folder then holds all that the first host wrote.
    host_answer_value(first.call(host_request("create_backup", { { "label", "manual" } })));
    auto before = test_files::folder_contents(data);
    auto backups_before = test_files::folder_contents(data / "backups");

    auto second
        = run_program(TARNOVELLE_HOST_PATH, { "--data-dir", data.string() }, dir.path(), dir / "tmp", dir / "capture");
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, refusal(data));
    EXPECT_EQ(test_files::folder_contents(data), before);
    EXPECT_EQ(test_files::folder_contents(data / "backups"), backups_before);

    // The kernel lets the lock go with the process, however it ends.
    first.kill_now();
    HostProcess next(data);
    EXPECT_EQ(host_answer_value(next.call(R"({"id":3,"cmd":"get_settings"})"))["values"]["marker"], "first");
}

// A writer outside the lock file's reach (a connection of another program on the same file) keeps committing
// while the host restores a snapshot, or a vault. Every write it was told had committed must be in the restore's
// "pre_restore" snapshot, or have been committed after the restore and so be in the restored database.
class RestoreRace : public testing::TestWithParam<const char*> { };

TEST_P(RestoreRace, LosesNoAcknowledgedWrite)
{
    const bool vault = std::string(GetParam()) == "vault";
    TempDir dir;
    auto data = dir / "data";
    auto live = data / "corvanest.db";
    std::string snapshot;
    {
        HostProcess host(data);
        host_answer_value(host.call(host_request("update_setting", { { "key", "marker" }, { "value", "before" } })));
        EXPECT_EQ(host.finish(), 0);
    }
    {
        // Some megabytes, so that the safety copy and the copy take long enough for the writer to land between.
        auto filler = db::Connection::open(live, db::OpenMode::ReadWriteCreate).value();
        ASSERT_TRUE(filler.execute_batch(
            "INSERT INTO settings (key, value) SELECT 'filler_' || value, "
            "hex(randomblob(2000)) FROM (WITH RECURSIVE n(value) AS (SELECT 1 UNION ALL SELECT value + 1 "
            "FROM n WHERE value < 4000) SELECT value FROM n);"));
    }

    HostProcess host(data);
    snapshot = host_answer_value(host.call(host_request("create_backup", { { "label", "manual" } })))["path"];
    auto vault_parent = dir / "vault";
    fs::create_directories(vault_parent);
    if (vault)
        host_answer_value(
            host.call(host_request("backup_vault_to_folder", { { "destination", vault_parent.string() } })));

    std::atomic<bool> stop { false };
    std::atomic<int> acknowledged_count { 0 };
    std::vector<int> acknowledged;
    // It writes again and again, with a breath between its writes as a program has: one that took the write lock
    // back the moment it let it go would keep every other writer out, the restore too, which then gives up (and
    // says so) before the race it is here for.
    std::thread writer([&] {
        auto connection = db::Connection::open(live, db::OpenMode::ReadWriteCreate).value();
        for (int n = 0; !stop; ++n) {
            auto key = "race_" + std::to_string(n);
            if (db::execute(connection, "INSERT INTO settings (key, value) VALUES (?1, 'x')", key)) {
                acknowledged.push_back(n);
                ++acknowledged_count;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The writer is under way before the restore begins.
    while (acknowledged_count < 20)
        std::this_thread::yield();
    if (vault)
        EXPECT_EQ(host.call(host_request("restore_vault_from_folder", { { "source", vault_parent.string() } })),
            R"({"restart":true})");
    else
        EXPECT_EQ(host.call(host_request("restore_backup", { { "backupPath", snapshot } })), R"({"restart":true})");
    EXPECT_EQ(host.finish(), 0);
    // A few writes after the restore, to the restored database.
    int after_restore = acknowledged_count + 20;
    while (acknowledged_count < after_restore)
        std::this_thread::yield();
    stop = true;
    writer.join();

    std::optional<fs::path> pre_restore;
    for (const auto& entry : fs::directory_iterator(data / "backups"))
        if (entry.path().filename().string().starts_with("corvanest_pre_restore_"))
            pre_restore = entry.path();
    ASSERT_TRUE(pre_restore);
    auto keys_in = [](const fs::path& database) {
        auto connection = db::Connection::open(database, db::OpenMode::ReadOnly).value();
        auto keys = db::query_all(connection, "SELECT key FROM settings WHERE key LIKE 'race_%'",
            [](db::Row& row) { return row.get<std::string>(0); });
        EXPECT_TRUE(keys);
        return std::set<std::string>(keys->begin(), keys->end());
    };
    auto in_safety_copy = keys_in(*pre_restore);
    auto in_restored = keys_in(live);
    int lost = 0;
    for (int n : acknowledged) {
        auto key = "race_" + std::to_string(n);
        lost += !in_safety_copy.contains(key) && !in_restored.contains(key);
    }
    std::printf("%s restore race: %zu acknowledged writes, %zu in the pre_restore snapshot, %zu after the restore, "
                "%d lost\n",
        GetParam(), acknowledged.size(), in_safety_copy.size(), in_restored.size(), lost);
    EXPECT_EQ(lost, 0);
    EXPECT_GT(in_safety_copy.size(), 0u);
    EXPECT_GT(in_restored.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(OneInstance, RestoreRace, testing::Values("snapshot", "vault"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}

namespace {

// A small disk of its own for the data folder, filled to the last byte: a tmpfs mounted for the test (root only).
class FullDisk {
public:
    explicit FullDisk(const fs::path& folder)
        : m_folder(folder)
    {
        fs::create_directories(folder);
        m_mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m,mode=0700") == 0;
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }

    bool mounted() const { return m_mounted; }

    // Writes a file until the disk refuses another byte.
    void fill()
    {
        int file = ::open((m_folder / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(file, 0);
        std::string block(4096, 'x');
        while (::write(file, block.data(), block.size()) > 0) { }
        while (::write(file, block.data(), 1) > 0) { }
        ::close(file);
    }

private:
    fs::path m_folder;
    bool m_mounted = false;
};

// A start on a full disk says so, names the folder, and writes nothing.
TEST(StartUp, AFullDiskIsSaidToBeFullAndNothingIsWritten)
{
    TempDir dir;
    FullDisk disk(dir / "disk");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs root";
    auto data = dir / "disk" / "data";
    {
        HostProcess host(data);
        host_answer_value(host.call(host_request("create_backup", { { "label", "manual" } })));
        EXPECT_EQ(host.finish(), 0);
    }
    disk.fill();
    auto before = test_files::folder_contents(data);
    auto backups_before = test_files::folder_contents(data / "backups");
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "capture");

    auto run
        = run_program(TARNOVELLE_HOST_PATH, { "--data-dir", data.string() }, dir.path(), dir / "tmp", dir / "capture");
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err,
        "The disk holding the data folder is full:\nNo space is left on the disk that holds " + data.string()
            + ". Make room on it, then start Tarnovelle again.\n");
    EXPECT_EQ(test_files::folder_contents(data), before);
    EXPECT_EQ(test_files::folder_contents(data / "backups"), backups_before);
}

}
