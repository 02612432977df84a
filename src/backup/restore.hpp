#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <optional>

#include "db/connection.hpp"

// Replacing the live database with a database file the user chose: a snapshot or a vault's copy. A candidate is
// proven sound first; the live database changes only in the last, atomic step.
namespace backup {

// Opens a candidate file on a connection of its own that can neither create nor change it, and that runs nothing
// the file's schema names (defensive mode, schema not trusted). A failure is a database error with the library's text.
[[nodiscard]] Result<db::Connection> open_read_only(const std::filesystem::path& path);

// Checks that the file is a sound database of this program and no newer than it: a regular file, readable,
// passing the full integrity check, at schema version 1 to the latest, holding exactly the schema the migrations
// create for that version, with no broken foreign-key reference, and migrating to the latest version on a
// scratch copy. Refusals are validation errors. Reads only the candidate; a refused file leaves the app able to
// start because nothing live has changed.
[[nodiscard]] Result<void> verify_backup_file(const std::filesystem::path& path);

// A candidate that passed every check of `verify_backup_file`, still open inside the read transaction that the
// checks ran in, so that a restore copies exactly what was checked even if the file is written or replaced
// meanwhile. It holds the file's shared lock until it ends.
class VerifiedBackup {
public:
    [[nodiscard]] static Result<VerifiedBackup> open(const std::filesystem::path& path);

    // As `open`, but the checks that read every page (the integrity and the references) need not end here: they start
    // at once on connections and threads of their own, beside each other and the other checks, and
    // `restore_verified` waits for them before its copy of the pages commits. They run so only where such a
    // connection can be shown to see what the first sees: a file in rollback-journal mode, where the first holds its
    // shared lock, no commit can come between them, and both read the same file with the same header. Everything else
    // is checked here, as by `open`. A refusal found here is the one `verify_backup_file` gives; one found later too,
    // and the restore then changes nothing. Ending the candidate waits for checks still running.
    [[nodiscard]] static Result<VerifiedBackup> open_for_restore(const std::filesystem::path& path);

    db::Connection& connection() { return m_connection; }

    // Whether checks are left for the restore.
    bool checks_pending() const { return m_checking.has_value(); }

    // Waits for the checks left running on the candidate's further connections and answers what they found; none
    // left, nothing to wait for. It does not use `connection()`, so it may be called beside a copy from it.
    [[nodiscard]] Result<void> finish_checks();

private:
    explicit VerifiedBackup(db::Connection connection, std::optional<std::future<Result<void>>> checking = std::nullopt)
        : m_connection(std::move(connection))
        , m_checking(std::move(checking))
    {
    }

    db::Connection m_connection;
    std::optional<std::future<Result<void>>> m_checking;
};

// The copy of the live database that a restore keeps before it replaces it ("pre_restore"); answers the file it
// wrote. It runs while the restore holds the live database's write lock, on a thread of its own beside the copy of
// the candidate's pages, and must read the live file through a connection of its own. A restore that the candidate's
// last checks refuse removes it again.
using SafetyCopy = std::function<Result<std::filesystem::path>()>;

// Copies a verified candidate page by page over the live database, closes the candidate and folds the write-ahead
// log into the database file. A failure before the copy's last step leaves the live database as it was. With a
// safety copy, the live database's write lock is taken first and held from before the safety copy to the end of
// the copy, so that no write of any connection, here or in another process, can come between the two: every
// write that was committed is in the safety copy or was committed after the restore. The copy commits only once
// the safety copy and the candidate's checks left for later have ended; a failed safety copy or check stops the
// restore with its error, nothing changed (the safety copy of a refused candidate is removed).
[[nodiscard]] Result<void> restore_verified(
    db::Connection& live, VerifiedBackup candidate, const SafetyCopy& safety_copy = {});

// Verifies the candidate, then copies it page by page over the live database and folds the write-ahead log into
// the database file. A failure before the copy's last step leaves the live database as it was.
[[nodiscard]] Result<void> restore_from_file(db::Connection& live, const std::filesystem::path& path);

// As `restore_from_file`, for a path that must exist ("Backup file not found: {}" otherwise).
[[nodiscard]] Result<void> restore_backup(db::Connection& live, const std::filesystem::path& path);

}
