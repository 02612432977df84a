#include "backup/restore.hpp"

#include <sys/stat.h>

#include "backup/file_ops.hpp"
#include "core/format.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "db/schema_shape.hpp"
#include "db/snapshot_io.hpp"

namespace backup {

namespace {

Result<void> refuse(std::string message)
{
    return std::unexpected(AppError::validation(std::move(message)));
}

constexpr std::string_view NOT_OURS_TEXT = "Selected file is not a valid Tarnovelle backup";

// Opening a FIFO or a device would wait for a writer, or read for ever: only a regular file is a candidate.
bool is_plain_file(const std::filesystem::path& path)
{
    struct stat details { };
    return stat(path.c_str(), &details) == 0 && S_ISREG(details.st_mode);
}

// The full check, not the quick one: a file whose indexes disagree with their tables passes the quick check, and
// once it is the live database every later full check of it fails.
Result<void> check_integrity(db::Connection& candidate)
{
    auto first_row
        = db::query_optional(candidate, "PRAGMA integrity_check", [](db::Row& row) { return row.get<std::string>(0); });
    if (!first_row || !*first_row)
        return refuse("Backup failed the integrity check");
    if (**first_row != "ok")
        return refuse(text::format("Backup failed the integrity check: {}", **first_row));
    return {};
}

Result<std::int64_t> check_schema_version(db::Connection& candidate)
{
    auto version = db::query_value<std::int64_t>(candidate, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
    if (!version)
        return std::unexpected(AppError::validation(std::string(NOT_OURS_TEXT)));
    if (*version < 1)
        return std::unexpected(AppError::validation("Backup has an invalid schema version"));
    if (*version > db::LATEST_SCHEMA_VERSION)
        return std::unexpected(AppError::validation(
            "This backup was made by a newer version of the app. Update the app first, then restore."));
    return *version;
}

// A private database of the library's that lives in memory and spills to a temporary file, gone when closed.
Result<db::Connection> open_scratch()
{
    auto scratch = db::Connection::open("", db::OpenMode::ReadWriteCreate);
    if (!scratch)
        return std::unexpected(AppError::database(scratch.error()));
    // Foreign keys on as on every connection of the program; the copied schema's texts are not trusted either.
    if (auto enforced = scratch->execute_batch("PRAGMA foreign_keys=ON; PRAGMA trusted_schema=OFF;"); !enforced)
        return std::unexpected(AppError::database(std::string(enforced.error().message())));
    return std::move(*scratch);
}

// The candidate must hold exactly what the migrations create up to the version it states: every table with its
// columns, keys and indexes, and nothing else (no trigger, view or table of another program). A database that
// only claims to be ours would pass the version check, replace the live data and stop every later start.
Result<void> check_schema_shape(db::Connection& candidate, std::int64_t version)
{
    auto reference = TRY(open_scratch());
    if (auto built = db::migrate_to(reference, version); !built)
        return std::unexpected(AppError::database(built.error()));
    auto expected = TRY(db::read_schema_shape(reference));
    auto found = db::read_schema_shape(candidate);
    if (!found || *found != expected)
        return refuse(std::string(NOT_OURS_TEXT));
    return {};
}

// What the next start will do to the restored file, done first to a copy: migrating it to this program's
// version must succeed. A file already at that version has nothing to migrate.
Result<void> check_migrates(db::Connection& candidate, std::int64_t version)
{
    if (version >= db::LATEST_SCHEMA_VERSION)
        return {};
    auto scratch = TRY(open_scratch());
    TRY(db::copy_database(candidate, scratch));
    if (!db::migrate(scratch))
        return refuse(std::string(NOT_OURS_TEXT));
    return {};
}

Result<void> check_references(db::Connection& candidate)
{
    auto statement = db::Statement::prepare(candidate, "PRAGMA foreign_key_check");
    if (!statement)
        return refuse("Backup failed the consistency check");
    std::size_t broken = 0;
    for (;;) {
        auto row = statement->step();
        if (!row) {
            // A check that cannot finish proves nothing: it counts as a finding.
            ++broken;
            break;
        }
        if (!*row)
            break;
        ++broken;
    }
    if (broken > 0)
        return refuse("Backup contains inconsistent references");
    return {};
}

// The checks run with the connection's own cache. A wide one makes them slower, not faster: the kernel's page
// cache holds the file already, and every page of a fresh wide cache is memory the kernel must hand out first.
Result<void> check_candidate(db::Connection& candidate)
{
    TRY(check_integrity(candidate));
    auto version = TRY(check_schema_version(candidate));
    TRY(check_schema_shape(candidate, version));
    TRY(check_references(candidate));
    return check_migrates(candidate, version);
}

}

Result<db::Connection> open_read_only(const std::filesystem::path& path)
{
    // An absolute path starts with "/", so the library never reads it as a "file:" address with options.
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error)
        return std::unexpected(AppError::database(error.message()));
    auto connection = db::Connection::open(absolute, db::OpenMode::ReadOnlyUntrusted);
    if (!connection)
        return std::unexpected(AppError::database(connection.error()));
    return std::move(*connection);
}

Result<VerifiedBackup> VerifiedBackup::open(const std::filesystem::path& path)
{
    if (!is_plain_file(path))
        return std::unexpected(AppError::validation("Selected file is not a readable database"));
    auto candidate = open_read_only(path);
    if (!candidate)
        return std::unexpected(AppError::validation("Selected file is not a readable database"));
    // One read transaction, begun by the first check's first read, from there to the copy: every check sees the same
    // state of the file, and the copy takes exactly what was checked, whatever is written to the file meanwhile.
    if (!candidate->execute_batch("BEGIN"))
        return std::unexpected(AppError::validation("Selected file is not a readable database"));
    TRY(check_candidate(*candidate));
    return VerifiedBackup(std::move(*candidate));
}

Result<void> verify_backup_file(const std::filesystem::path& path)
{
    TRY(VerifiedBackup::open(path));
    return {};
}

Result<void> restore_verified(db::Connection& live, VerifiedBackup candidate, const SafetyCopy& safety_copy)
{
    {
        // The candidate ends with the copy: its read transaction would keep the checkpoint below waiting when the
        // candidate is the live file itself.
        VerifiedBackup source = std::move(candidate);
        if (safety_copy)
            TRY(db::copy_database_locked(source.connection(), live, safety_copy));
        else
            TRY(db::copy_database(source.connection(), live));
    }
    // Folding the log in is tidiness, not safety: the copy is committed either way.
    (void)live.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
    return {};
}

Result<void> restore_from_file(db::Connection& live, const std::filesystem::path& path)
{
    return restore_verified(live, TRY(VerifiedBackup::open(path)));
}

Result<void> restore_backup(db::Connection& live, const std::filesystem::path& path)
{
    if (!has_metadata(path))
        return std::unexpected(AppError::not_found(text::format("Backup file not found: {}", path_text(path))));
    return restore_from_file(live, path);
}

}
