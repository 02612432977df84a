#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "backup/restore.hpp"
#include "core/json_writer.hpp"
#include "db/connection.hpp"

// The vault: a copy of the database and the stored documents in "Tarnovelle Backup" inside a folder the user
// chose. A refresh swaps in a verified database copy and adds the documents the vault lacks; nothing in the vault
// is ever overwritten or removed except its own temporary files.
namespace backup {

inline constexpr std::string_view VAULT_FOLDER = "Tarnovelle Backup";
// The vault folder's name in earlier releases; a refresh moves it to the current name.
inline constexpr std::string_view LEGACY_VAULT_FOLDER = "Pelorquine Backup";
inline constexpr std::string_view DATABASE_FILE = "corvanest.db";

struct VaultBackupResult {
    // The vault folder (the chosen folder joined with VAULT_FOLDER), bytes that are not UTF-8 replaced.
    std::string destination;
    std::uint32_t documents_copied = 0;
    std::uint32_t documents_skipped = 0;
    // True when the legacy folder exists next to the vault folder and was therefore left alone.
    bool legacy_folder_untouched = false;
};

}

template <> struct record::Description<backup::VaultBackupResult> {
    using R = backup::VaultBackupResult;
    static constexpr std::string_view name = "VaultBackupResult";
    static constexpr auto fields = std::make_tuple(required("destination", &R::destination),
        required("documents_copied", &R::documents_copied), required("documents_skipped", &R::documents_skipped),
        required("legacy_folder_untouched", &R::legacy_folder_untouched));
};

namespace backup {

// Refreshes the vault inside `destination` from the live connection and the live documents folder.
[[nodiscard]] Result<VaultBackupResult> backup_vault_to_folder(
    db::Connection& live, const std::filesystem::path& destination, const std::filesystem::path& documents);

// A refresh copies the database only when it has changed since the copy in the vault was made by this process,
// or when that copy is no longer the file that was put there. The refresh's own record (when it ran, where to)
// would count as a change: written under the same lock right after the refresh, this says that the copy made or
// kept by it stays current.
void vault_copy_stays_current(db::Connection& live);

// The vault root in a chosen folder (the folder itself, or its vault or legacy vault folder, whichever first holds
// the database copy), with that copy verified as a restore candidate.
[[nodiscard]] Result<std::filesystem::path> locate_vault_backup(const std::filesystem::path& chosen);

// A located vault with its database copy verified and held open as it was checked (see VerifiedBackup).
struct LocatedVault {
    std::filesystem::path root;
    VerifiedBackup candidate;
};

// As `locate_vault_backup`, keeping the verified copy open for `restore_vault`, so that it is checked only once.
[[nodiscard]] Result<LocatedVault> open_vault_backup(const std::filesystem::path& chosen);

// Copies the vault's documents that the live folder lacks, then replaces the live database with the vault's copy.
// Answers the number of documents restored.
[[nodiscard]] Result<std::uint32_t> restore_vault(
    db::Connection& live, const std::filesystem::path& root, const std::filesystem::path& documents);

// As above, with the vault already verified; the safety copy runs as `restore_verified` says.
[[nodiscard]] Result<std::uint32_t> restore_vault(
    db::Connection& live, LocatedVault vault, const std::filesystem::path& documents, const SafetyCopy& safety_copy);

}
