#pragma once

#include <gtest/gtest.h>

#include "db/database.hpp"
#include "support/temp_dir.hpp"

// A real database file in a temporary folder, opened, migrated and (unless asked otherwise) seeded exactly as
// the application does it.
class TestDb {
public:
    enum class Seed { Yes, No };

    explicit TestDb(Seed seed = Seed::Yes)
        : m_path(m_dir / "corvanest.db")
        , m_connection(open_or_die(m_path))
    {
        if (seed == Seed::Yes) {
            auto seeded = db::seed_defaults(m_connection);
            EXPECT_TRUE(seeded) << (seeded ? "" : seeded.error());
        }
    }

    db::Connection& connection() { return m_connection; }
    const std::filesystem::path& path() const { return m_path; }
    const TempDir& dir() const { return m_dir; }

    // Opened, migrated and seeded, as start-up does it.
    static db::Connection open_seeded(const std::filesystem::path& path)
    {
        db::Connection connection = open_or_die(path);
        auto seeded = db::seed_defaults(connection);
        EXPECT_TRUE(seeded) << (seeded ? "" : seeded.error());
        return connection;
    }

    static db::Connection open_or_die(const std::filesystem::path& path)
    {
        auto connection = db::open(path);
        if (!connection) {
            ADD_FAILURE() << connection.error();
            std::abort();
        }
        return std::move(*connection);
    }

private:
    TempDir m_dir;
    std::filesystem::path m_path;
    db::Connection m_connection;
};
