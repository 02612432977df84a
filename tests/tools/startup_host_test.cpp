#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backup/candidates.hpp"
#include "backup/snapshots.hpp"
#include "db/connection.hpp"
#include "db/schema_support.hpp"
#include "support/files.hpp"
#include "support/host_process.hpp"
#include "support/temp_dir.hpp"

// What a start of the application does with what it finds in its data folder, through the built test host.
namespace {

namespace fs = std::filesystem;

struct Started {
    int exit_code;
    std::string errors;
};

// One start of the host that answers one request and ends; standard error is kept. A start that hangs is ended
// after a generous wait and counts as exit code 124.
Started start_once(const fs::path& data, const fs::path& scratch)
{
    auto input = scratch / "input.jsonl";
    test_files::write(input, "{\"id\":1,\"cmd\":\"list_persons\"}\n");
    std::string command = "timeout -s KILL 30 " + std::string(TARNOVELLE_HOST_PATH) + " --data-dir '" + data.string()
        + "' < '" + input.string() + "' > /dev/null 2> '" + (scratch / "stderr.txt").string() + "'";
    int status = std::system(command.c_str());
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return { code == 137 ? 124 : code, test_files::read(scratch / "stderr.txt") };
}

std::string move_aside(const fs::path& path, const std::string& kind)
{
    return path.string() + " is " + kind + ". Move it out of the data folder, then start Tarnovelle again.";
}

// ---- What stands at the database's path, its log's and index's, and the lock file's --------------------------

enum class Place { Database, Log, Index, Lock };

struct FileKind {
    const char* name;
    Place place;
    // Puts the thing at `path`; `outside` is a folder outside the data folder for links to point into.
    void (*make)(const fs::path& path, const fs::path& outside);
    // The kind as the refusal names it; empty when the start goes on.
    const char* refused_as;
};

void make_folder(const fs::path& path, const fs::path&)
{
    fs::create_directories(path);
}
void make_pipe(const fs::path& path, const fs::path&)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}
void make_socket(const fs::path& path, const fs::path&)
{
    int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(listening);
}
void make_link_to_device(const fs::path& path, const fs::path&)
{
    fs::create_symlink("/dev/null", path);
}
void make_dangling_link(const fs::path& path, const fs::path& outside)
{
    fs::create_symlink(outside / "nothing-here", path);
}
void make_link_loop(const fs::path& path, const fs::path&)
{
    fs::create_symlink(path.filename(), path);
}
void make_link_to_folder(const fs::path& path, const fs::path& outside)
{
    fs::create_symlink(outside, path);
}
void make_link_to_file(const fs::path& path, const fs::path& outside)
{
    test_files::write(outside / "elsewhere", "");
    fs::create_symlink(outside / "elsewhere", path);
}
void make_link_to_database(const fs::path& path, const fs::path& outside)
{
    schema_support::open_at_version(outside / "moved.db", db::LATEST_SCHEMA_VERSION);
    fs::create_symlink(outside / "moved.db", path);
}
void make_empty_file(const fs::path& path, const fs::path&)
{
    test_files::write(path, "");
}
void make_database(const fs::path& path, const fs::path&)
{
    schema_support::open_at_version(path, db::LATEST_SCHEMA_VERSION);
}

const FileKind FILE_KINDS[] = {
    { "nothing at all", Place::Database, nullptr, "" },
    { "an empty file", Place::Database, make_empty_file, "" },
    { "a database", Place::Database, make_database, "" },
    { "a link to a database elsewhere", Place::Database, make_link_to_database, "" },
    { "a folder", Place::Database, make_folder, "a folder" },
    { "a named pipe", Place::Database, make_pipe, "a named pipe" },
    { "a socket", Place::Database, make_socket, "a socket" },
    { "a link to a device", Place::Database, make_link_to_device, "a link to a device" },
    { "a link to nothing", Place::Database, make_dangling_link, "a link to nothing" },
    { "a link to itself", Place::Database, make_link_loop, "a link that leads round in a circle" },
    { "a link to a folder", Place::Database, make_link_to_folder, "a link to a folder" },
    { "log: an empty file", Place::Log, make_empty_file, "" },
    { "log: a named pipe", Place::Log, make_pipe, "a named pipe" },
    { "log: a folder", Place::Log, make_folder, "a folder" },
    { "log: a link to a file", Place::Log, make_link_to_file, "a link" },
    { "index: a named pipe", Place::Index, make_pipe, "a named pipe" },
    { "index: a link to a device", Place::Index, make_link_to_device, "a link" },
    { "lock: an empty file", Place::Lock, make_empty_file, "" },
    { "lock: a link to a file", Place::Lock, make_link_to_file, "a link" },
    { "lock: a link to nothing", Place::Lock, make_dangling_link, "a link" },
    { "lock: a folder", Place::Lock, make_folder, "a folder" },
    { "lock: a named pipe", Place::Lock, make_pipe, "a named pipe" },
};

// Every kind of thing at the four paths a start opens: a file (or a link to a database, as before) starts; anything
// else stops the start at once with a text that names the path and what is there, instead of hanging on a pipe or
// failing with the system's words, and the database is never opened.
TEST(StartupHost, EveryKindOfFileAtTheDatabaseItsCompanionsAndTheLockGetsAClearAnswer)
{
    std::printf("%-34s %s\n", "what stands there", "what the start does");
    for (const auto& kind : FILE_KINDS) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        auto data = dir / "data";
        auto outside = dir / "outside";
        fs::create_directories(data);
        fs::create_directories(outside);
        auto database = data / "corvanest.db";
        if (kind.place != Place::Database)
            make_database(database, outside);
        fs::path path = kind.place == Place::Database ? database
            : kind.place == Place::Log                ? fs::path(database.string() + "-wal")
            : kind.place == Place::Index              ? fs::path(database.string() + "-shm")
                                                      : data / "corvanest.lock";
        if (kind.make)
            kind.make(path, outside);
        if (HasFatalFailure())
            return;

        auto started = start_once(data, dir.path());
        std::string refused = kind.refused_as;
        std::string told = started.errors.substr(0, started.errors.find(". Move it"));
        std::ranges::replace(told, '\n', ' ');
        std::printf("%-34s %s\n", kind.name,
            started.exit_code == 0 ? "starts" : ("exit " + std::to_string(started.exit_code) + ": " + told).c_str());
        if (refused.empty()) {
            EXPECT_EQ(started.exit_code, 0) << started.errors;
            continue;
        }
        EXPECT_EQ(started.exit_code, 1);
        if (kind.place == Place::Lock) {
            EXPECT_EQ(started.errors,
                "The app data folder could not be locked:\nthe lock file " + move_aside(path, refused + ", not a file")
                    + "\n");
        } else {
            EXPECT_EQ(started.errors,
                "The database could not be opened:\n" + move_aside(path, refused + ", not a file") + "\n");
        }
        EXPECT_FALSE(fs::exists(data / "backups")) << "nothing was snapshotted";
    }
}

// A database another program made (tables, but no schema version) is refused before anything writes to it.
TEST(StartupHost, AnotherProgramsDatabaseIsRefusedUntouched)
{
    TempDir dir;
    auto data = dir / "data";
    fs::create_directories(data);
    {
        auto other = db::Connection::open(data / "corvanest.db", db::OpenMode::ReadWriteCreate);
        ASSERT_TRUE(other);
        ASSERT_TRUE(other->execute_batch("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');"));
    }
    auto before = test_files::read(data / "corvanest.db");
    auto started = start_once(data, dir.path());
    EXPECT_EQ(started.exit_code, 1);
    EXPECT_EQ(started.errors,
        "The database could not be opened:\n"
            + move_aside(data / "corvanest.db", "a database of another program, not one of Tarnovelle's") + "\n");
    EXPECT_EQ(test_files::read(data / "corvanest.db"), before);
    EXPECT_FALSE(fs::exists(data / "backups"));
}

// ---- A household lost from its file --------------------------------------------------------------------------

enum class Loss { Emptied, Removed };

// How many snapshots of the folder hold the household (its profile "Anna").
int snapshots_holding_household(const fs::path& backups)
{
    int holding = 0;
    auto listed = backup::list_backups(backups).value();
    for (const auto& info : listed)
        holding += candidates::count(info.path, "SELECT count(*) FROM persons WHERE name = 'Anna'") == 1;
    return holding;
}

// Two starts that make a household with a profile "Anna" (the second start's "auto" snapshot holds it), with a
// snapshot the person asked for in the first when `manual`; then the database is emptied or removed, as a failed
// copy or a sync tool leaves it.
void lose_household(const fs::path& data, Loss loss, bool manual)
{
    {
        HostProcess host(data);
        host_answer_value(host.call(host_request("create_person", { { "name", "Anna" } })));
        if (manual)
            host_answer_value(host.call(host_request("create_backup", { { "label", nullptr } })));
        ASSERT_EQ(host.finish(), 0);
    }
    {
        HostProcess host(data);
        ASSERT_EQ(host.finish(), 0);
    }
    for (const char* companion : { "-wal", "-shm" })
        fs::remove(data / (std::string("corvanest.db") + companion));
    if (loss == Loss::Removed)
        fs::remove(data / "corvanest.db");
    else
        test_files::write(data / "corvanest.db", "");
}

// Fourteen starts on an emptied or a missing database: the first says on standard error what happened and which
// restore point holds the household, and makes no snapshot; none of the fourteen prunes that restore point away.
TEST(StartupHost, FourteenStartsOnALostHouseholdKeepItsNewestRestorePoint)
{
    for (auto loss : { Loss::Emptied, Loss::Removed }) {
        SCOPED_TRACE(loss == Loss::Emptied ? "emptied" : "removed");
        TempDir dir;
        auto data = dir / "data";
        auto backups = data / "backups";
        ASSERT_NO_FATAL_FAILURE(lose_household(data, loss, false));
        auto household = backup::newest_household_snapshot(backups);
        ASSERT_TRUE(household);
        auto before = backup::list_backups(backups).value().size();

        auto first = start_once(data, dir.path());
        EXPECT_EQ(first.exit_code, 0) << first.errors;
        EXPECT_EQ(first.errors,
            "Warning: the database " + (data / "corvanest.db").string()
                + (loss == Loss::Emptied ? " is empty" : " was not found") + ", but the restore point "
                + household->info.filename + " of " + household->info.created_at
                + " holds a household. Tarnovelle starts with an empty household, makes no automatic snapshot and "
                  "removes no restore point; restore "
                + household->info.filename + " to bring the household back.\n");
        EXPECT_EQ(backup::list_backups(backups).value().size(), before) << "no snapshot of the empty file";
        for (int start = 2; start <= 14; ++start) {
            auto again = start_once(data, dir.path());
            ASSERT_EQ(again.exit_code, 0) << again.errors;
        }
        std::printf("after 14 starts on a %s database: %d snapshot(s) hold the household, %zu snapshots in all\n",
            loss == Loss::Emptied ? "emptied" : "missing", snapshots_holding_household(backups),
            backup::list_backups(backups).value().size());
        EXPECT_EQ(snapshots_holding_household(backups), 1);
        EXPECT_TRUE(fs::exists(household->location)) << household->info.filename;
    }
}

// A snapshot the person made is theirs: thirty starts on the lost household leave it, and the fourteen automatic
// ones are all that the pruning keeps besides it and the newest household.
TEST(StartupHost, ASnapshotThePersonMadeSurvivesThirtyStarts)
{
    TempDir dir;
    auto data = dir / "data";
    auto backups = data / "backups";
    ASSERT_NO_FATAL_FAILURE(lose_household(data, Loss::Emptied, true));
    std::string manual;
    auto made = backup::list_backups(backups).value();
    for (const auto& info : made)
        if (info.filename.starts_with("corvanest_manual_"))
            manual = info.path;
    ASSERT_FALSE(manual.empty());
    for (int start = 1; start <= 30; ++start) {
        auto again = start_once(data, dir.path());
        ASSERT_EQ(again.exit_code, 0) << again.errors;
    }
    EXPECT_TRUE(fs::exists(manual));
    EXPECT_EQ(candidates::count(manual, "SELECT count(*) FROM persons WHERE name = 'Anna'"), 1);
    std::size_t automatic = 0;
    auto kept = backup::list_backups(backups).value();
    for (const auto& info : kept)
        automatic += info.filename.starts_with("corvanest_auto_");
    // Fourteen of the seed, and the newest that holds the household.
    EXPECT_EQ(automatic, 15u);
    EXPECT_EQ(snapshots_holding_household(backups), 2);
}

}
