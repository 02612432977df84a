#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace db {

struct Migration {
    std::string_view key; // "001" … "024"; the version is the 1-based position, the key is not parsed
    std::string_view sql;
};

// Embedded at build time from src/db/migrations/NNN.sql.
extern const std::array<Migration, 24> MIGRATIONS;

inline constexpr std::int64_t LATEST_SCHEMA_VERSION = 24;

// Migrations that run with foreign-key enforcement off: 21 rebuilds `tags`, and dropping the old table with
// enforcement on would delete its rows and cascade into the tag links.
inline constexpr std::array<std::int64_t, 1> FK_OFF_MIGRATIONS = { 21 };

}
