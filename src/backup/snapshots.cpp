#include "backup/snapshots.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include <signal.h>
#include <sys/stat.h>

#include "backup/file_ops.hpp"
#include "backup/restore.hpp"
#include "core/format.hpp"
#include "core/local_clock.hpp"
#include "db/snapshot_io.hpp"
#include "files/atomic_file.hpp"
#include "files/file_access.hpp"

namespace backup {

namespace {

constexpr std::string_view NAME_PREFIX = "corvanest_";
constexpr std::string_view PRE_MIGRATION_PREFIX = "corvanest_pre-migration_";
constexpr std::string_view MANUAL_PREFIX = "corvanest_manual_";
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

// Sequence numbers tried after the first free one when other writers take names at the same moment.
constexpr int NAME_ATTEMPTS = 1000;

bool all_digits(std::string_view text)
{
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// What a snapshot's name tells of its rank: "corvanest_{label}_{YYYYMMDD}_{HHMMSS}-{sequence}.db", where older
// names lack the sequence and names made by hand may lack the time too.
struct NameRank {
    std::uint64_t sequence = 0; // 0: none
    std::optional<std::string> time; // "%Y-%m-%d %H:%M:%S"
};

// The time of a name's "_YYYYMMDD_HHMMSS" ending, after the prefix, as "%Y-%m-%d %H:%M:%S".
std::optional<std::string> stamp_time(std::string_view stem)
{
    constexpr std::size_t STAMP = 16;
    if (stem.size() < NAME_PREFIX.size() + STAMP || stem[stem.size() - STAMP] != '_')
        return std::nullopt;
    auto stamp = stem.substr(stem.size() - STAMP + 1);
    if (stamp[8] != '_' || !all_digits(stamp.substr(0, 8)) || !all_digits(stamp.substr(9)))
        return std::nullopt;
    return text::format("{}-{}-{} {}:{}:{}", stamp.substr(0, 4), stamp.substr(4, 2), stamp.substr(6, 2),
        stamp.substr(9, 2), stamp.substr(11, 2), stamp.substr(13, 2));
}

NameRank rank_of_name(std::string_view filename)
{
    if (!filename.ends_with(".db"))
        return {};
    std::string_view stem = filename.substr(0, filename.size() - 3);
    // A number counts only after a time, so that a label of its own ending in "-2024" is not taken for one.
    if (auto dash = stem.rfind('-'); dash != std::string_view::npos && all_digits(stem.substr(dash + 1))) {
        auto digits = stem.substr(dash + 1);
        std::uint64_t sequence = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), sequence);
        auto time = stamp_time(stem.substr(0, dash));
        if (error == std::errc() && end == digits.data() + digits.size() && time)
            return { .sequence = sequence, .time = std::move(time) };
    }
    return { .sequence = 0, .time = stamp_time(stem) };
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

// A snapshot the person asked for on the restore points panel is theirs to delete, never the pruning's.
bool is_made_by_person(const BackupInfo& backup)
{
    return backup.filename.starts_with(MANUAL_PREFIX);
}

// The order of making: the sequence number where the name has one (a clock set wrong cannot invert it), then
// the time the name gives, else the file's last-write time.
bool newer(const BackupInfo& a, const BackupInfo& b)
{
    auto rank_a = rank_of_name(a.filename);
    auto rank_b = rank_of_name(b.filename);
    if (rank_a.sequence != rank_b.sequence)
        return rank_a.sequence > rank_b.sequence;
    return rank_a.time.value_or(a.created_at) > rank_b.time.value_or(b.created_at);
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
    std::string filename = text::path_text(path.filename());
    if (filename.size() < NAME_PREFIX.size() || !filename.starts_with(NAME_PREFIX))
        return std::nullopt;
    // One look at the entry gives its type, its size and its time. Only a regular file can be restored: a pipe
    // under a snapshot's name would hang the restore that opens it.
    struct stat details { };
    if (stat(path.c_str(), &details) != 0 || !S_ISREG(details.st_mode))
        return std::nullopt;
    return ListedSnapshot { .info = { .filename = std::move(filename),
                                .path = text::path_text(path),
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

namespace {

// The number after the highest one in the folder's names.
std::uint64_t next_sequence(const std::filesystem::path& folder)
{
    std::uint64_t highest = 0;
    for (const auto& snapshot : list_snapshots(folder).value_or(std::vector<ListedSnapshot> {}))
        highest = std::max(highest, rank_of_name(snapshot.info.filename).sequence);
    return highest + 1;
}

// Writes the snapshot's content into its partial file, which exists and is empty.
using SnapshotContent = std::function<Result<void>(files::DurableFile& partial)>;

Result<std::filesystem::path> write_snapshot(const std::filesystem::path& folder, std::string_view label,
    const std::string& stamp, const SnapshotContent& content)
{
    if (!is_safe_label(label))
        return std::unexpected(AppError::validation("Invalid backup label"));

    // The folder is private to the user, and so is the snapshot, which the durable file makes 0600.
    if (auto created = files::create_private_folders(folder); !created)
        return std::unexpected(AppError::database(
            GENERIC_ERROR, text::format("Failed to create backup directory: {}", created.error().message())));

    std::string base = text::format("corvanest_{}_{}", label, stamp);
    sweep_abandoned_partials(folder);
    auto partial = files::DurableFile::create(folder, "." + base + ".db" + std::string(PARTIAL_MARK), "");
    if (!partial)
        return std::unexpected(AppError::database(
            GENERIC_ERROR, text::format("Failed to create the backup file: {}", partial.error().message())));
    TRY(content(*partial));
    if (auto flushed = partial->flush(); !flushed)
        return std::unexpected(AppError::database(
            GENERIC_ERROR, text::format("Failed to finish the backup file: {}", flushed.error().message())));
    // Another writer may take the same number at the same moment; the name is claimed without replacing.
    auto sequence = next_sequence(folder);
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt, ++sequence) {
        auto target = folder / text::format("{}-{}.db", base, sequence);
        if (has_metadata(target))
            continue;
        auto moved = partial->move_onto(target, files::Replace::Never);
        if (moved)
            return target;
        if (has_metadata(target))
            continue;
        return std::unexpected(AppError::database(
            GENERIC_ERROR, text::format("Failed to finish the backup file: {}", moved.error().message())));
    }
    return std::unexpected(AppError::database(GENERIC_ERROR, "Failed to finish the backup file: no free name"));
}

// The content as VACUUM INTO writes it from the connection; `reading` as `db::vacuum_into` calls it.
SnapshotContent vacuumed(db::Connection& connection, std::function<void()> reading)
{
    return [&connection, reading = std::move(reading)](
               files::DurableFile& partial) { return db::vacuum_into(connection, partial.path(), reading); };
}

}

Result<std::filesystem::path> create_backup(
    db::Connection& connection, const std::filesystem::path& folder, std::string_view label)
{
    return write_snapshot(folder, label, file_stamp(), vacuumed(connection, [] {}));
}

Result<std::filesystem::path> create_backup_under_write_lock(
    const std::filesystem::path& database, const std::filesystem::path& folder, std::string_view label)
{
    return write_snapshot(folder, label, file_stamp(), [&](files::DurableFile& partial) -> Result<void> {
        if (TRY(write_folded_copy(database, partial)))
            return {};
        auto reader = TRY(open_read_only(database));
        return db::vacuum_into(reader, partial.path(), [] {});
    });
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

bool holds_more_than_seed(const std::filesystem::path& snapshot)
{
    // A snapshot under a link or of another kind is no restore point (see `listed_snapshot`).
    struct stat details { };
    if (lstat(snapshot.c_str(), &details) != 0 || !S_ISREG(details.st_mode))
        return false;
    auto connection = open_read_only(snapshot);
    return connection && holds_more_than_seed(*connection);
}

bool holds_more_than_seed(db::Connection& database)
{
    // The seed writes one profile, categories and settings, and no audit row; nearly every change a person makes
    // writes one, and the rest of what a household holds is named outright. Each is one look at an index.
    auto more = db::query_value<std::int64_t>(database, R"(
        SELECT EXISTS (SELECT 1 FROM audit_log) OR EXISTS (SELECT 1 FROM transactions)
            OR EXISTS (SELECT 1 FROM accounts) OR EXISTS (SELECT 1 FROM persons LIMIT 1 OFFSET 1))");
    return more && *more != 0;
}

std::optional<HouseholdSnapshot> newest_household_snapshot(const std::filesystem::path& folder)
{
    for (auto& snapshot : list_snapshots(folder).value_or(std::vector<ListedSnapshot> {}))
        if (holds_more_than_seed(snapshot.location))
            return HouseholdSnapshot { .info = std::move(snapshot.info), .location = std::move(snapshot.location) };
    return std::nullopt;
}

Result<std::uint32_t> prune_backups(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& keep)
{
    auto listed = TRY(list_snapshots(folder));
    std::uint32_t removed = 0;
    std::size_t ordinary = 0;
    std::size_t pre_migration = 0;
    // The newest snapshot that holds more than the seed stays whatever its rank, so that a run of starts on an
    // emptied database never prunes the household away. It is looked for once, when a snapshot is first to go.
    std::optional<std::optional<std::filesystem::path>> household;
    for (const auto& snapshot : listed) {
        if (is_made_by_person(snapshot.info))
            continue;
        bool kept
            = is_pre_migration(snapshot.info) ? ++pre_migration <= PRE_MIGRATION_KEPT : ++ordinary <= ORDINARY_KEPT;
        if (kept || (keep && snapshot.location == *keep))
            continue;
        if (!household) {
            auto found = std::ranges::find_if(
                listed, [](const ListedSnapshot& each) { return holds_more_than_seed(each.location); });
            household = found == listed.end() ? std::nullopt : std::optional(found->location);
        }
        if (*household && snapshot.location == **household)
            continue;
        // Removed by its real path: the text form may have lost bytes that are not UTF-8.
        std::error_code error;
        if (std::filesystem::remove(snapshot.location, error) && !error)
            ++removed;
    }
    return removed;
}

namespace {

// The background snapshots of the process: how many run and how many callers wait for them to end.
struct Activity {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    std::size_t waiting = 0;
};

Activity& activity()
{
    static Activity shared;
    return shared;
}

}

struct BackgroundSnapshot::Job {
    std::filesystem::path database;
    std::filesystem::path folder;
    std::string label;
    std::string stamp;
    Finished finished;
    std::mutex mutex;
    std::condition_variable reading_changed;
    bool reading = false;
    std::thread worker;

    void mark_reading()
    {
        std::lock_guard guard(mutex);
        reading = true;
        reading_changed.notify_all();
    }

    void run()
    {
        Result<std::filesystem::path> result = std::unexpected(AppError::database(GENERIC_ERROR, "not started"));
        auto connection = open_read_only(database);
        if (!connection) {
            result = std::unexpected(AppError::database(GENERIC_ERROR, std::string(connection.error().message())));
        } else {
            result = write_snapshot(folder, label, stamp, vacuumed(*connection, [this] { mark_reading(); }));
        }
        // A snapshot that failed before its copy began still lets the starter go on.
        mark_reading();
        finished(result);
        auto& shared = activity();
        std::lock_guard guard(shared.mutex);
        --shared.running;
        shared.changed.notify_all();
    }
};

BackgroundSnapshot::BackgroundSnapshot(std::unique_ptr<Job> job)
    : m_job(std::move(job))
{
}

std::unique_ptr<BackgroundSnapshot> BackgroundSnapshot::start(
    std::filesystem::path database, std::filesystem::path folder, std::string label, Finished finished)
{
    auto job = std::make_unique<Job>();
    job->database = std::move(database);
    job->folder = std::move(folder);
    job->label = std::move(label);
    // The name tells when the snapshot was asked for, which is the moment whose data it holds.
    job->stamp = file_stamp();
    job->finished = std::move(finished);
    {
        auto& shared = activity();
        std::lock_guard guard(shared.mutex);
        ++shared.running;
    }
    Job* running = job.get();
    job->worker = std::thread([running] { running->run(); });
    std::unique_lock guard(job->mutex);
    job->reading_changed.wait(guard, [&] { return job->reading; });
    guard.unlock();
    return std::unique_ptr<BackgroundSnapshot>(new BackgroundSnapshot(std::move(job)));
}

BackgroundSnapshot::~BackgroundSnapshot()
{
    wait();
}

void BackgroundSnapshot::wait()
{
    if (m_job && m_job->worker.joinable())
        m_job->worker.join();
}

void wait_for_background_snapshots()
{
    auto& shared = activity();
    std::unique_lock guard(shared.mutex);
    ++shared.waiting;
    shared.changed.notify_all();
    shared.changed.wait(guard, [&] { return shared.running == 0; });
    --shared.waiting;
    shared.changed.notify_all();
}

std::size_t background_snapshot_waiters()
{
    auto& shared = activity();
    std::lock_guard guard(shared.mutex);
    return shared.waiting;
}

}
