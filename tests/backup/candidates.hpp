#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "backup/snapshots.hpp"
#include "db/connection.hpp"
#include "db/database.hpp"
#include "db/schema_support.hpp"
#include "support/files.hpp"

// Restore candidates for the backup tests: sound snapshots of a real seeded database, and files spoiled in the ways
// a restore must refuse.
namespace candidates {

inline db::Connection open_raw(const std::filesystem::path& path)
{
    auto connection = db::Connection::open(path, db::OpenMode::ReadWriteCreate);
    if (!connection) {
        ADD_FAILURE() << connection.error();
        std::abort();
    }
    return std::move(*connection);
}

inline void exec(db::Connection& connection, const std::string& sql)
{
    auto done = connection.execute_batch(sql);
    ASSERT_TRUE(done) << sql << "\n" << done.error().debug_text();
}

// A snapshot file at `path` of a freshly seeded database that also holds a profile with the given name.
inline void sound_snapshot(const std::filesystem::path& path, const std::string& marker = "Snapshot person")
{
    auto source_folder = path.parent_path() / (".source-" + path.filename().string());
    std::filesystem::create_directories(source_folder);
    {
        auto source = db::open(source_folder / "corvanest.db");
        ASSERT_TRUE(source) << source.error();
        ASSERT_TRUE(db::seed_defaults(*source));
        auto inserted = db::execute(*source, "INSERT INTO persons (name) VALUES (?1)", marker);
        ASSERT_TRUE(inserted) << inserted.error().debug_text();
        auto written = db::execute(*source, "VACUUM INTO ?1", path.native());
        ASSERT_TRUE(written) << written.error().debug_text();
    }
    std::filesystem::remove_all(source_folder);
}

// A sound snapshot changed afterwards by a plain SQL script (foreign keys off, so that it can break them).
inline void altered_snapshot(const std::filesystem::path& path, const std::string& script)
{
    sound_snapshot(path);
    auto connection = open_raw(path);
    exec(connection, "PRAGMA foreign_keys=OFF;" + script);
}

// A snapshot as a program at an older schema version made it: the first `version` migrations, the data a script
// adds (written for that version's tables), then VACUUM INTO as a snapshot is made.
inline void older_snapshot(const std::filesystem::path& path, std::int64_t version, const std::string& script)
{
    auto source_folder = path.parent_path() / (".source-" + path.filename().string());
    std::filesystem::create_directories(source_folder);
    {
        auto source = schema_support::open_at_version(source_folder / "corvanest.db", version);
        exec(source, script);
        auto written = db::execute(source, "VACUUM INTO ?1", path.native());
        ASSERT_TRUE(written) << written.error().debug_text();
    }
    std::filesystem::remove_all(source_folder);
}

// A sound snapshot whose index on categories(person_id) holds the entries of categories(sort_order) instead: the
// schema says what it always said, and only a full check that reads every row against the index finds it.
inline void index_out_of_step_snapshot(const std::filesystem::path& path)
{
    sound_snapshot(path);
    std::string original;
    {
        auto connection = open_raw(path);
        original = db::query_value<std::string>(
            connection, "SELECT sql FROM sqlite_schema WHERE name = 'idx_categories_person'")
                       .value();
        exec(connection,
            "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql = 'CREATE INDEX idx_categories_person ON "
            "categories(sort_order)' WHERE name = 'idx_categories_person';");
    }
    {
        auto connection = open_raw(path);
        exec(connection, "REINDEX idx_categories_person;");
    }
    auto connection = open_raw(path);
    exec(connection, "PRAGMA writable_schema=ON;");
    auto restored
        = db::execute(connection, "UPDATE sqlite_schema SET sql = ?1 WHERE name = 'idx_categories_person'", original);
    ASSERT_TRUE(restored) << restored.error().debug_text();
}

// A sound snapshot whose stored definition of one object was rewritten through writable_schema by the SQL
// expression `definition` (over the column `sql`); the rewrite must change it.
inline void redefined_snapshot(
    const std::filesystem::path& path, const std::string& name, const std::string& definition)
{
    sound_snapshot(path);
    auto connection = open_raw(path);
    exec(connection, "PRAGMA writable_schema=ON;");
    auto before = db::query_value<std::string>(connection, "SELECT sql FROM sqlite_schema WHERE name = ?1", name);
    ASSERT_TRUE(before) << name;
    auto changed = db::execute(
        connection, "UPDATE sqlite_schema SET sql = " + definition + " WHERE name = ?1 AND type = 'table'", name);
    ASSERT_TRUE(changed) << changed.error().debug_text();
    auto after = db::query_value<std::string>(connection, "SELECT sql FROM sqlite_schema WHERE name = ?1", name);
    ASSERT_NE(*before, after.value()) << name;
}

inline void fifo(const std::filesystem::path& path)
{
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

inline void truncated_snapshot(const std::filesystem::path& path)
{
    sound_snapshot(path);
    auto bytes = test_files::read(path);
    test_files::write(path, bytes.substr(0, bytes.size() / 2));
}

// A sound snapshot whose later pages are overwritten with a pattern that is no b-tree page.
inline void corrupted_snapshot(const std::filesystem::path& path)
{
    sound_snapshot(path);
    auto bytes = test_files::read(path);
    for (std::size_t i = 4096 * 2; i < bytes.size(); i += 7)
        bytes[i] = static_cast<char>(0xA5);
    test_files::write(path, bytes);
}

inline void noise_file(const std::filesystem::path& path)
{
    std::string bytes(16384, '\0');
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<char>(state >> 24);
    }
    test_files::write(path, bytes);
}

inline std::int64_t count(const std::filesystem::path& database, const std::string& sql)
{
    auto connection = db::Connection::open(database, db::OpenMode::ReadOnly);
    EXPECT_TRUE(connection);
    auto value = db::query_value<std::int64_t>(*connection, sql);
    EXPECT_TRUE(value) << sql;
    return value.value_or(-1);
}

}
