#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/snapshots.hpp"
#include "backup/vault.hpp"
#include "commands/app_handle.hpp"
#include "db/db_state.hpp"

// The backup commands: snapshots, restores and the vault, and the folder picker the vault panel uses.
namespace commands {

// The backups folder inside the application data folder; does not touch the disk.
[[nodiscard]] Result<std::filesystem::path> backups_dir(AppHandle& app);

[[nodiscard]] Result<backup::BackupInfo> create_backup(DbState& db, AppHandle& app, std::optional<std::string> label);
[[nodiscard]] Result<std::vector<backup::BackupInfo>> list_backups(AppHandle& app);
// Restarts the application on success, so the page never receives an answer then.
[[nodiscard]] Result<void> restore_backup(DbState& db, AppHandle& app, std::string backup_path);
[[nodiscard]] Result<backup::VaultBackupResult> backup_vault_to_folder(
    DbState& db, AppHandle& app, std::string destination);
// Restarts the application on success, so the page never receives an answer then.
[[nodiscard]] Result<void> restore_vault_from_folder(DbState& db, AppHandle& app, std::string source);
// The chosen folder, or none when the picker was cancelled.
[[nodiscard]] Result<std::optional<std::string>> pick_folder(AppHandle& app);

}
