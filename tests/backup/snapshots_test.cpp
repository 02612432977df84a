#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "backup/candidates.hpp"
#include "backup/restore.hpp"
#include "backup/snapshots.hpp"
#include "db/migrations.hpp"
#include "db/schema_support.hpp"
#include "support/dispatch.hpp"
#include "support/files.hpp"
#include "support/fixed_clock.hpp"

namespace {

namespace fs = std::filesystem;

// The snapshot commands on a real database whose folder is the data folder, with the names they list.
class SnapshotFixture : public DataFolderFixture {
public:
    nlohmann::json value_of(const std::string& answer) { return answer_value(answer); }

    std::vector<std::string> listed_names()
    {
        std::vector<std::string> names;
        for (const auto& info : value_of(call("list_backups")))
            names.push_back(info["filename"].get<std::string>());
        return names;
    }
};

// Puts an empty file with a given age (seconds after a fixed moment) into a folder.
void place(const fs::path& folder, const std::string& name, int age)
{
    fs::create_directories(folder);
    test_files::write(folder / name, "x");
    test_files::set_modified(folder / name, age);
}

TEST(CreateBackup, WithoutALabelWritesAManualSnapshotAndAnswersItsInfo)
{
    SnapshotFixture fixture;
    FixedClock clock(2026, 12, 16, 9, 5, 7);
    auto info = fixture.value_of(fixture.call("create_backup"));

    auto path = fixture.backups() / "corvanest_manual_20261216_090507-1.db";
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(info.dump(),
        nlohmann::json({ { "filename", "corvanest_manual_20261216_090507-1.db" }, { "path", path.string() },
                           { "size", fs::file_size(path) }, { "created_at", "2026-12-16 09:05:07" } })
            .dump());
    // The keys come in the record's order, not sorted.
    EXPECT_EQ(nlohmann::ordered_json::parse(fixture.call("list_backups"))["value"][0].begin().key(), "filename");
    EXPECT_TRUE(backup::verify_backup_file(path));
    EXPECT_TRUE(fixture.app.events.empty());
}

TEST(CreateBackup, ALabelWithAnApostropheIsKeptInTheFileName)
{
    SnapshotFixture fixture;
    FixedClock clock(2026, 12, 16, 9, 5, 7);
    auto info = fixture.value_of(fixture.call("create_backup", R"({"label":"it's mine"})"));
    EXPECT_EQ(info["filename"], "corvanest_it's mine_20261216_090507-1.db");
    EXPECT_TRUE(backup::verify_backup_file(fixture.backups() / "corvanest_it's mine_20261216_090507-1.db"));
}

// The label becomes part of a file name: one that leaves the folder or hides the file is refused before anything
// is written, and the labels of ordinary use still work.
TEST(CreateBackup, RefusesLabelsThatWouldLeaveTheBackupsFolder)
{
    SnapshotFixture fixture;
    FixedClock clock(2026, 12, 16, 9, 5, 7);
    // Folders that would let such names resolve: "corvanest_sub/inner…" and "corvanest_../../x…".
    fs::create_directories(fixture.backups() / "corvanest_sub");
    fs::create_directories(fixture.backups() / "corvanest_..");
    auto names_in = [](const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& [name, content] : test_files::folder_contents(folder))
            names.push_back(name);
        return names;
    };
    auto before_data = names_in(fixture.data_dir());
    const std::vector<std::string> refused_labels
        = { "sub/inner", "../../escaped", "../x", "a\\b", "..", "x..y", std::string("nul\0.db", 7) };
    for (const auto& label : refused_labels) {
        SCOPED_TRACE(label);
        nlohmann::json arguments = { { "label", label } };
        EXPECT_EQ(fixture.call("create_backup", arguments.dump()), refused("validation", "Invalid backup label"));
    }
    EXPECT_EQ(test_files::folder_contents(fixture.backups()),
        (std::map<std::string, std::string> { { "corvanest_..", "folder" }, { "corvanest_sub", "folder" } }));
    EXPECT_TRUE(fs::is_empty(fixture.backups() / "corvanest_sub"));
    EXPECT_TRUE(fs::is_empty(fixture.backups() / "corvanest_.."));
    EXPECT_EQ(names_in(fixture.data_dir()), before_data);

    int second = 0;
    for (std::string label : { "manual", "auto", "pre-migration", "pre_restore", "weekly", "", "a.b", "naïve" }) {
        SCOPED_TRACE(label);
        clock.set(2026, 12, 16, 10, 0, second++);
        nlohmann::json arguments = { { "label", label } };
        auto info = fixture.value_of(fixture.call("create_backup", arguments.dump()));
        EXPECT_EQ(fs::path(info["path"].get<std::string>()).parent_path(), fixture.backups());
    }
    EXPECT_EQ(fixture.listed_names().size(), 8u);
}

// A control character in a label would end up in a file name that the page and folder listings show.
TEST(CreateBackup, RefusesLabelsHoldingControlCharacters)
{
    SnapshotFixture fixture;
    FixedClock clock(2026, 12, 16, 9, 5, 7);
    const std::vector<std::string> refused_labels = { "tab\there", "line\nbreak", "return\r", "\x1b[31mred", "bell\x07",
        "delete\x7f", "next line\xc2\x85", "csi\xc2\x9b", "\x01" };
    for (const auto& label : refused_labels) {
        SCOPED_TRACE(label);
        nlohmann::json arguments = { { "label", label } };
        EXPECT_EQ(fixture.call("create_backup", arguments.dump()), refused("validation", "Invalid backup label"));
    }
    EXPECT_FALSE(fs::exists(fixture.backups()));

    // Printable text around the control range stays a label: a space, a no-break space (U+00A0), U+00FF, U+0100.
    int second = 0;
    for (std::string label : { "weekly copy",
             "no\xc2\xa0"
             "break",
             "\xc3\xbf", "\xc4\x80", "~" }) {
        SCOPED_TRACE(label);
        clock.set(2026, 12, 16, 10, 0, second++);
        nlohmann::json arguments = { { "label", label } };
        auto info = fixture.value_of(fixture.call("create_backup", arguments.dump()));
        EXPECT_TRUE(info["filename"].get<std::string>().starts_with("corvanest_" + label + "_")) << info;
    }
}

TEST(CreateBackup, ASecondSnapshotInTheSameSecondTakesTheNextNumberAndKeepsTheFirst)
{
    SnapshotFixture fixture;
    FixedClock clock(2026, 12, 16, 9, 5, 7);
    fixture.value_of(fixture.call("create_backup"));
    auto path = fixture.backups() / "corvanest_manual_20261216_090507-1.db";
    auto first = test_files::read(path);
    fixture.exec("INSERT INTO persons (name) VALUES ('Later')");

    auto second = fixture.value_of(fixture.call("create_backup", R"({"label":"manual"})"));
    EXPECT_EQ(second["filename"], "corvanest_manual_20261216_090507-2.db");
    EXPECT_EQ(test_files::read(path), first);
    EXPECT_EQ(fixture.listed_names(),
        (std::vector<std::string> {
            "corvanest_manual_20261216_090507-2.db", "corvanest_manual_20261216_090507-1.db" }));
    EXPECT_EQ(candidates::count(fixture.backups() / "corvanest_manual_20261216_090507-2.db",
                  "SELECT count(*) FROM persons WHERE name = 'Later'"),
        1);
}

TEST(CreateBackup, AnUncreatableFolderIsADatabaseError)
{
    SnapshotFixture fixture;
    test_files::write(fixture.backups(), "a file where the folder belongs");
    auto answer = nlohmann::json::parse(fixture.call("create_backup"));
    EXPECT_EQ(answer["error"]["kind"], "database");
    EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with("Failed to create backup directory: "))
        << answer;
}

TEST(CreateBackup, APoisonedLockAnswersSessionLostAndWritesNothing)
{
    SnapshotFixture fixture;
    fixture.lose_session();
    EXPECT_EQ(fixture.call("create_backup"), session_lost());
    EXPECT_FALSE(fs::exists(fixture.backups()));
    // Listing needs no lock.
    EXPECT_EQ(fixture.call("list_backups"), R"({"ok":true,"value":[]})");
}

// A snapshot is written under a hidden name first: a process killed during the copy leaves no half-written file
// that the listing would offer as a restore point. Such leftovers of dead processes are cleared on the next
// snapshot; those of a live writer stay.
TEST(CreateBackup, PartialFilesAreNeverListedAndThoseOfDeadWritersAreSwept)
{
    SnapshotFixture fixture;
    FixedClock clock(2026, 12, 16, 9, 5, 7);
    fs::create_directories(fixture.backups());
    std::string dead = ".corvanest_manual_20261215_100000.db.partial-999999999-0";
    std::string live = ".corvanest_manual_20261215_100001.db.partial-" + std::to_string(getpid()) + "-7";
    test_files::write(fixture.backups() / dead, "half");
    test_files::write(fixture.backups() / live, "half");
    EXPECT_TRUE(fixture.listed_names().empty());

    fixture.value_of(fixture.call("create_backup"));
    EXPECT_FALSE(fs::exists(fixture.backups() / dead));
    EXPECT_TRUE(fs::exists(fixture.backups() / live));
    EXPECT_EQ(fixture.listed_names(), std::vector<std::string> { "corvanest_manual_20261216_090507-1.db" });
}

// A restore's safety copy is made while the restore holds the write lock: a copy of the file's bytes once the log is
// folded in, or the rebuild where a reader elsewhere keeps it from being folded in. Either is an ordinary snapshot
// holding the last commit, which opens without leaving a log beside it.
TEST(CreateBackup, UnderTheWriteLockTheSnapshotHoldsTheLastCommitAsAnOrdinaryFile)
{
    for (bool older_reader : { false, true }) {
        SCOPED_TRACE(older_reader ? "a reader holds an older state" : "no other reader");
        SnapshotFixture fixture;
        FixedClock clock(2026, 12, 16, 9, 5, 7);
        std::optional<db::Connection> reader;
        if (older_reader) {
            reader = candidates::open_raw(fixture.db_path());
            candidates::exec(*reader, "BEGIN; SELECT count(*) FROM persons;");
        }
        fixture.exec("INSERT INTO persons (name) VALUES ('Later')");

        auto holder = candidates::open_raw(fixture.db_path());
        candidates::exec(holder, "BEGIN IMMEDIATE;");
        auto made = backup::create_backup_under_write_lock(fixture.db_path(), fixture.backups(), "pre_restore");
        candidates::exec(holder, "ROLLBACK;");
        ASSERT_TRUE(made) << made.error().debug_text();
        EXPECT_EQ(*made, fixture.backups() / "corvanest_pre_restore_20261216_090507-1.db");

        auto bytes = test_files::read(*made);
        ASSERT_GT(bytes.size(), 20u);
        EXPECT_EQ(bytes[18], 1);
        EXPECT_EQ(bytes[19], 1);
        EXPECT_EQ(fs::status(*made).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(candidates::count(*made, "SELECT count(*) FROM persons WHERE name = 'Later'"), 1);
        EXPECT_TRUE(backup::verify_backup_file(*made));
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(fixture.backups()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string> { made->filename().string() });
    }
}

TEST(ListBackups, CountsOnlyDbFilesWhoseNamesBeginWithThePrefix)
{
    SnapshotFixture fixture;
    struct Case {
        std::string name;
        bool listed;
    };
    const std::vector<Case> cases = {
        { "corvanest_manual_20261201_000000.db", true },
        { "corvanest_manual_20261130_000000-4.db", true },
        { "corvanest_.db", true },
        { "corvanest_x.DB", false },
        { "corvanest.db", false },
        { "corvanest_notes.txt", false },
        { "Corvanest_manual.db", false },
        { "xcorvanest_manual.db", false },
        { "corvanest_manual.db.tmp", false },
        { ".corvanest_manual_20261201_000000.db.partial-1-0", false },
    };
    int age = 0;
    for (const auto& c : cases)
        place(fixture.backups(), c.name, age++);
    // Only a regular file can be restored: a folder or a pipe with a snapshot's name is not offered (a pipe would
    // hang the restore that opens it).
    fs::create_directories(fixture.backups() / "corvanest_folder.db");
    test_files::set_modified(fixture.backups() / "corvanest_folder.db", 100);
    ASSERT_EQ(mkfifo((fixture.backups() / "corvanest_manual_20261201_000100.db").c_str(), 0600), 0);

    auto names = fixture.listed_names();
    // Numbered names come first, then by the time in the name or else of the file.
    std::vector<std::string> expected
        = { "corvanest_manual_20261130_000000-4.db", "corvanest_.db", "corvanest_manual_20261201_000000.db" };
    EXPECT_EQ(names, expected);
    for (const auto& c : cases)
        EXPECT_EQ(std::ranges::count(names, c.name), c.listed ? 1 : 0) << c.name;
}

TEST(ListBackups, SortsNewestFirstAndKeepsTheListingOrderForEqualTimes)
{
    SnapshotFixture fixture;
    place(fixture.backups(), "corvanest_old.db", 10);
    place(fixture.backups(), "corvanest_new.db", 30);
    place(fixture.backups(), "corvanest_tie_a.db", 20);
    place(fixture.backups(), "corvanest_tie_b.db", 20);
    place(fixture.backups(), "corvanest_tie_c.db", 20);

    std::vector<std::string> folder_order;
    for (const auto& entry : fs::directory_iterator(fixture.backups())) {
        auto name = entry.path().filename().string();
        if (name.starts_with("corvanest_tie"))
            folder_order.push_back(name);
    }
    auto names = fixture.listed_names();
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names.front(), "corvanest_new.db");
    EXPECT_EQ(names.back(), "corvanest_old.db");
    EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end() - 1), folder_order);

    auto listed = fixture.value_of(fixture.call("list_backups"));
    EXPECT_EQ(listed[0]["size"], 1);
    EXPECT_EQ(listed[0]["path"], (fixture.backups() / "corvanest_new.db").string());
}

TEST(ListBackups, AMissingFolderIsAnEmptyListAndAnUnreadableOneAnError)
{
    SnapshotFixture fixture;
    EXPECT_EQ(fixture.call("list_backups"), R"({"ok":true,"value":[]})");
    auto pruned = backup::prune_backups(fixture.backups());
    ASSERT_TRUE(pruned);
    EXPECT_EQ(*pruned, 0u);

    // A file where the folder belongs can be examined but not listed.
    test_files::write(fixture.backups(), "not a folder");
    auto answer = nlohmann::json::parse(fixture.call("list_backups"));
    EXPECT_EQ(answer["error"]["kind"], "validation");
    EXPECT_TRUE(answer["error"]["message"].get<std::string>().starts_with("Cannot read backup directory: ")) << answer;
}

TEST(ListBackups, ShowsNamesThatAreNotUtf8WithReplacementCharacters)
{
    SnapshotFixture fixture;
    place(fixture.backups(), "corvanest_caf\xE9.db", 1);
    auto listed = fixture.value_of(fixture.call("list_backups"));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["filename"], "corvanest_caf\xEF\xBF\xBD.db");
    // Pruning still finds the file by its real name.
    for (int i = 0; i < 15; ++i)
        place(fixture.backups(), "corvanest_newer_" + std::to_string(i) + ".db", 10 + i);
    EXPECT_EQ(backup::prune_backups(fixture.backups()).value(), 2u);
    EXPECT_FALSE(fs::exists(fixture.backups() / "corvanest_caf\xE9.db"));
}

TEST(PruneBackups, KeepsTheNewestFourteenOrdinaryAndThreePreMigrationSnapshots)
{
    struct Case {
        const char* name;
        int automatic;
        int pre_restore;
        int pre_migration;
        std::uint32_t removed;
    };
    const std::vector<Case> cases = {
        { "fifteen ordinary and four pre-migration", 15, 0, 4, 2 },
        { "pre_restore counts among the ordinary", 10, 5, 3, 1 },
        { "within the retention", 14, 0, 3, 0 },
        { "many of both", 20, 6, 9, 18 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto folder = dir / "backups";
        int age = 0;
        std::vector<std::string> ordinary_newest_first;
        std::vector<std::string> pre_migration_newest_first;
        auto add = [&](const std::string& label, int count, std::vector<std::string>& kind) {
            for (int i = 0; i < count; ++i) {
                auto name = "corvanest_" + label + "_" + std::to_string(age) + ".db";
                place(folder, name, age++);
                kind.insert(kind.begin(), name);
            }
        };
        // Interleaved ages, so that the ordinary kinds compete for the same fourteen places.
        add("auto", c.automatic / 2, ordinary_newest_first);
        add("pre_restore", c.pre_restore, ordinary_newest_first);
        add("pre-migration", c.pre_migration, pre_migration_newest_first);
        add("auto", c.automatic - c.automatic / 2, ordinary_newest_first);

        EXPECT_EQ(backup::prune_backups(folder).value(), c.removed);
        auto remaining = backup::partition_pre_migration(backup::list_backups(folder).value());
        std::vector<std::string> ordinary, pre_migration;
        for (const auto& info : remaining.ordinary)
            ordinary.push_back(info.filename);
        for (const auto& info : remaining.pre_migration)
            pre_migration.push_back(info.filename);
        ordinary_newest_first.resize(std::min<std::size_t>(14, ordinary_newest_first.size()));
        pre_migration_newest_first.resize(std::min<std::size_t>(3, pre_migration_newest_first.size()));
        EXPECT_EQ(ordinary, ordinary_newest_first);
        EXPECT_EQ(pre_migration, pre_migration_newest_first);
    }
}

TEST(PruneBackups, OnlyTheExactPreMigrationPrefixCountsAgainstTheThree)
{
    TempDir dir;
    auto folder = dir / "backups";
    place(folder, "corvanest_pre-migrationX.db", 1);
    place(folder, "corvanest_pre_migration_1.db", 2);
    for (int i = 0; i < 4; ++i)
        place(folder, "corvanest_pre-migration_" + std::to_string(i) + ".db", 10 + i);
    auto parts = backup::partition_pre_migration(backup::list_backups(folder).value());
    EXPECT_EQ(parts.pre_migration.size(), 4u);
    ASSERT_EQ(parts.ordinary.size(), 2u);
    EXPECT_EQ(parts.ordinary[0].filename, "corvanest_pre_migration_1.db");
    EXPECT_EQ(backup::prune_backups(folder).value(), 1u);
    EXPECT_FALSE(fs::exists(folder / "corvanest_pre-migration_0.db"));
    EXPECT_TRUE(fs::exists(folder / "corvanest_pre-migrationX.db"));
}

TEST(CreateBackup, PrunesAfterWritingButNeverFailsBecauseOfIt)
{
    SnapshotFixture fixture;
    FixedClock clock(2026, 12, 16, 9, 5, 7);
    for (int i = 0; i < 15; ++i)
        place(fixture.backups(), "corvanest_auto_" + std::to_string(i) + ".db", i);
    place(fixture.backups(), "corvanest_pre-migration_a.db", 0);
    fixture.value_of(fixture.call("create_backup"));
    auto names = fixture.listed_names();
    // The manual one counts against no one's place: the fourteen newest automatic ones stay beside it.
    EXPECT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "corvanest_manual_20261216_090507-1.db");
    EXPECT_EQ(std::ranges::count(names, "corvanest_auto_0.db"), 0);
    EXPECT_EQ(std::ranges::count(names, "corvanest_pre-migration_a.db"), 1);
}

// Snapshots whose names and times lie ahead of the clock (made while it was set ahead, or copied in) never push
// out the ones made now: the order of making comes from the number in the name, which no clock sets.
TEST(PruneBackups, SnapshotsDatedInTheFutureNeverPushOutNewOnes)
{
    struct Case {
        const char* name;
        bool numbered;
    };
    for (const auto& c : std::vector<Case> { { "names without a number", false }, { "numbered names", true } }) {
        SCOPED_TRACE(c.name);
        SnapshotFixture fixture;
        FixedClock clock(2026, 12, 16, 9, 0, 0);
        std::vector<std::string> future;
        for (int i = 0; i < 14; ++i) {
            std::string second = (i < 10 ? "0" : "") + std::to_string(i);
            auto name
                = "corvanest_auto_20300101_0000" + second + (c.numbered ? "-" + std::to_string(i + 1) : "") + ".db";
            // Three years ahead, in the name and in the file's time alike.
            place(fixture.backups(), name, 100'000'000 + i);
            future.insert(future.begin(), name);
        }
        std::vector<std::string> made;
        for (int second = 0; second < 3; ++second) {
            clock.set(2026, 12, 16, 9, 0, second);
            auto info = fixture.value_of(fixture.call("create_backup", R"({"label":"auto"})"));
            ASSERT_TRUE(info.is_object());
            made.insert(made.begin(), info["filename"].get<std::string>());
            auto names = fixture.listed_names();
            auto expected = made;
            expected.insert(expected.end(), future.begin(), future.end() - static_cast<std::ptrdiff_t>(made.size()));
            EXPECT_EQ(names, expected);
        }
        EXPECT_EQ(made.back(), std::string("corvanest_auto_20261216_090000-") + (c.numbered ? "15" : "1") + ".db");
    }
}

TEST(PruneBackups, NeverRemovesTheSnapshotItIsToldToKeep)
{
    TempDir dir;
    auto folder = dir / "backups";
    // Beyond the fourteen newest, "-2" goes and "-1", the one to keep, stays.
    for (int i = 1; i <= 16; ++i)
        place(folder, "corvanest_auto_20261201_000000-" + std::to_string(i) + ".db", i);
    auto keep = folder / "corvanest_auto_20261201_000000-1.db";
    EXPECT_EQ(backup::prune_backups(folder, keep).value(), 1u);
    EXPECT_TRUE(fs::exists(keep));
    EXPECT_FALSE(fs::exists(folder / "corvanest_auto_20261201_000000-2.db"));
}

// A run of starts on an emptied database makes fresh snapshots of nothing but the seed: neither the person's own
// snapshots nor the newest one that still holds the household are pruned away by them, however far down they are.
TEST(PruneBackups, NeverRemovesAManualSnapshotNorTheNewestThatHoldsAHousehold)
{
    TempDir dir;
    auto folder = dir / "backups";
    fs::create_directories(folder);
    auto household = [&](const std::string& name, int age) {
        auto database = schema_support::open_at_version(folder / name, db::LATEST_SCHEMA_VERSION);
        schema_support::exec_or_fail(database, "INSERT INTO persons (name) VALUES ('Anna'), ('Bob');");
        test_files::set_modified(folder / name, age);
    };
    household("corvanest_auto_20261201_000000-1.db", 1);
    household("corvanest_auto_20261201_000000-2.db", 2);
    place(folder, "corvanest_manual_20261201_000000-3.db", 3);
    for (int i = 4; i <= 30; ++i)
        place(folder, "corvanest_auto_20261201_000000-" + std::to_string(i) + ".db", i);
    EXPECT_EQ(backup::prune_backups(folder).value(), 14u);
    auto names = std::vector<std::string> {};
    auto listed = backup::list_backups(folder).value();
    for (const auto& info : listed)
        names.push_back(info.filename);
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names.front(), "corvanest_auto_20261201_000000-30.db");
    EXPECT_EQ(names[13], "corvanest_auto_20261201_000000-17.db");
    EXPECT_EQ(names[14], "corvanest_manual_20261201_000000-3.db");
    EXPECT_EQ(names[15], "corvanest_auto_20261201_000000-2.db") << "the newest household stays";
    EXPECT_FALSE(fs::exists(folder / "corvanest_auto_20261201_000000-1.db")) << "an older household is no exception";
    EXPECT_TRUE(backup::holds_more_than_seed(folder / "corvanest_auto_20261201_000000-2.db"));
    EXPECT_FALSE(backup::holds_more_than_seed(folder / "corvanest_auto_20261201_000000-30.db"));
}

// A snapshot still being written in the background ends before another snapshot or a restore begins: a restore
// restarts the process, which would cut the copy short and leave no snapshot of the start.
TEST(BackgroundSnapshot, SnapshotsAndRestoresWaitUntilItHasEnded)
{
    struct Case {
        const char* command;
        std::function<std::string(SnapshotFixture&)> arguments;
        int restarts;
    };
    const std::vector<Case> cases = {
        { "create_backup", [](SnapshotFixture&) { return std::string("{}"); }, 0 },
        { "restore_backup",
            [](SnapshotFixture& fixture) {
                auto made = fixture.value_of(fixture.call("create_backup", R"({"label":"candidate"})"));
                return nlohmann::json({ { "backupPath", made["path"] } }).dump();
            },
            1 },
        { "restore_vault_from_folder",
            [](SnapshotFixture& fixture) {
                auto chosen = fixture.data_dir() / "chosen";
                fs::create_directories(chosen);
                nlohmann::json destination = { { "destination", chosen.string() } };
                fixture.value_of(fixture.call("backup_vault_to_folder", destination.dump()));
                return nlohmann::json({ { "source", chosen.string() } }).dump();
            },
            1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        SnapshotFixture fixture;
        auto arguments = c.arguments(fixture);

        std::mutex mutex;
        std::condition_variable released_changed;
        bool released = false;
        std::vector<std::string> order;
        auto background = backup::BackgroundSnapshot::start(
            fixture.db_path(), fixture.backups(), "auto", [&](const Result<fs::path>& made) {
                EXPECT_TRUE(made) << made.error().debug_text();
                std::unique_lock guard(mutex);
                released_changed.wait(guard, [&] { return released; });
                order.push_back("background snapshot ended");
            });
        std::atomic<bool> answered { false };
        std::string answer;
        std::thread caller([&] {
            answer = fixture.call(c.command, arguments);
            std::lock_guard guard(mutex);
            order.push_back("command answered");
            answered = true;
        });
        // The command either waits, which it shows, or gets through: only then is the snapshot let go.
        while (backup::background_snapshot_waiters() == 0 && !answered)
            std::this_thread::yield();
        {
            std::lock_guard guard(mutex);
            released = true;
        }
        released_changed.notify_all();
        caller.join();
        background->wait();

        EXPECT_EQ(order, (std::vector<std::string> { "background snapshot ended", "command answered" }));
        EXPECT_TRUE(nlohmann::json::parse(answer)["ok"].get<bool>()) << answer;
        EXPECT_EQ(fixture.app.restarts, c.restarts);
    }
}

}
