#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "db/connection.hpp"

// Opening, migrating and seeding. These report failures as texts, which start-up shows in its failure report.
namespace db {

// Opens (creating if needed) the database with write-ahead logging, commits flushed to disk (synchronous FULL)
// and foreign keys, and migrates it to the latest schema version. A database written by a newer program is
// refused. Two copies of the program opening the same new folder at once both succeed: see `migrate`.
[[nodiscard]] std::expected<Connection, std::string> open(const std::filesystem::path& path);

// Runs the migrations above the current version on an open connection (what `open` does after its pragmas),
// each in its own `BEGIN IMMEDIATE` transaction that reads the version again under the write lock.
[[nodiscard]] std::expected<void, std::string> migrate(Connection& connection);

// The same, stopping at `target` (1 to the latest): a scratch database built as a program of that version left
// it. A database already at or above `target` is left as it is, unless it is newer than this program.
[[nodiscard]] std::expected<void, std::string> migrate_to(Connection& connection, std::int64_t target);

// The schema version of a connection (0 without a `schema_version` table); reads only.
[[nodiscard]] std::expected<std::int64_t, std::string> read_schema_version(Connection& connection);

// Gives a database without any profile its first profile, starter categories and default settings. Whether it
// has a profile is read under the write lock, so two starts at once seed it once.
[[nodiscard]] std::expected<void, std::string> seed_defaults(Connection& connection);

}
