#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/snapshots.hpp"
#include "backup/vault.hpp"
#include "commands/app_handle.hpp"
#include "core/record.hpp"
#include "db/db_state.hpp"

// The backup commands: snapshots, restores and the vault, and the folder picker the vault panel uses.
namespace commands {

struct BackupLabelArgs {
    std::optional<std::string> label;
};

struct BackupPathArgs {
    std::string backup_path;
};

struct VaultDestinationArgs {
    std::string destination;
};

struct VaultSourceArgs {
    std::string source;
};

// The backups folder inside the application data folder; does not touch the disk.
[[nodiscard]] Result<std::filesystem::path> backups_dir(AppHandle& app);

[[nodiscard]] Result<backup::BackupInfo> create_backup(DbState& db, AppHandle& app, BackupLabelArgs args);
[[nodiscard]] Result<std::vector<backup::BackupInfo>> list_backups(AppHandle& app);
// Restarts the application on success, so the page never receives an answer then.
[[nodiscard]] Result<void> restore_backup(DbState& db, AppHandle& app, BackupPathArgs args);
[[nodiscard]] Result<backup::VaultBackupResult> backup_vault_to_folder(
    DbState& db, AppHandle& app, VaultDestinationArgs args);
// Restarts the application on success, so the page never receives an answer then.
[[nodiscard]] Result<void> restore_vault_from_folder(DbState& db, AppHandle& app, VaultSourceArgs args);
// The chosen folder, or none when the picker was cancelled.
[[nodiscard]] Result<std::optional<std::string>> pick_folder(AppHandle& app);

}

template <> struct record::Description<commands::BackupLabelArgs> {
    using R = commands::BackupLabelArgs;
    static constexpr std::string_view name = "BackupLabelArgs";
    static constexpr auto fields = std::make_tuple(optional("label", &R::label));
};

template <> struct record::Description<commands::BackupPathArgs> {
    using R = commands::BackupPathArgs;
    static constexpr std::string_view name = "BackupPathArgs";
    static constexpr auto fields = std::make_tuple(required("backupPath", &R::backup_path));
};

template <> struct record::Description<commands::VaultDestinationArgs> {
    using R = commands::VaultDestinationArgs;
    static constexpr std::string_view name = "VaultDestinationArgs";
    static constexpr auto fields = std::make_tuple(required("destination", &R::destination));
};

template <> struct record::Description<commands::VaultSourceArgs> {
    using R = commands::VaultSourceArgs;
    static constexpr std::string_view name = "VaultSourceArgs";
    static constexpr auto fields = std::make_tuple(required("source", &R::source));
};
