#include "db/database.hpp"

#include "db/format.hpp"
#include <algorithm>

#include "db/migrations.hpp"

namespace db {

namespace {

using TextResult = std::expected<void, std::string>;

std::string library_text(const AppError& error)
{
    return std::string(error.message());
}

bool runs_without_foreign_keys(std::int64_t version)
{
    return std::ranges::find(FK_OFF_MIGRATIONS, version) != FK_OFF_MIGRATIONS.end();
}

void rollback_quietly(Connection& connection)
{
    (void)connection.execute_batch("ROLLBACK;");
}

// Steps 2 to 6 of one migration: its transaction, its script, the foreign-key check where enforcement was off,
// and its record in `schema_version`.
TextResult apply_migration(Connection& connection, std::int64_t version, std::string_view sql)
{
    if (auto begun = connection.execute_batch("BEGIN TRANSACTION;"); !begun)
        return std::unexpected(text::format("Failed to begin migration transaction: {}", library_text(begun.error())));

    if (auto ran = connection.execute_batch(sql); !ran) {
        std::string reason = library_text(ran.error());
        rollback_quietly(connection);
        return std::unexpected(
            text::format("Migration {} failed: {}. Database was rolled back safely.", version, reason));
    }

    if (runs_without_foreign_keys(version)) {
        auto dangling = query_value<std::int64_t>(connection, "SELECT count(*) FROM pragma_foreign_key_check");
        if (!dangling)
            return std::unexpected(
                text::format("Migration {}: foreign_key_check failed: {}", version, library_text(dangling.error())));
        if (*dangling > 0) {
            rollback_quietly(connection);
            return std::unexpected(text::format(
                "Migration {} would leave {} dangling foreign-key reference(s); rolled back.", version, *dangling));
        }
    }

    if (auto recorded = execute(connection, "INSERT INTO schema_version (version) VALUES (?1)", version); !recorded) {
        std::string reason = library_text(recorded.error());
        rollback_quietly(connection);
        return std::unexpected(text::format("Failed to record migration {}: {}", version, reason));
    }

    if (auto committed = connection.execute_batch("COMMIT;"); !committed)
        return std::unexpected(
            text::format("Failed to commit migration {}: {}", version, library_text(committed.error())));
    return {};
}

TextResult run_migration(Connection& connection, std::int64_t version, std::string_view sql)
{
    if (!runs_without_foreign_keys(version))
        return apply_migration(connection, version, sql);

    if (auto off = connection.execute_batch("PRAGMA foreign_keys=OFF;"); !off)
        return std::unexpected(
            text::format("Migration {}: cannot disable foreign keys: {}", version, library_text(off.error())));
    TextResult result = apply_migration(connection, version, sql);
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
    auto current = read_schema_version(connection);
    if (!current)
        return std::unexpected(current.error());

    for (std::size_t index = 0; index < MIGRATIONS.size(); ++index) {
        auto version = static_cast<std::int64_t>(index + 1);
        if (version <= *current)
            continue;
        if (auto migrated = run_migration(connection, version, MIGRATIONS[index].sql); !migrated)
            return migrated;
    }

    if (*current > LATEST_SCHEMA_VERSION)
        return std::unexpected(text::format(
            "Database is at schema version {}, but this app only supports up to {}. Please update the app.", *current,
            LATEST_SCHEMA_VERSION));
    return {};
}

std::expected<Connection, std::string> open(const std::filesystem::path& path)
{
    auto connection = Connection::open(path, OpenMode::ReadWriteCreate);
    if (!connection)
        return std::unexpected(text::format("Failed to open database: {}", connection.error()));

    if (auto pragmas = connection->execute_batch("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;"); !pragmas)
        return std::unexpected(text::format("Failed to set pragmas: {}", library_text(pragmas.error())));

    if (auto migrated = migrate(*connection); !migrated)
        return std::unexpected(migrated.error());
    return std::move(*connection);
}

}
