#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backup/snapshots.hpp"
#include "db/db_state.hpp"
#include "drop_guard/dropped_paths.hpp"
#include "lib/folder_lock.hpp"

// The application's start-up, below the shell: the data folder, the safety snapshots around opening the database,
// the scheduled vault refresh, and the managed state that every command receives. The desktop window and the test
// host both start through here.
namespace startup {

// A step that stops start-up: its summary ("The database could not be opened", ...), the failed operation's
// error text, and the data folder once it is known. The caller reports it and ends the process.
struct Failure {
    // How the caller tells it: the start-up failure report; only that the folder is in use by another instance of
    // the program; or nothing, because the person chose not to start.
    enum class Kind { Failed, AlreadyRunning, Declined };

    std::string summary;
    std::string error;
    std::optional<std::filesystem::path> data_dir;
    Kind kind = Kind::Failed;
};

// A start that finds the database missing or an empty file while the backups folder holds a snapshot with more than
// the seed in it: the household was lost from the file (a failed copy, a sync tool, a full disk), not never made.
struct RecoveryOffer {
    std::filesystem::path database;
    bool missing = false; // else the file is empty
    backup::BackupInfo snapshot; // the newest snapshot holding a household
    std::filesystem::path snapshot_location;
    std::string language; // the snapshot's own language setting ("nl", "en"), to ask in
};

enum class RecoveryChoice {
    Restore, // the snapshot becomes the database, and start-up goes on with it
    StartEmpty, // start with a new household on purpose; the snapshot stays
    Quit, // end without changing anything; the next start asks again
};

// Asks the person what to do; none where there is no one to ask (the test host), which starts empty and says so
// on standard error. Either way a start that does not restore writes no snapshot of the empty file and prunes
// nothing.
using AskRecovery = std::function<RecoveryChoice(const RecoveryOffer&)>;

// What a start-up tells on standard error when it starts empty on a lost household.
[[nodiscard]] std::string recovery_warning(const RecoveryOffer& offer);

// What start-up hands to the shell: the folder and its lock, the one connection behind its mutex, the empty drop
// guard, and the start's "auto" snapshot, which is still being written while the first commands are answered (none
// on a start that found its household lost and did not restore it). It
// is the last member, so that it is finished (and the folder pruned) before anything else of the state goes; the
// lock is the first, so that it is let go only after everything else.
struct ManagedState {
    folder_lock::FolderLock folder_lock;
    std::filesystem::path data_dir;
    std::unique_ptr<DbState> db;
    std::unique_ptr<DroppedPaths> dropped;
    std::unique_ptr<backup::BackgroundSnapshot> auto_snapshot;
};

// The per-user data folder: $XDG_DATA_HOME/<identifier>, else ~/.local/share/<identifier>.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_app_data_dir();

// The per-user cache folder: $XDG_CACHE_HOME/<identifier>, else ~/.cache/<identifier>.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_app_cache_dir();

// The web engine's cache folder made private to the user before the engine opens it, with everything in it (its
// HSTS store, its salt): an earlier release left them with the umask's modes, readable by every account.
void make_web_cache_private(const std::filesystem::path& cache_dir);

// Runs start-up in the given data folder (none: the per-user one). The folder's lock is taken right after the folder
// exists and before anything in it is touched: a folder another process holds stops start-up with the summary
// folder_lock::ALREADY_RUNNING and the folder as its error text, having written nothing. Nothing but a regular file
// (or a link to one) is opened as the database, and nothing but a regular file as its log, its index or the lock.
// Warnings go to standard error, one line each; only a folder that cannot be had or a database that cannot be opened or
// seeded stops it. The "auto" snapshot holds the database as it is when this returns; it is written, and the folder
// pruned after it, on a thread of its own, whose failure is the same warning line, printed when it happens.
[[nodiscard]] std::expected<ManagedState, Failure> setup_app(
    const std::optional<std::filesystem::path>& data_dir, const AskRecovery& ask = {});

enum class BackupDue { Due, NotDue, CannotTell };

// Whether the daily vault refresh is due, from today's local date ("%Y-%m-%d") and the stored `backup_last_at`:
// due when the stored text begins with another date, not due when it begins with today's, and cannot tell when it
// is shorter than a date or its first ten bytes end inside a character.
[[nodiscard]] BackupDue is_scheduled_backup_due(std::string_view today, std::string_view stored);

}
