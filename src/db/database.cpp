#include "db/database.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "core/format.hpp"
#include "db/migrations.hpp"
#include "db/transaction.hpp"

namespace db {

namespace {

using TextResult = std::expected<void, std::string>;

constexpr int SQLITE_BUSY_CODE = 5;
constexpr auto WAL_SWITCH_PATIENCE = std::chrono::seconds(5);
constexpr int MIGRATION_STALL_WAITS = 6;

// Switching a new file to write-ahead logging needs a moment alone with it, and a second process that opens the
// same new file at that moment is answered "busy" at once, without the busy timeout's wait. Such a start tries
// again for as long as that wait would last.
Result<void> switch_to_write_ahead_log(Connection& connection)
{
    const auto deadline = std::chrono::steady_clock::now() + WAL_SWITCH_PATIENCE;
    for (;;) {
        auto switched = connection.execute_batch("PRAGMA journal_mode=WAL;");
        if (switched || (switched.error().sqlite_code() & 0xff) != SQLITE_BUSY_CODE
            || std::chrono::steady_clock::now() >= deadline)
            return switched;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string library_text(const AppError& error)
{
    return std::string(error.message());
}

bool runs_without_foreign_keys(std::int64_t version)
{
    return std::ranges::find(FK_OFF_MIGRATIONS, version) != FK_OFF_MIGRATIONS.end();
}

// The script, the foreign-key check where enforcement was off, and the record in `schema_version`, inside the
// migration's transaction, which any error rolls back.
TextResult migration_body(Connection& connection, std::int64_t version, std::string_view sql)
{
    if (auto ran = connection.execute_batch(sql); !ran)
        return std::unexpected(text::format(
            "Migration {} failed: {}. Database was rolled back safely.", version, library_text(ran.error())));

    if (runs_without_foreign_keys(version)) {
        auto dangling = query_value<std::int64_t>(connection, "SELECT count(*) FROM pragma_foreign_key_check");
        if (!dangling)
            return std::unexpected(
                text::format("Migration {}: foreign_key_check failed: {}", version, library_text(dangling.error())));
        if (*dangling > 0)
            return std::unexpected(text::format(
                "Migration {} would leave {} dangling foreign-key reference(s); rolled back.", version, *dangling));
    }

    if (auto recorded = execute(connection, "INSERT INTO schema_version (version) VALUES (?1)", version); !recorded)
        return std::unexpected(
            text::format("Failed to record migration {}: {}", version, library_text(recorded.error())));
    return {};
}

enum class Applied { Yes, AlreadyDone };

// Takes the write lock for one migration. Another start of the program that migrates the same file takes the lock
// again the moment it commits each step, so one busy timeout can run out while that start is still making headway
// on a slow or loaded machine, or while its commit waits out a stalled disk. The wait goes on for as long as the
// schema version keeps moving, and gives up only after `MIGRATION_STALL_WAITS` busy timeouts in a row without a
// step of progress.
Result<WriteTransaction> begin_migration(Connection& connection)
{
    std::optional<std::int64_t> seen;
    int stalled = 0;
    for (;;) {
        auto begun = WriteTransaction::begin(connection);
        if (begun || (begun.error().sqlite_code() & 0xff) != SQLITE_BUSY_CODE)
            return begun;
        auto now = read_schema_version(connection);
        if (!now)
            return begun;
        stalled = seen == *now ? stalled + 1 : 0;
        if (stalled >= MIGRATION_STALL_WAITS)
            return begun;
        seen = *now;
    }
}

// One migration in its own write transaction, whole or not at all. `BEGIN IMMEDIATE` takes the write lock first
// (waiting out another start of the program, see `begin_migration`), and only then is the version read again:
// when the other start has applied this migration meanwhile, it is not run twice.
std::expected<Applied, std::string> apply_migration(Connection& connection, std::int64_t version, std::string_view sql)
{
    auto transaction = begin_migration(connection);
    if (!transaction)
        return std::unexpected(
            text::format("Failed to begin migration transaction: {}", library_text(transaction.error())));

    auto current = read_schema_version(connection);
    if (!current)
        return std::unexpected(current.error());
    if (*current != version - 1)
        return Applied::AlreadyDone;
    if (auto done = migration_body(connection, version, sql); !done)
        return std::unexpected(done.error());
    if (auto committed = transaction->commit(); !committed)
        return std::unexpected(
            text::format("Failed to commit migration {}: {}", version, library_text(committed.error())));
    return Applied::Yes;
}

// Foreign-key enforcement can only change outside a transaction, so it is switched around the whole migration.
std::expected<Applied, std::string> run_migration(Connection& connection, std::int64_t version)
{
    std::string_view sql = MIGRATIONS[static_cast<std::size_t>(version - 1)].sql;
    if (!runs_without_foreign_keys(version))
        return apply_migration(connection, version, sql);

    if (auto off = connection.execute_batch("PRAGMA foreign_keys=OFF;"); !off)
        return std::unexpected(
            text::format("Migration {}: cannot disable foreign keys: {}", version, library_text(off.error())));
    auto result = apply_migration(connection, version, sql);
    // Enforcement comes back on every path; the earlier error, if any, is the one reported.
    (void)connection.execute_batch("PRAGMA foreign_keys=ON;");
    return result;
}

}

std::expected<std::int64_t, std::string> read_schema_version(Connection& connection)
{
    auto has_table = query_value<bool>(
        connection, "SELECT count(*) > 0 FROM sqlite_master WHERE type='table' AND name='schema_version'");
    if (!has_table)
        return std::unexpected(text::format("Failed to check schema_version: {}", library_text(has_table.error())));
    if (!*has_table)
        return 0;
    auto version = query_value<std::int64_t>(connection, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
    if (!version)
        return std::unexpected(text::format("Failed to read schema version: {}", library_text(version.error())));
    return *version;
}

std::expected<void, std::string> migrate(Connection& connection)
{
    return migrate_to(connection, LATEST_SCHEMA_VERSION);
}

std::expected<void, std::string> migrate_to(Connection& connection, std::int64_t target)
{
    target = std::min(target, LATEST_SCHEMA_VERSION);
    // The version read here only chooses the next migration (and whether it needs foreign keys off); each
    // migration reads it again under the write lock. Versions only grow, so the loop ends.
    for (;;) {
        auto current = read_schema_version(connection);
        if (!current)
            return std::unexpected(current.error());
        if (*current > LATEST_SCHEMA_VERSION)
            return std::unexpected(text::format(
                "Database is at schema version {}, but this app only supports up to {}. Please update the app.",
                *current, LATEST_SCHEMA_VERSION));
        if (*current >= target)
            return {};
        if (auto migrated = run_migration(connection, *current + 1); !migrated)
            return std::unexpected(migrated.error());
    }
}

std::expected<Connection, std::string> open(const std::filesystem::path& path)
{
    auto connection = Connection::open(path, OpenMode::ReadWriteCreate);
    if (!connection)
        return std::unexpected(text::format("Failed to open database: {}", connection.error()));

    // A commit is acknowledged only once it is on disk: in write-ahead-log mode FULL flushes the log at every
    // commit, so a power cut or a system crash cannot take back a write the page was told succeeded.
    if (auto wal = switch_to_write_ahead_log(*connection); !wal)
        return std::unexpected(text::format("Failed to set pragmas: {}", library_text(wal.error())));
    // A 16 MiB page cache holds the pages that the reads over a whole ledger walk again at every call (the
    // transactions of a household's ten years and their date index take about ten megabytes): with the library's
    // 2 MiB, every such read fetched them all from the file again, a third of reading the tags' totals. Pages are
    // only taken as they are read, so a small ledger uses no more memory than before.
    if (auto pragmas = connection->execute_batch("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; "
                                                 "PRAGMA cache_size=-16384;");
        !pragmas)
        return std::unexpected(text::format("Failed to set pragmas: {}", library_text(pragmas.error())));

    if (auto migrated = migrate(*connection); !migrated)
        return std::unexpected(migrated.error());
    return std::move(*connection);
}

}
