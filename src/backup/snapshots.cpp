#include "backup/snapshots.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>

#include <signal.h>
#include <sys/stat.h>

#include "backup/file_ops.hpp"
#include "db/file_access.hpp"
#include "db/format.hpp"
#include "db/local_clock.hpp"

namespace backup {

namespace {

constexpr std::string_view NAME_PREFIX = "corvanest_";
constexpr std::string_view PRE_MIGRATION_PREFIX = "corvanest_pre-migration_";
// A snapshot being written is a hidden file "." + its name + ".partial-{pid}-{n}": neither its name nor its
// extension makes it a snapshot.
constexpr std::string_view PARTIAL_MARK = ".partial-";
// SQLite's generic error code, carried by our own database errors.
constexpr int GENERIC_ERROR = 1;

bool is_safe_label(std::string_view label)
{
    return label.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos
        && label.find("..") == std::string_view::npos;
}

std::string file_stamp()
{
    auto now = local_clock::now();
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d%02u%02u_%02d%02d%02d", static_cast<int>(now.date.year()),
        static_cast<unsigned>(now.date.month()), static_cast<unsigned>(now.date.day()), now.hour, now.minute,
        now.second);
    return buffer;
}

// The process that wrote a partial snapshot, from the digits after the mark.
std::optional<pid_t> writer_of_partial(std::string_view name)
{
    auto mark = name.rfind(PARTIAL_MARK);
    if (!name.starts_with('.') || mark == std::string_view::npos)
        return std::nullopt;
    auto digits = name.substr(mark + PARTIAL_MARK.size());
    pid_t pid = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end == digits.data() || pid <= 0)
        return std::nullopt;
    return pid;
}

// Removes the partial snapshots of processes that died while writing them. Those of a live process (this one
// or another instance) are still being written and stay.
void sweep_abandoned_partials(const std::filesystem::path& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        auto writer = writer_of_partial(entries->path().filename().native());
        if (!writer || kill(*writer, 0) == 0 || errno != ESRCH)
            continue;
        std::error_code ignored;
        std::filesystem::remove(entries->path(), ignored);
    }
}

AppError name_taken()
{
    // The same words the library uses when its target exists, so both ways of finding it read alike.
    return AppError::database(GENERIC_ERROR, "output file already exists");
}

std::string local_time_text(std::time_t seconds)
{
    std::tm local {};
    localtime_r(&seconds, &local);
    char buffer[48];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

bool is_pre_migration(const BackupInfo& backup)
{
    return backup.filename.starts_with(PRE_MIGRATION_PREFIX);
}

bool newer(const BackupInfo& a, const BackupInfo& b)
{
    return a.created_at > b.created_at;
}

// A snapshot of the listing with the path it really has, which pruning removes.
struct ListedSnapshot {
    BackupInfo info;
    std::filesystem::path location;
};

std::optional<ListedSnapshot> listed_snapshot(const std::filesystem::directory_entry& entry)
{
    const auto& path = entry.path();
    if (path.extension().native() != ".db")
        return std::nullopt;
    std::string filename = path_text(path.filename());
    if (filename.size() < NAME_PREFIX.size() || !filename.starts_with(NAME_PREFIX))
        return std::nullopt;
    // One look at the entry gives its type, its size and its time. Only a regular file can be restored: a pipe
    // under a snapshot's name would hang the restore that opens it.
    struct stat details { };
    if (stat(path.c_str(), &details) != 0 || !S_ISREG(details.st_mode))
        return std::nullopt;
    return ListedSnapshot { .info = { .filename = std::move(filename),
                                .path = path_text(path),
                                .size = static_cast<std::uint64_t>(details.st_size),
                                .created_at = local_time_text(details.st_mtim.tv_sec) },
        .location = path };
}

// The snapshots of a folder, newest first; a folder that cannot be examined lists as empty.
Result<std::vector<ListedSnapshot>> list_snapshots(const std::filesystem::path& folder)
{
    if (!has_metadata(folder))
        return std::vector<ListedSnapshot> {};

    std::vector<ListedSnapshot> listed;
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
        if (auto snapshot = listed_snapshot(*entries))
            listed.push_back(std::move(*snapshot));
    }
    if (error)
        return std::unexpected(AppError::validation(text::format("Cannot read backup directory: {}", error.message())));
    std::ranges::stable_sort(
        listed, [](const ListedSnapshot& a, const ListedSnapshot& b) { return newer(a.info, b.info); });
    return listed;
}

}

void write_json(JsonWriter& writer, const BackupInfo& info)
{
    writer.object([&] {
        writer.field("filename", info.filename);
        writer.field("path", info.path);
        writer.field("size", info.size);
        writer.field("created_at", info.created_at);
    });
}

Result<std::filesystem::path> create_backup(
    db::Connection& connection, const std::filesystem::path& folder, std::string_view label)
{
    if (!is_safe_label(label))
        return std::unexpected(AppError::validation("Invalid backup label"));

    // The folder is private to the user; the snapshot itself is made private by the database library.
    std::error_code error = file_access::create_private_folders(folder);
    if (error)
        return std::unexpected(
            AppError::database(GENERIC_ERROR, text::format("Failed to create backup directory: {}", error.message())));

    std::string name = text::format("corvanest_{}_{}.db", label, file_stamp());
    auto target = folder / name;
    struct stat existing { };
    if (stat(target.c_str(), &existing) == 0 && existing.st_size > 0)
        return std::unexpected(name_taken());

    sweep_abandoned_partials(folder);
    auto partial = folder / unique_temporary_name("." + name + std::string(PARTIAL_MARK));
    auto cleanup = [&] {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
    };
    // The path is bound as a value, never spliced into the statement.
    if (auto written = db::execute(connection, "VACUUM INTO ?1", partial.native()); !written) {
        cleanup();
        return std::unexpected(written.error());
    }
    // An empty file under the name is no snapshot; it may be replaced as the library would write into it.
    if (stat(target.c_str(), &existing) == 0 && existing.st_size == 0)
        std::filesystem::remove(target, error);
    if (auto renamed = rename_without_replacing(partial, target)) {
        cleanup();
        if (renamed == std::errc::file_exists)
            return std::unexpected(name_taken());
        return std::unexpected(
            AppError::database(GENERIC_ERROR, text::format("Failed to finish the backup file: {}", renamed.message())));
    }
    sync_folder(folder);
    return target;
}

std::optional<BackupInfo> backup_info_from_entry(const std::filesystem::directory_entry& entry)
{
    auto listed = listed_snapshot(entry);
    if (!listed)
        return std::nullopt;
    return std::move(listed->info);
}

void sort_backups_newest_first(std::vector<BackupInfo>& backups)
{
    std::ranges::stable_sort(backups, newer);
}

Result<std::vector<BackupInfo>> list_backups(const std::filesystem::path& folder)
{
    auto listed = TRY(list_snapshots(folder));
    std::vector<BackupInfo> backups;
    backups.reserve(listed.size());
    for (auto& snapshot : listed)
        backups.push_back(std::move(snapshot.info));
    return backups;
}

PartitionedBackups partition_pre_migration(std::vector<BackupInfo> backups)
{
    PartitionedBackups parts;
    for (auto& backup : backups)
        (is_pre_migration(backup) ? parts.pre_migration : parts.ordinary).push_back(std::move(backup));
    return parts;
}

Result<std::uint32_t> prune_backups(const std::filesystem::path& folder)
{
    auto listed = TRY(list_snapshots(folder));
    std::uint32_t removed = 0;
    std::size_t ordinary = 0;
    std::size_t pre_migration = 0;
    for (const auto& snapshot : listed) {
        bool kept
            = is_pre_migration(snapshot.info) ? ++pre_migration <= PRE_MIGRATION_KEPT : ++ordinary <= ORDINARY_KEPT;
        if (kept)
            continue;
        // Removed by its real path: the text form may have lost bytes that are not UTF-8.
        std::error_code error;
        if (std::filesystem::remove(snapshot.location, error) && !error)
            ++removed;
    }
    return removed;
}

}
