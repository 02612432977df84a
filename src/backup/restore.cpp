#include "backup/restore.hpp"

#include <sys/stat.h>

#include <future>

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

// The checks that read every page of the candidate, which a restore may run beside its copy.
Result<void> check_content(db::Connection& candidate)
{
    TRY(check_integrity(candidate));
    return check_references(candidate);
}

// The checks that tell whether the candidate is a database of this program that it can take.
Result<void> check_shape(db::Connection& candidate)
{
    auto version = TRY(check_schema_version(candidate));
    TRY(check_schema_shape(candidate, version));
    return check_migrates(candidate, version);
}

// Every check, in the order that decides which refusal a file with several faults gets. The checks run with the
// connection's own cache. A wide one makes them slower, not faster: the kernel's page cache holds the file already,
// and every page of a fresh wide cache is memory the kernel must hand out first.
Result<void> check_candidate(db::Connection& candidate)
{
    TRY(check_integrity(candidate));
    auto version = TRY(check_schema_version(candidate));
    TRY(check_schema_shape(candidate, version));
    TRY(check_references(candidate));
    return check_migrates(candidate, version);
}

// The candidate on a connection of its own, inside one read transaction, begun by its first read: every check sees
// the same state of the file, and the copy takes exactly what was checked, whatever is written to the file meanwhile.
Result<db::Connection> open_candidate(const std::filesystem::path& path)
{
    if (!is_plain_file(path))
        return std::unexpected(AppError::validation("Selected file is not a readable database"));
    auto candidate = open_read_only(path);
    if (!candidate || !candidate->execute_batch("BEGIN"))
        return std::unexpected(AppError::validation("Selected file is not a readable database"));
    return std::move(*candidate);
}

// Where a database file's header keeps its write and read versions: 1 and 1 in rollback-journal mode.
constexpr std::size_t FORMAT_VERSIONS_AT = 18;
constexpr std::uint8_t ROLLBACK_JOURNAL_VERSION = 1;

// A second connection on the candidate that sees exactly what `first` sees, which holds the file's shared lock
// inside its read transaction: the file is in rollback-journal mode, so no commit can land while that lock is held;
// the second connection's own read transaction finds the same header; and the path named the same, unchanged file
// from before the first connection opened it to after the second did. Nothing when any of it cannot be shown.
std::optional<db::Connection> open_second_reader(
    const std::filesystem::path& path, db::Connection& first, const FileIdentity& before)
{
    auto header = db::read_file_header(first);
    if (!header || (*header)[FORMAT_VERSIONS_AT] != ROLLBACK_JOURNAL_VERSION
        || (*header)[FORMAT_VERSIONS_AT + 1] != ROLLBACK_JOURNAL_VERSION)
        return std::nullopt;
    auto second = open_candidate(path);
    if (!second || !db::query_value<std::int64_t>(*second, "SELECT count(*) FROM sqlite_schema"))
        return std::nullopt;
    auto seen = db::read_file_header(*second);
    if (!seen || *seen != *header || FileIdentity::of(path, FileIdentity::Links::Followed) != before)
        return std::nullopt;
    return std::move(*second);
}

// The same checks started at once on threads of their own, each on a connection that sees what `first` sees (see
// `open_second_reader`): the references' check beside the integrity check when a third such connection can be
// shown, both answered in their order. Nothing when no second connection can be shown.
std::optional<std::future<Result<void>>> start_content_checks(
    const std::filesystem::path& path, db::Connection& first, const FileIdentity& before)
{
    auto integrity = open_second_reader(path, first, before);
    if (!integrity)
        return std::nullopt;
    auto references = open_second_reader(path, first, before);
    if (!references)
        return std::async(std::launch::async,
            [checker = std::move(*integrity)]() mutable -> Result<void> { return check_content(checker); });
    auto referenced = std::async(std::launch::async,
        [checker = std::move(*references)]() mutable -> Result<void> { return check_references(checker); });
    return std::async(std::launch::async,
        [checker = std::move(*integrity), referenced = std::move(referenced)]() mutable -> Result<void> {
            auto sound = check_integrity(checker);
            auto consistent = referenced.get();
            TRY(sound);
            return consistent;
        });
}

// What runs beside the copy of the pages while the live database's write lock is held: the safety copy, while the
// candidate's checks left for later go on on their own thread; then the wait for those checks. A refusal of the
// checks removes the safety copy, so that a refused restore leaves the snapshots as they were.
Result<void> beside_the_copy(VerifiedBackup& source, const SafetyCopy& safety_copy)
{
    Result<std::filesystem::path> kept = safety_copy ? safety_copy() : Result<std::filesystem::path> {};
    Result<void> checked = source.finish_checks();
    if (!checked) {
        if (kept && !kept->empty()) {
            std::error_code ignored;
            std::filesystem::remove(*kept, ignored);
        }
        return std::unexpected(checked.error());
    }
    if (!kept)
        return std::unexpected(kept.error());
    return {};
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
    auto candidate = TRY(open_candidate(path));
    TRY(check_candidate(candidate));
    return VerifiedBackup(std::move(candidate));
}

Result<VerifiedBackup> VerifiedBackup::open_for_restore(const std::filesystem::path& path)
{
    auto before = FileIdentity::of(path, FileIdentity::Links::Followed);
    auto candidate = TRY(open_candidate(path));
    // The first read opens the read transaction that every check and the copy share, which the second reader must
    // find open. What it finds is for the checks to tell: a file that is no database fails them all the same.
    (void)db::query_value<std::int64_t>(candidate, "SELECT count(*) FROM sqlite_schema");
    // The checks that read every page start at once, so that they run beside the rest of the checks and everything
    // the restore does before its copy commits.
    auto checking = start_content_checks(path, candidate, before);
    // A file that is not ours is refused here, and with the refusal that every check in its order gives.
    if (auto shaped = check_shape(candidate); !shaped) {
        TRY(check_candidate(candidate));
        return std::unexpected(shaped.error());
    }
    if (!checking)
        TRY(check_content(candidate));
    return VerifiedBackup(std::move(candidate), std::move(checking));
}

Result<void> VerifiedBackup::finish_checks()
{
    if (!m_checking)
        return {};
    auto checked = m_checking->get();
    m_checking.reset();
    return checked;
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
        if (safety_copy || source.checks_pending())
            TRY(db::copy_database_locked(
                source.connection(), live, [&] { return beside_the_copy(source, safety_copy); }));
        else
            TRY(db::copy_database(source.connection(), live));
    }
    // Folding the log in is tidiness, not safety: the copy is committed either way.
    (void)db::fold_log(live);
    return {};
}

Result<void> restore_from_file(db::Connection& live, const std::filesystem::path& path)
{
    return restore_verified(live, TRY(VerifiedBackup::open(path)));
}

Result<void> restore_backup(db::Connection& live, const std::filesystem::path& path)
{
    if (!has_metadata(path))
        return std::unexpected(AppError::not_found(text::format("Backup file not found: {}", text::path_text(path))));
    return restore_from_file(live, path);
}

}
