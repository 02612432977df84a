#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/json_writer.hpp"

// Database snapshots: complete copies of the database in the backups folder, named
// "corvanest_{label}_{%Y%m%d_%H%M%S}.db" in local time, listed newest first and pruned to a fixed retention.
namespace backup {

// The newest snapshots a prune keeps: ordinary ones ("manual", "auto", "pre_restore") and pre-migration ones.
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

void write_json(JsonWriter& writer, const BackupInfo& info);

// Writes a snapshot of the connection's main database (read-write or read-only) into `folder`, creating the
// folder first, and answers its full path. The label becomes part of the file name, so one that could leave the
// folder or hide the file from the listing ("/", "\", "..", a NUL byte) is refused. A snapshot whose name is
// taken already (same label within the same second) fails and leaves the existing one untouched. The file is
// written under a hidden temporary name and appears under its own name only when complete. Never prunes.
[[nodiscard]] Result<std::filesystem::path> create_backup(
    db::Connection& connection, const std::filesystem::path& folder, std::string_view label);

// The snapshots in `folder`, newest first by last-write time; a missing folder lists as empty.
[[nodiscard]] Result<std::vector<BackupInfo>> list_backups(const std::filesystem::path& folder);

// Removes all but the newest ORDINARY_KEPT ordinary and PRE_MIGRATION_KEPT pre-migration snapshots; answers how
// many files it removed. A removal that fails is skipped and not counted.
[[nodiscard]] Result<std::uint32_t> prune_backups(const std::filesystem::path& folder);

// A folder entry as a snapshot: none when it is not one (a regular file, links followed, with the extension "db"
// and a name beginning "corvanest_") or when its details cannot be read.
std::optional<BackupInfo> backup_info_from_entry(const std::filesystem::directory_entry& entry);

struct PartitionedBackups {
    std::vector<BackupInfo> pre_migration;
    std::vector<BackupInfo> ordinary;
};

// Splits snapshots into pre-migration and ordinary ones, each keeping the order of the input.
PartitionedBackups partition_pre_migration(std::vector<BackupInfo> backups);

// Newest first by `created_at`; equal times keep their order.
void sort_backups_newest_first(std::vector<BackupInfo>& backups);

}
