#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.hpp"
#include "db/connection.hpp"

// Database snapshots: complete copies of the database in the backups folder, named
// "corvanest_{label}_{%Y%m%d_%H%M%S}-{sequence}.db" in local time, listed newest first and pruned to a fixed
// retention. The sequence number counts the snapshots of the folder, so names never collide and the order in which
// snapshots were made is known whatever the clock said at the time. Older names, without the number, still count.
namespace backup {

// The newest snapshots a prune keeps: ordinary ones ("auto", "pre_restore", any label but "manual") and pre-migration
// ones. "manual" ones are kept until the person deletes them.
inline constexpr std::size_t ORDINARY_KEPT = 14;
inline constexpr std::size_t PRE_MIGRATION_KEPT = 3;

// One snapshot as the page sees it. Texts have bytes that are not UTF-8 replaced.
struct BackupInfo {
    std::string filename;
    std::string path;
    std::uint64_t size = 0;
    // Local time, "%Y-%m-%d %H:%M:%S".
    std::string created_at;
};

}

template <> struct record::Description<backup::BackupInfo> {
    using R = backup::BackupInfo;
    static constexpr std::string_view name = "BackupInfo";
    static constexpr auto fields = std::make_tuple(required("filename", &R::filename), required("path", &R::path),
        required("size", &R::size), required("created_at", &R::created_at));
};

namespace backup {

// Writes a snapshot of the connection's main database (read-write or read-only) into `folder`, creating the
// folder first, and answers its full path. The label becomes part of the file name, so one that could leave the
// folder or hide the file from the listing ("/", "\", "..", a NUL byte) is refused. The file takes the next
// sequence number of the folder and never replaces another. It is written under a hidden temporary name and
// appears under its own name only when complete. Never prunes.
[[nodiscard]] Result<std::filesystem::path> create_backup(
    db::Connection& connection, const std::filesystem::path& folder, std::string_view label);

// As `create_backup`, for the database file `database` while the caller holds its write lock through a connection
// of its own (a restore keeps its safety copy so). The snapshot is then a byte copy of the file, far cheaper than the
// rebuild that `create_backup` makes; it is that rebuild when a reader elsewhere keeps the log from being folded
// into the file.
[[nodiscard]] Result<std::filesystem::path> create_backup_under_write_lock(
    const std::filesystem::path& database, const std::filesystem::path& folder, std::string_view label);

// The snapshots in `folder`, newest first (see `sort_backups_newest_first`); a missing folder lists as empty.
[[nodiscard]] Result<std::vector<BackupInfo>> list_backups(const std::filesystem::path& folder);

// Whether a snapshot holds more than a fresh database's seed: a change written by a person (an audit row), a
// transaction, an account or a second profile. A file that cannot be read as a database holds nothing.
[[nodiscard]] bool holds_more_than_seed(const std::filesystem::path& snapshot);
// The same of an open database.
[[nodiscard]] bool holds_more_than_seed(db::Connection& database);

struct HouseholdSnapshot {
    BackupInfo info;
    std::filesystem::path location; // the path itself, which the text in `info` may have lost bytes of
};

// The newest snapshot of the folder that holds more than the seed, if any.
[[nodiscard]] std::optional<HouseholdSnapshot> newest_household_snapshot(const std::filesystem::path& folder);

// Removes all but the newest ORDINARY_KEPT ordinary and PRE_MIGRATION_KEPT pre-migration snapshots; answers how
// many files it removed. A "manual" snapshot was made at the person's request and is never removed, nor counted.
// Neither is the newest snapshot that holds more than the seed, whatever its rank, nor `keep`, the snapshot just
// made. A removal that fails is skipped and not counted.
[[nodiscard]] Result<std::uint32_t> prune_backups(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& keep = std::nullopt);

struct PartitionedBackups {
    std::vector<BackupInfo> pre_migration;
    std::vector<BackupInfo> ordinary;
};

// Splits snapshots into pre-migration and ordinary ones, each keeping the order of the input.
PartitionedBackups partition_pre_migration(std::vector<BackupInfo> backups);

// Newest first: by the sequence number in the name (names without one come after all that have one), then by the
// time in the name, else by `created_at`; equal ranks keep their order.
void sort_backups_newest_first(std::vector<BackupInfo>& backups);

// A snapshot made on a thread of its own, on a read-only connection of its own, so that the caller need not wait
// for the copy. `start` returns once the copy's read transaction is open: the snapshot holds the database as it was
// at that moment, whatever is written to it afterwards. `finished` runs on the worker with the result once the copy
// has ended; the snapshot counts as running until it has returned. Destroying the object waits for the worker.
class BackgroundSnapshot {
public:
    using Finished = std::function<void(const Result<std::filesystem::path>&)>;

    [[nodiscard]] static std::unique_ptr<BackgroundSnapshot> start(
        std::filesystem::path database, std::filesystem::path folder, std::string label, Finished finished);

    BackgroundSnapshot(const BackgroundSnapshot&) = delete;
    BackgroundSnapshot& operator=(const BackgroundSnapshot&) = delete;
    ~BackgroundSnapshot();

    void wait();

private:
    struct Job;
    explicit BackgroundSnapshot(std::unique_ptr<Job> job);

    std::unique_ptr<Job> m_job;
};

// Waits until no background snapshot of this process is running. Whatever must not overlap one (another snapshot,
// a restore, a restart that would cut one short) calls this first.
void wait_for_background_snapshots();

// How many callers `wait_for_background_snapshots` holds at this moment, for tests that must see one waiting.
std::size_t background_snapshot_waiters();

}
