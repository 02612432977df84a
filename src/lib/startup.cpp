#include "lib/startup.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include "backup/document_files.hpp"
#include "backup/file_ops.hpp"
#include "backup/restore.hpp"
#include "backup/snapshots.hpp"
#include "backup/vault.hpp"
#include "core/format.hpp"
#include "core/local_clock.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "files/file_access.hpp"
#include "lib/failure_report.hpp"
#include "repositories/settings_repo.hpp"
#include "services/document_service.hpp"

namespace startup {

namespace {

constexpr const char* APP_IDENTIFIER = "com.brauk.pelorquine";
constexpr std::size_t DATE_LENGTH = 10;

// One line on standard error, written at once so that lines of concurrent writers do not interleave.
void warn(std::string_view pattern, const std::string& value)
{
    std::string line = text::format(pattern, value) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// An earlier release made the data folder and everything in it with the umask's modes, readable by every account.
// The folder is made private on every start; what lies in it is made private once, on the first start after such a
// release (the folder still shared), before the database library opens the database and its log and index, which
// it gives the database file's own mode.
void make_older_install_private(const std::filesystem::path& data_dir, bool older_install)
{
    files::make_private(data_dir);
    if (older_install)
        files::make_private_tree(data_dir);
}

std::string move_it_aside(const std::filesystem::path& path, std::string_view what)
{
    return text::format("{} is {}. Move it out of the data folder, then start Tarnovelle again.",
        failure_report::display_path(path), what);
}

// The database may be a link to a file elsewhere (as it always could), but nothing else: opening a named pipe
// waits for a writer for ever, and a folder, a device or a link to nothing is no database. Its log and index are
// the library's own files beside it and are never links.
std::optional<Failure> refuse_what_is_no_file(
    const std::filesystem::path& database, const std::filesystem::path& data_dir)
{
    auto refused = [&](const std::filesystem::path& path, const std::string& kind) {
        return Failure { "The database could not be opened", move_it_aside(path, kind + ", not a file"), data_dir };
    };
    if (auto kind = files::kind_other_than_file(database, files::Links::Follow))
        return refused(database, *kind);
    std::error_code unresolved;
    auto resolved = std::filesystem::canonical(database, unresolved);
    if (unresolved)
        resolved = database;
    for (const char* suffix : { "-wal", "-shm", "-journal" }) {
        auto companion = resolved;
        companion += suffix;
        if (auto kind = files::kind_other_than_file(companion, files::Links::Refuse))
            return refused(companion, *kind);
    }
    return std::nullopt;
}

// A database that holds tables but no schema version was made by another program: migrating it would write this
// program's tables into that program's file.
bool is_another_programs_database(db::Connection& peek)
{
    auto tables = db::query_value<std::int64_t>(peek, "SELECT count(*) FROM sqlite_schema");
    auto ours = db::query_value<std::int64_t>(
        peek, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'schema_version'");
    return tables && ours && *tables > 0 && *ours == 0;
}

// Before a migration changes an existing file, a copy of it as it is. The peeking connection is read-only and is
// closed before the main connection opens. Another program's database stops start-up here, untouched.
std::optional<Failure> snapshot_before_migrating(
    const std::filesystem::path& database, const std::filesystem::path& backups, const std::filesystem::path& data_dir)
{
    if (!backup::has_metadata(database))
        return std::nullopt;
    auto peek = backup::open_read_only(database);
    if (!peek) {
        warn("Warning: could not peek DB schema version before migrating: {}",
            text::format("Failed to open database (peek): {}", peek.error().message()));
        return std::nullopt;
    }
    auto version = db::read_schema_version(*peek);
    if (version && *version >= db::LATEST_SCHEMA_VERSION)
        return std::nullopt;
    if (is_another_programs_database(*peek))
        return Failure { "The database could not be opened",
            move_it_aside(database, "a database of another program, not one of Tarnovelle's"), data_dir };
    if (auto snapshot = backup::create_backup(*peek, backups, "pre-migration"); !snapshot)
        warn("Warning: pre-migration backup failed: {}", snapshot.error().debug_text());
    return std::nullopt;
}

// The language the household chose, as its snapshot keeps it.
std::string language_of(const std::filesystem::path& snapshot)
{
    auto connection = backup::open_read_only(snapshot);
    if (!connection)
        return {};
    auto language = db::query_value<std::string>(*connection, "SELECT value FROM settings WHERE key = 'language'");
    return language ? *language : std::string();
}

// A database that is missing or an empty file, while a snapshot holds a household: what is offered back.
std::optional<RecoveryOffer> lost_household(const std::filesystem::path& database, const std::filesystem::path& backups)
{
    struct stat details { };
    bool missing = ::stat(database.c_str(), &details) != 0 && errno == ENOENT;
    if (!missing && !(S_ISREG(details.st_mode) && details.st_size == 0))
        return std::nullopt;
    auto household = backup::newest_household_snapshot(backups);
    if (!household)
        return std::nullopt;
    auto language = language_of(household->location);
    return RecoveryOffer { .database = database,
        .missing = missing,
        .snapshot = std::move(household->info),
        .snapshot_location = std::move(household->location),
        .language = std::move(language) };
}

// The chosen snapshot becomes the database file, which is missing or empty: it is checked as any restore's
// candidate is, and copied in through a plain connection, without the migrations, so that a refusal leaves the file
// as it was. Start-up then goes on as for any database it finds.
Result<void> restore_lost_household(const RecoveryOffer& offer)
{
    auto candidate = TRY(backup::VerifiedBackup::open(offer.snapshot_location));
    auto live = db::Connection::open(offer.database, db::OpenMode::ReadWriteCreate);
    if (!live)
        return std::unexpected(AppError::database(live.error()));
    return backup::restore_verified(*live, std::move(candidate));
}

// The copy of a large database takes longer than everything else of start-up, so it is made beside the first
// commands rather than before them; what it copies is fixed before start-up returns. After the prune, a document
// file that neither the live database nor any kept snapshot names any more goes, as after a snapshot the person
// makes; while any snapshot cannot be read, every file stays. The live names are read under the connection's lock,
// so that a document being added, whose file is written before its row, is never taken for an unnamed one.
std::unique_ptr<backup::BackgroundSnapshot> snapshot_after_opening(const std::filesystem::path& database,
    const std::filesystem::path& backups, const std::filesystem::path& documents, DbState& db)
{
    return backup::BackgroundSnapshot::start(
        database, backups, "auto", [backups, documents, &db](const auto& snapshot) {
            if (!snapshot)
                warn("Warning: automatic backup failed on startup: {}", snapshot.error().debug_text());
            (void)backup::prune_backups(backups, snapshot ? std::optional(*snapshot) : std::nullopt);
            auto kept = backup::document_files_in_snapshots(backups);
            if (!kept)
                return;
            auto lock = db.lock();
            if (!lock)
                return;
            document_service::remove_unnamed_files(lock->connection(), documents, *kept);
        });
}

// A setting that reads as absent when it cannot be read: every setting here only ever enables something.
std::optional<std::string> setting(db::Connection& connection, std::string_view key)
{
    auto value = settings_repo::get(connection, key);
    if (!value)
        return std::nullopt;
    return *value;
}

void refresh_vault_when_due(db::Connection& connection, const std::filesystem::path& data_dir)
{
    if (setting(connection, "backup_auto") != "true")
        return;
    auto destination = setting(connection, "backup_destination");
    if (!destination)
        return;
    // An unreadable `backup_last_at` makes the refresh due, like an absent one.
    auto last_at = settings_repo::get(connection, "backup_last_at");
    if (last_at && *last_at && is_scheduled_backup_due(local_clock::today_text(), **last_at) == BackupDue::NotDue)
        return;

    auto refreshed = backup::backup_vault_to_folder(connection, *destination, data_dir / "documents");
    if (!refreshed) {
        warn("Warning: scheduled vault backup failed: {}", refreshed.error().debug_text());
        return;
    }
    if (settings_repo::set(connection, "backup_last_at", local_clock::now_text()))
        backup::vault_copy_stays_current(connection);
}

bool disk_is_full(const std::filesystem::path& folder)
{
    struct statvfs disk { };
    return ::statvfs(folder.c_str(), &disk) == 0 && disk.f_bavail == 0;
}

Failure disk_full(const std::filesystem::path& folder, std::optional<std::filesystem::path> data_dir)
{
    return Failure { "The disk holding the data folder is full",
        text::format("No space is left on the disk that holds {}. Make room on it, then start Tarnovelle again.",
            failure_report::display_path(folder)),
        std::move(data_dir) };
}

// A database that cannot be opened or seeded on a disk with no room left fails with the library's "disk I/O
// error", which tells the user nothing they can act on: the failure says that the disk is full instead.
Failure unless_disk_full(Failure failure, const std::filesystem::path& folder)
{
    if (!disk_is_full(folder))
        return failure;
    return disk_full(folder, failure.data_dir);
}

}

namespace {

// The application's folder under the base directory that `variable` names, else under `fallback` in the home.
std::expected<std::filesystem::path, std::string> per_user_folder(
    const char* variable, const std::filesystem::path& fallback)
{
    if (const char* base = std::getenv(variable); base && *base)
        return std::filesystem::path(base) / APP_IDENTIFIER;
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return std::unexpected(text::format("neither {} nor HOME is set", variable));
    return std::filesystem::path(home) / fallback / APP_IDENTIFIER;
}

}

std::expected<std::filesystem::path, std::string> resolve_app_data_dir()
{
    return per_user_folder("XDG_DATA_HOME", std::filesystem::path(".local") / "share");
}

std::expected<std::filesystem::path, std::string> resolve_app_cache_dir()
{
    return per_user_folder("XDG_CACHE_HOME", ".cache");
}

void make_web_cache_private(const std::filesystem::path& cache_dir)
{
    if (!files::create_private_folders(cache_dir))
        return;
    files::make_private_tree(cache_dir);
}

BackupDue is_scheduled_backup_due(std::string_view today, std::string_view stored)
{
    // A byte of the form 10xxxxxx continues a character that began before it.
    if (stored.size() < DATE_LENGTH
        || (stored.size() > DATE_LENGTH && (static_cast<unsigned char>(stored[DATE_LENGTH]) & 0xc0) == 0x80))
        return BackupDue::CannotTell;
    return stored.substr(0, DATE_LENGTH) == today ? BackupDue::NotDue : BackupDue::Due;
}

std::string recovery_warning(const RecoveryOffer& offer)
{
    return text::format("Warning: the database {} {}, but the restore point {} of {} holds a household. Tarnovelle "
                        "starts with an empty household, makes no automatic snapshot and removes no restore point; "
                        "restore {} to bring the household back.",
        failure_report::display_path(offer.database), offer.missing ? "was not found" : "is empty",
        offer.snapshot.filename, offer.snapshot.created_at, offer.snapshot.filename);
}

std::expected<ManagedState, Failure> setup_app(
    const std::optional<std::filesystem::path>& data_dir_override, const AskRecovery& ask)
{
    std::filesystem::path data_dir;
    if (data_dir_override) {
        data_dir = *data_dir_override;
    } else {
        auto resolved = resolve_app_data_dir();
        if (!resolved)
            return std::unexpected(Failure { "The app data folder could not be resolved", resolved.error(), {} });
        data_dir = *resolved;
    }

    if (auto created = files::create_private_folders(data_dir); !created)
        return std::unexpected(
            Failure { "The app data folder could not be created", std::string(created.error().message()), data_dir });
    // The folder may be reached through a link (a data folder moved to another disk): it is resolved once, so that
    // the checks below look at the folder itself, while nothing inside it is followed as a link.
    std::error_code unresolved;
    auto folder = std::filesystem::canonical(data_dir, unresolved);
    if (unresolved)
        folder = data_dir;
    bool older_install = files::is_shared(folder);
    auto lock = folder_lock::acquire(data_dir);
    if (!lock && lock.error().held_elsewhere)
        return std::unexpected(Failure { .summary = folder_lock::ALREADY_RUNNING,
            .error = failure_report::display_path(data_dir),
            .data_dir = data_dir,
            .kind = Failure::Kind::AlreadyRunning });
    if (!lock)
        return std::unexpected(Failure { "The app data folder could not be locked", lock.error().error, data_dir });
    // A full disk is said before anything is tried: the database library would leave its empty log and index
    // behind, and a snapshot would fail half-way.
    if (disk_is_full(folder))
        return std::unexpected(disk_full(data_dir, data_dir));
    make_older_install_private(folder, older_install);

    auto database = data_dir / backup::DATABASE_FILE;
    auto backups = data_dir / "backups";
    if (auto refused = refuse_what_is_no_file(database, data_dir))
        return std::unexpected(*refused);

    // A household lost from its file is never started over without a word, and the snapshots that hold it are kept:
    // a start that does not restore it writes no snapshot of the empty file and prunes none.
    bool starting_empty = false;
    if (auto offer = lost_household(database, backups)) {
        switch (ask ? ask(*offer) : RecoveryChoice::StartEmpty) {
        case RecoveryChoice::Quit:
            return std::unexpected(Failure { .summary = "Start-up was cancelled",
                .error = {},
                .data_dir = data_dir,
                .kind = Failure::Kind::Declined });
        case RecoveryChoice::StartEmpty:
            if (!ask)
                warn("{}", recovery_warning(*offer));
            starting_empty = true;
            break;
        case RecoveryChoice::Restore:
            if (auto restored = restore_lost_household(*offer); !restored)
                return std::unexpected(Failure {
                    "The restore point could not be restored", std::string(restored.error().message()), data_dir });
            break;
        }
    }
    if (!starting_empty)
        if (auto refused = snapshot_before_migrating(database, backups, data_dir))
            return std::unexpected(*refused);

    auto connection = db::open(database);
    if (!connection)
        return std::unexpected(
            unless_disk_full(Failure { "The database could not be opened", connection.error(), data_dir }, data_dir));
    if (auto seeded = db::seed_defaults(*connection); !seeded)
        return std::unexpected(
            unless_disk_full(Failure { "The database could not be initialized", seeded.error(), data_dir }, data_dir));

    auto state = std::make_unique<DbState>(std::move(*connection));
    auto auto_snapshot
        = starting_empty ? nullptr : snapshot_after_opening(database, backups, data_dir / "documents", *state);
    if (auto held = state->lock(); held)
        refresh_vault_when_due(held->connection(), data_dir);

    return ManagedState { .folder_lock = std::move(*lock),
        .data_dir = data_dir,
        .db = std::move(state),
        .dropped = std::make_unique<DroppedPaths>(),
        .auto_snapshot = std::move(auto_snapshot) };
}

}
