#include "backup/restore.hpp"

#include "backup/file_ops.hpp"
#include "db/format.hpp"
#include "db/migrations.hpp"
#include "db/snapshot_io.hpp"

namespace backup {

namespace {

Result<void> refuse(std::string message)
{
    return std::unexpected(AppError::validation(std::move(message)));
}

Result<void> check_integrity(db::Connection& candidate)
{
    auto first_row
        = db::query_optional(candidate, "PRAGMA quick_check", [](db::Row& row) { return row.get<std::string>(0); });
    if (!first_row || !*first_row)
        return refuse("Backup failed the integrity check");
    if (**first_row != "ok")
        return refuse(text::format("Backup failed the integrity check: {}", **first_row));
    return {};
}

Result<void> check_schema_version(db::Connection& candidate)
{
    auto version = db::query_value<std::int64_t>(candidate, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
    if (!version)
        return refuse("Selected file is not a valid Tarnovelle backup");
    if (*version < 1)
        return refuse("Backup has an invalid schema version");
    if (*version > db::LATEST_SCHEMA_VERSION)
        return refuse("This backup was made by a newer version of the app. Update the app first, then restore.");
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

}

std::expected<db::Connection, std::string> open_read_only(const std::filesystem::path& path)
{
    // An absolute path starts with "/", so the library never reads it as a "file:" address with options.
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error)
        return std::unexpected(error.message());
    return db::Connection::open(absolute, db::OpenMode::ReadOnly);
}

Result<void> verify_backup_file(const std::filesystem::path& path)
{
    auto candidate = open_read_only(path);
    if (!candidate)
        return refuse("Selected file is not a readable database");
    TRY(check_integrity(*candidate));
    TRY(check_schema_version(*candidate));
    return check_references(*candidate);
}

Result<void> restore_from_file(db::Connection& live, const std::filesystem::path& path)
{
    TRY(verify_backup_file(path));
    auto source = open_read_only(path);
    if (!source)
        return std::unexpected(AppError::database(source.error()));
    TRY(db::copy_database(*source, live));
    // Folding the log in is tidiness, not safety: the copy is committed either way.
    (void)live.execute_batch("PRAGMA wal_checkpoint(TRUNCATE);");
    return {};
}

Result<void> restore_backup(db::Connection& live, const std::filesystem::path& path)
{
    if (!has_metadata(path))
        return std::unexpected(AppError::not_found(text::format("Backup file not found: {}", path_text(path))));
    return restore_from_file(live, path);
}

}
