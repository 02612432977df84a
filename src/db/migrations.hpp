#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace db {

struct Migration {
    std::string_view key; // the script's file name without ".sql"; the version is the 1-based position
    std::string_view sql;
};

// Every script of src/db/migrations/NNN.sql in version order, embedded at build time. The list's length is the
// number of migrations and the latest version; nothing else states either.
inline constexpr auto MIGRATIONS = std::to_array<Migration>({
#include "db/migrations_embedded.inc"
});

inline constexpr std::int64_t LATEST_SCHEMA_VERSION = static_cast<std::int64_t>(MIGRATIONS.size());

// Migrations that run with foreign-key enforcement off: 21 rebuilds `tags`, and dropping the old table with
// enforcement on would delete its rows and cascade into the tag links.
inline constexpr std::array<std::int64_t, 1> FK_OFF_MIGRATIONS = { 21 };

}
