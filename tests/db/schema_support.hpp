#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/migrations.hpp"

// Helpers for the schema and migration tests: databases left at an older schema version, and readable dumps of
// the catalogue so that two databases can be compared as text.
namespace schema_support {

// What `applied_at` holds for the versions that `open_at_version` applies, so a test can tell them apart from
// versions that the runner applied later.
inline constexpr std::string_view OLD_APPLIED_AT = "2000-01-01 00:00:00";

inline void exec_or_fail(db::Connection& connection, std::string_view sql)
{
    auto result = connection.execute_batch(sql);
    ASSERT_TRUE(result) << sql << "\n" << result.error().debug_text();
}

inline std::int64_t count(db::Connection& connection, std::string_view sql)
{
    auto value = db::query_value<std::int64_t>(connection, sql);
    EXPECT_TRUE(value) << sql << "\n" << (value ? "" : value.error().debug_text());
    return value.value_or(-1);
}

inline std::vector<std::int64_t> schema_versions(db::Connection& connection)
{
    auto rows = db::query_all(connection, "SELECT version FROM schema_version ORDER BY version",
        [](db::Row& row) { return row.get<std::int64_t>(0); });
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().debug_text());
    return rows.value_or(std::vector<std::int64_t> {});
}

inline std::vector<std::int64_t> versions_from(std::int64_t first, std::int64_t last = db::LATEST_SCHEMA_VERSION)
{
    std::vector<std::int64_t> versions;
    for (std::int64_t version = first; version <= last; ++version)
        versions.push_back(version);
    return versions;
}

// A database as an older program would have left it: the first `version` scripts applied in order, each in its
// own transaction and recorded in `schema_version`. Foreign keys are on, as on every connection of the program,
// except around the scripts that the runner also runs without them.
inline db::Connection open_at_version(const std::filesystem::path& path, std::int64_t version)
{
    auto opened = db::Connection::open(path, db::OpenMode::ReadWriteCreate);
    if (!opened) {
        ADD_FAILURE() << opened.error();
        std::abort();
    }
    db::Connection connection = std::move(*opened);
    exec_or_fail(connection, "PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON;");
    for (std::int64_t v = 1; v <= version; ++v) {
        SCOPED_TRACE("applying migration " + std::to_string(v));
        bool without_foreign_keys = std::ranges::find(db::FK_OFF_MIGRATIONS, v) != db::FK_OFF_MIGRATIONS.end();
        if (without_foreign_keys)
            exec_or_fail(connection, "PRAGMA foreign_keys=OFF;");
        exec_or_fail(connection, "BEGIN TRANSACTION;");
        exec_or_fail(connection, db::MIGRATIONS[static_cast<std::size_t>(v - 1)].sql);
        auto recorded = db::execute(
            connection, "INSERT INTO schema_version (version, applied_at) VALUES (?1, ?2)", v, OLD_APPLIED_AT);
        EXPECT_TRUE(recorded) << (recorded ? "" : recorded.error().debug_text());
        exec_or_fail(connection, "COMMIT;");
        if (without_foreign_keys)
            exec_or_fail(connection, "PRAGMA foreign_keys=ON;");
    }
    return connection;
}

inline std::vector<std::string> table_names(db::Connection& connection)
{
    auto rows = db::query_all(connection, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name",
        [](db::Row& row) { return row.get<std::string>(0); });
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().debug_text());
    return rows.value_or(std::vector<std::string> {});
}

// One line per column: "name TYPE[ NOT NULL][ DEFAULT expr][ PKn]" (the default as SQLite reports it).
inline std::vector<std::string> describe_columns(db::Connection& connection, const std::string& table)
{
    auto rows = db::query_all(
        connection, "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1) ORDER BY cid",
        [](db::Row& row) {
            std::string line = row.get<std::string>(0) + " " + row.get<std::string>(1);
            if (row.get<std::int64_t>(2) != 0)
                line += " NOT NULL";
            if (auto dflt = row.get<std::optional<std::string>>(3))
                line += " DEFAULT " + *dflt;
            if (auto pk = row.get<std::int64_t>(4); pk != 0)
                line += " PK" + std::to_string(pk);
            if (auto hidden = row.get<std::int64_t>(5); hidden != 0)
                line += " HIDDEN" + std::to_string(hidden);
            return line;
        },
        table);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().debug_text());
    return rows.value_or(std::vector<std::string> {});
}

// One line per foreign-key column: "from -> table(to) ON DELETE action", sorted (the pragma lists them in no
// useful order).
inline std::vector<std::string> describe_foreign_keys(db::Connection& connection, const std::string& table)
{
    auto rows = db::query_all(
        connection,
        "SELECT \"from\", \"table\", \"to\", on_delete, on_update, \"match\" FROM pragma_foreign_key_list(?1)",
        [](db::Row& row) {
            std::string line = row.get<std::string>(0) + " -> " + row.get<std::string>(1) + "("
                + row.get<std::optional<std::string>>(2).value_or("?") + ") ON DELETE " + row.get<std::string>(3);
            if (auto on_update = row.get<std::string>(4); on_update != "NO ACTION")
                line += " ON UPDATE " + on_update;
            if (auto match = row.get<std::string>(5); match != "NONE")
                line += " MATCH " + match;
            return line;
        },
        table);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().debug_text());
    std::vector<std::string> lines = rows.value_or(std::vector<std::string> {});
    std::ranges::sort(lines);
    return lines;
}

inline std::string index_columns(db::Connection& connection, const std::string& index)
{
    auto rows = db::query_all(
        connection, "SELECT name, \"desc\", coll FROM pragma_index_xinfo(?1) WHERE \"key\" = 1 ORDER BY seqno",
        [](db::Row& row) {
            std::string column = row.get<std::optional<std::string>>(0).value_or("<expr>");
            if (row.get<std::int64_t>(1) != 0)
                column += " DESC";
            if (auto collation = row.get<std::string>(2); collation != "BINARY")
                column += " COLLATE " + collation;
            return column;
        },
        index);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().debug_text());
    std::string joined;
    for (const std::string& column : rows.value_or(std::vector<std::string> {}))
        joined += (joined.empty() ? "" : ", ") + column;
    return joined;
}

// The WHERE clause of a partial index, taken from the statement that created it.
inline std::string partial_where(db::Connection& connection, const std::string& index)
{
    auto sql = db::query_value<std::optional<std::string>>(
        connection, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1", index);
    if (!sql || !*sql)
        return "?";
    auto at = sql->value().find(" WHERE ");
    if (at == std::string::npos)
        at = sql->value().find("\nWHERE ");
    if (at == std::string::npos)
        return "?";
    return sql->value().substr(at + 7);
}

// One line per index of the table, by name: "[origin] name[ UNIQUE] (columns)[ WHERE condition]", where the
// origin is "c" for CREATE INDEX, "u" for a UNIQUE constraint and "pk" for a PRIMARY KEY that is not the row id.
inline std::vector<std::string> describe_indexes(db::Connection& connection, const std::string& table)
{
    struct Listed {
        std::string name;
        bool unique;
        std::string origin;
        bool partial;
    };
    auto rows = db::query_all(
        connection, "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1) ORDER BY name",
        [](db::Row& row) {
            return Listed { row.get<std::string>(0), row.get<bool>(1), row.get<std::string>(2), row.get<bool>(3) };
        },
        table);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().debug_text());
    std::vector<std::string> lines;
    for (const Listed& index : rows.value_or(std::vector<Listed> {})) {
        std::string line = "[" + index.origin + "] " + index.name + (index.unique ? " UNIQUE" : "") + " ("
            + index_columns(connection, index.name) + ")";
        if (index.partial)
            line += " WHERE " + partial_where(connection, index.name);
        lines.push_back(std::move(line));
    }
    return lines;
}

// The whole schema as text: every catalogue entry with its SQL, then the columns, foreign keys and indexes of
// every table as the pragmas report them.
inline std::string schema_dump(db::Connection& connection)
{
    std::string dump;
    auto entries = db::query_all(
        connection, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name", [](db::Row& row) {
            return row.get<std::string>(0) + " " + row.get<std::string>(1) + " on " + row.get<std::string>(2) + ": "
                + row.get<std::optional<std::string>>(3).value_or("(no sql)");
        });
    EXPECT_TRUE(entries) << (entries ? "" : entries.error().debug_text());
    for (const std::string& entry : entries.value_or(std::vector<std::string> {}))
        dump += entry + "\n";
    for (const std::string& table : table_names(connection)) {
        dump += "table " + table + "\n";
        for (const std::string& line : describe_columns(connection, table))
            dump += "  column " + line + "\n";
        for (const std::string& line : describe_foreign_keys(connection, table))
            dump += "  foreign key " + line + "\n";
        for (const std::string& line : describe_indexes(connection, table))
            dump += "  index " + line + "\n";
    }
    return dump;
}

}
