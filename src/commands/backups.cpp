#include "commands/backups.hpp"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include <sys/stat.h>

#include "backup/document_files.hpp"
#include "backup/file_ops.hpp"
#include "backup/restore.hpp"
#include "backup/vault.hpp"
#include "core/format.hpp"
#include "core/local_clock.hpp"
#include "core/utf8_text.hpp"
#include "db/transaction.hpp"
#include "files/file_access.hpp"
#include "repositories/settings_repo.hpp"
#include "services/document_service.hpp"

namespace commands {

namespace {

// Start-up has made sure the folder exists before any command runs; a shell that still cannot name it gets a
// plain refusal rather than a guess at some other folder.
Result<std::filesystem::path> app_data_dir(AppHandle& app)
{
    auto folder = app.app_data_dir();
    if (!folder)
        return std::unexpected(
            AppError::validation(text::format("The app data folder could not be resolved: {}", folder.error())));
    return *folder;
}

Result<std::filesystem::path> documents_dir(AppHandle& app)
{
    return TRY(app_data_dir(app)) / "documents";
}

// The label is part of the snapshot's file name, which the page shows and the user sees in folder listings: a
// control character (C0, DEL or C1) has no place there.
bool holds_control_character(std::string_view label)
{
    for (std::size_t at = 0; at < label.size(); ++at) {
        auto byte = static_cast<unsigned char>(label[at]);
        if (byte < 0x20 || byte == 0x7f)
            return true;
        // U+0080 to U+009F are written 0xC2 0x80 to 0xC2 0x9F.
        if (byte == 0xc2 && at + 1 < label.size()) {
            auto next = static_cast<unsigned char>(label[at + 1]);
            if (next >= 0x80 && next <= 0x9f)
                return true;
        }
    }
    return false;
}

}

Result<std::filesystem::path> backups_dir(AppHandle& app)
{
    return TRY(app_data_dir(app)) / "backups";
}

namespace {

// The "pre_restore" snapshot of a restore, made while the restore holds the live database's write lock, through a
// connection of its own: the live connection is the one holding the lock.
Result<backup::SafetyCopy> pre_restore_copy(AppHandle& app)
{
    auto database = TRY(app_data_dir(app)) / backup::DATABASE_FILE;
    auto folder = TRY(backups_dir(app));
    return backup::SafetyCopy([database = std::move(database), folder = std::move(folder)] {
        return backup::create_backup_under_write_lock(database, folder, "pre_restore");
    });
}

// Where this computer keeps its vault, whether it refreshes it by itself and when it last did: these describe the
// computer, not the household, and a restored file must not bring its own (a crafted one would have the next start
// copy the database and every document into a folder of its maker's choosing). A restore keeps the live values.
constexpr std::array<std::string_view, 3> COMPUTER_SETTINGS = { "backup_destination", "backup_auto", "backup_last_at" };

using ComputerSettings = std::array<std::optional<std::string>, COMPUTER_SETTINGS.size()>;

Result<ComputerSettings> read_computer_settings(db::Connection& live)
{
    ComputerSettings values;
    for (std::size_t at = 0; at < COMPUTER_SETTINGS.size(); ++at)
        values[at] = TRY(settings_repo::get(live, COMPUTER_SETTINGS[at]));
    return values;
}

// Writes the live values back over what the restore brought, in one commit: a setting the live database did not
// have is removed.
void keep_computer_settings(db::Connection& live, const ComputerSettings& values)
{
    auto kept = db::with_transaction(live, [&](db::WriteScope& scope) -> Result<void> {
        for (std::size_t at = 0; at < COMPUTER_SETTINGS.size(); ++at) {
            if (values[at])
                TRY(settings_repo::set(scope.connection(), COMPUTER_SETTINGS[at], *values[at]));
            else
                TRY(settings_repo::remove(scope.connection(), COMPUTER_SETTINGS[at]));
        }
        return {};
    });
    if (!kept)
        std::fprintf(stderr, "Warning: the restored backup settings could not be replaced by this computer's: %s\n",
            kept.error().debug_text().c_str());
}

}

Result<backup::BackupInfo> create_backup(DbState& db, AppHandle& app, BackupLabelArgs args)
{
    if (args.label && holds_control_character(*args.label))
        return std::unexpected(AppError::validation("Invalid backup label"));
    backup::wait_for_background_snapshots();
    auto lock = TRY(db.lock());
    auto folder = TRY(backups_dir(app));
    auto path = TRY(backup::create_backup(lock.connection(), folder, args.label.value_or("manual")));
    (void)backup::prune_backups(folder, path);
    // A content file that only a pruned snapshot still named goes with it; while any snapshot cannot be read,
    // every file stays.
    if (auto kept = backup::document_files_in_snapshots(folder); kept)
        if (auto documents = documents_dir(app); documents)
            document_service::remove_unnamed_files(lock.connection(), *documents, *kept);

    struct stat details { };
    if (stat(path.c_str(), &details) != 0)
        return std::unexpected(AppError::validation(text::format(
            "Cannot read backup metadata: {}", std::error_code(errno, std::generic_category()).message())));
    return backup::BackupInfo { .filename = text::path_text(path.filename()),
        .path = text::path_text(path),
        .size = static_cast<std::uint64_t>(details.st_size),
        .created_at = local_clock::now_text() };
}

Result<std::vector<backup::BackupInfo>> list_backups(AppHandle& app)
{
    return backup::list_backups(TRY(backups_dir(app)));
}

Result<void> restore_backup(DbState& db, AppHandle& app, BackupPathArgs args)
{
    auto path = TRY(files::path_argument(args.backup_path));
    if (!backup::has_metadata(path))
        return std::unexpected(AppError::not_found(text::format("Backup file not found: {}", args.backup_path)));
    // A file that is not ours is refused before the lock is taken; one whose pages fail their checks, which run
    // beside the copy, is refused before the copy commits, its safety copy removed: either way nothing has changed.
    // The candidate stays open on what was checked, so that it is checked once and copied as it was checked.
    auto candidate = TRY(backup::VerifiedBackup::open_for_restore(path));

    backup::wait_for_background_snapshots();
    auto lock = TRY(db.lock());
    auto computer = TRY(read_computer_settings(lock.connection()));
    TRY(backup::restore_verified(lock.connection(), std::move(candidate), TRY(pre_restore_copy(app))));
    keep_computer_settings(lock.connection(), computer);
    // The lock stays held: the restarting application must not serve another command on the replaced data.
    app.restart();
    return {};
}

Result<backup::VaultBackupResult> backup_vault_to_folder(DbState& db, AppHandle& app, VaultDestinationArgs args)
{
    auto destination = TRY(files::path_argument(args.destination));
    auto documents = TRY(documents_dir(app));
    auto lock = TRY(db.lock());
    auto result = TRY(backup::backup_vault_to_folder(lock.connection(), destination, documents));
    // Both in one commit: one durable write instead of two.
    TRY(db::with_transaction(lock.connection(), [&](db::WriteScope& scope) -> Result<void> {
        TRY(settings_repo::set(scope.connection(), "backup_destination", args.destination));
        return settings_repo::set(scope.connection(), "backup_last_at", local_clock::now_text());
    }));
    backup::vault_copy_stays_current(lock.connection());
    return result;
}

Result<void> restore_vault_from_folder(DbState& db, AppHandle& app, VaultSourceArgs args)
{
    auto source = TRY(files::path_argument(args.source));
    auto documents = TRY(documents_dir(app));
    // As for a snapshot, the vault's copy is checked once, before the lock, and copied as it was checked.
    auto vault = TRY(backup::open_vault_backup(source));

    backup::wait_for_background_snapshots();
    auto lock = TRY(db.lock());
    auto computer = TRY(read_computer_settings(lock.connection()));
    TRY(backup::restore_vault(lock.connection(), std::move(vault), documents, TRY(pre_restore_copy(app))));
    keep_computer_settings(lock.connection(), computer);
    app.restart();
    return {};
}

Result<std::optional<std::string>> pick_folder(AppHandle& app)
{
    auto chosen = app.pick_folder();
    if (!chosen)
        return std::nullopt;
    return text::path_text(*chosen);
}

}
