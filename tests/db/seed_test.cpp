/*
 * Checks what db::seed_defaults leaves in a database: the rows it adds when no person exists, what
 * it keeps when one does, and what remains after it fails. Tests that need an untouched start
 * build the TestDb with Seed::No and call the seed themselves, while a plain TestDb arrives
 * already seeded. Tables are turned into lists of text lines, so that a whole table is compared in
 * one expectation and a mismatch prints readable rows. The last test runs the seed on a second
 * thread against a lock held by another connection to the same file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/palette.hpp"
#include "db/database.hpp"
#include "schema_support.hpp"
#include "support/temp_dir.hpp"
#include "support/test_db.hpp"

namespace {

using schema_support::count;
using schema_support::exec_or_fail;
using Texts = std::vector<std::string>;

// Only column 0 is read, so a caller joins its columns into one text in SQL and fixes the order
// with ORDER BY, since the lists are compared by position. A failed query marks the test as failed
// and yields an empty list instead of ending the test.
Texts rows_as_text(db::Connection& connection, std::string_view sql)
{
    auto rows = db::query_all(connection, sql, [](db::Row& row) { return row.get<std::string>(0); });
    EXPECT_TRUE(rows) << sql << "\n" << (rows ? "" : rows.error().debug_text());
    return rows.value_or(Texts {});
}

// In SQL, joining text with NULL gives NULL for the whole line, hence the COALESCE. "1 Me 1 -"
// reads as id 1, name Me, primary, no planning start year.
Texts persons(db::Connection& connection)
{
    return rows_as_text(connection,
        "SELECT id || ' ' || name || ' ' || is_primary || ' ' || COALESCE(planning_start_year, '-') FROM persons "
        "ORDER BY id");
}

Texts settings(db::Connection& connection)
{
    return rows_as_text(connection, "SELECT key || '=' || value FROM settings ORDER BY key");
}

TEST(Seed, FreshDatabaseGetsTheFirstProfileCategoriesAndSettings)
{
    TestDb database(TestDb::Seed::No);
    db::Connection& connection = database.connection();
    auto seeded = db::seed_defaults(connection);
    ASSERT_TRUE(seeded) << seeded.error();

    EXPECT_EQ(persons(connection), (Texts { "1 Me 1 -" }));
    EXPECT_EQ(rows_as_text(connection,
                  "SELECT id || ' ' || person_id || ' ' || name || ' ' || flow_type_group || ' ' || scope || ' ' || "
                  "split_ratio || ' ' || sort_order || ' ' || is_active || ' ' || color || ' ' || "
                  "COALESCE(deleted_at, '-') FROM categories ORDER BY id"),
        (Texts {
            "1 1 Salaris inflow personal 0.5 1 1 #4f6849 -",
            "2 1 Boodschappen outflow personal 0.5 2 1 #c4452d -",
            "3 1 Huur outflow personal 0.5 3 1 #e0a52a -",
            "4 1 Abonnementen outflow personal 0.5 4 1 #274b8a -",
            "5 1 Vervoer outflow personal 0.5 5 1 #7c5e3c -",
            "6 1 Sparen savings_transfer personal 0.5 6 1 #8b6f8e -",
        }));
    // The colours are the palette's first six entries, picked by sort order.
    Texts colours = rows_as_text(connection, "SELECT color FROM categories ORDER BY sort_order");
    // Stops the test on a wrong count, which also keeps the palette index below within 0 to 5.
    ASSERT_EQ(colours.size(), 6u);
    for (std::size_t index = 0; index < colours.size(); ++index)
        EXPECT_EQ(colours[index], palette::CATEGORY_PALETTE[index]);

    EXPECT_EQ(settings(connection),
        (Texts { "date_format=DD-MM-YYYY", "language=nl", "last_active_person_id=1", "late_income_day=27",
            "late_income_shift=active", "number_format=nl-NL", "savings_rate_mode=allocated" }));
    EXPECT_EQ(count(connection, "SELECT count(*) FROM audit_log"), 0);
    EXPECT_FALSE(connection.in_transaction());
}

TEST(Seed, SeedingTwiceChangesNothing)
{
    TestDb database;
    db::Connection& connection = database.connection();
    // The seed's own value is 'nl', so a second seed that overwrote settings would show up here.
    exec_or_fail(connection, "UPDATE settings SET value = 'en' WHERE key = 'language';");
    auto seeded = db::seed_defaults(connection);
    ASSERT_TRUE(seeded) << seeded.error();
    EXPECT_EQ(count(connection, "SELECT count(*) FROM persons"), 1);
    EXPECT_EQ(count(connection, "SELECT count(*) FROM categories"), 6);
    EXPECT_EQ(count(connection, "SELECT count(*) FROM settings"), 7);
    EXPECT_EQ(rows_as_text(connection, "SELECT value FROM settings WHERE key = 'language'"), (Texts { "en" }));
}

TEST(Seed, DatabaseWithAProfileIsLeftAsItIs)
{
    TestDb database(TestDb::Seed::No);
    db::Connection& connection = database.connection();
    // Neither id 1 nor a primary profile: a single row in persons is enough to hold the seed back.
    exec_or_fail(connection, "INSERT INTO persons (id, name, is_primary) VALUES (3, 'Anna', 0);");
    auto seeded = db::seed_defaults(connection);
    ASSERT_TRUE(seeded) << seeded.error();
    EXPECT_EQ(persons(connection), (Texts { "3 Anna 0 -" }));
    EXPECT_EQ(count(connection, "SELECT count(*) FROM categories"), 0);
    // This setting is present before any seeding, so the seed accounts for the other six of the
    // seven.
    EXPECT_EQ(settings(connection), (Texts { "last_active_person_id=1" }));
}

TEST(Seed, ExistingSettingFailsTheSeedAndLeavesNoSeededRow)
{
    TestDb database(TestDb::Seed::No);
    db::Connection& connection = database.connection();
    exec_or_fail(connection, "INSERT INTO settings (key, value) VALUES ('language', 'en');");
    auto seeded = db::seed_defaults(connection);
    ASSERT_FALSE(seeded);
    EXPECT_EQ(seeded.error(), "Failed to seed defaults: UNIQUE constraint failed: settings.key");
    EXPECT_FALSE(connection.in_transaction());
    // The failed settings insert must take the profile and categories with it, leaving only the
    // two settings that were there before.
    EXPECT_EQ(count(connection, "SELECT count(*) FROM persons"), 0);
    EXPECT_EQ(count(connection, "SELECT count(*) FROM categories"), 0);
    EXPECT_EQ(settings(connection), (Texts { "language=en", "last_active_person_id=1" }));
}

TEST(Seed, FailuresBeforeTheFirstInsertAreReportedWithTheirStep)
{
    // Without the schema there is nothing to count.
    TempDir dir;
    auto empty = db::Connection::open(dir / "empty.db", db::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(empty) << empty.error();
    auto uncounted = db::seed_defaults(*empty);
    ASSERT_FALSE(uncounted);
    EXPECT_EQ(uncounted.error(), "Failed to count persons: no such table: persons");

    // The seed brings its own transaction and cannot start it inside somebody else's.
    TestDb database(TestDb::Seed::No);
    exec_or_fail(database.connection(), "BEGIN;");
    auto nested = db::seed_defaults(database.connection());
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error(), "Failed to begin seed transaction: cannot start a transaction within a transaction");
    // SQLite refuses a ROLLBACK without an open transaction, so this also shows that the failed
    // seed left the caller's transaction open.
    exec_or_fail(database.connection(), "ROLLBACK;");
    EXPECT_EQ(count(database.connection(), "SELECT count(*) FROM persons"), 0);
}

// Another start of the program seeding the same new file at the same moment: the profile count is read under
// the write lock, so the file gets one first profile, not two.
TEST(Seed, TwoStartsAtOnceSeedOnce)
{
    TestDb database(TestDb::Seed::No);
    auto other = db::Connection::open(database.path(), db::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(other) << other.error();
    exec_or_fail(*other, "BEGIN IMMEDIATE;");

    // Starts as an error, so only a finished seed can turn it into success. The thread writes it
    // and the test reads it after the join.
    std::expected<void, std::string> seeded = std::unexpected(std::string("not started"));
    std::thread start([&] { seeded = db::seed_defaults(database.connection()); });
    // Gives the thread time to run into the lock. The pause has to stay shorter than the time its
    // connection waits for a lock, or the seed would fail as busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A failed assertion inside exec_or_fail returns from that helper only, so the join below is
    // still reached.
    exec_or_fail(*other, "INSERT INTO persons (name, is_primary) VALUES ('Other start', 1); COMMIT;");
    start.join();

    ASSERT_TRUE(seeded) << seeded.error();
    auto names = db::query_all(database.connection(), "SELECT name FROM persons ORDER BY id",
        [](db::Row& row) { return row.get<std::string>(0); });
    ASSERT_TRUE(names);
    // A count taken before the lock was granted would have been 0, and "Me" would follow in this
    // list.
    EXPECT_EQ(*names, (Texts { "Other start" }));
}

}
