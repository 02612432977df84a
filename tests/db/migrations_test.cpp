/*
 * Most tests here follow one path: make a database file at a chosen schema version, insert rows
 * shaped for that version, close it, then let db::open upgrade the file and read the rows back.
 * Some stop at a refusal or a failed step and then look at the file through a plain connection,
 * which shows the state the failure left behind. The last two tests run db::open from several
 * threads on one path. Expected versions come from versions_from, and a finished upgrade is
 * compared by schema dump with a database created from nothing. Rows are checked by joining their
 * columns into one text each, so a whole table compares as a list of strings.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/palette.hpp"
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "schema_support.hpp"
#include "support/temp_dir.hpp"
#include "support/test_db.hpp"

// Upgrading databases that older versions of the program left behind, and the runner's refusals and failures.
namespace {

using schema_support::count;
using schema_support::exec_or_fail;
using schema_support::open_at_version;
using schema_support::schema_versions;
using schema_support::versions_from;

// The reference for upgrade tests: the schema of a new database without seed rows. Comparing
// against a dump made now, not a stored text, means the expectation follows the migrations as they
// grow.
std::string fresh_schema_dump()
{
    TestDb fresh(TestDb::Seed::No);
    return schema_support::schema_dump(fresh.connection());
}

// Opens the file with Connection::open instead of db::open, so no migration runs and a test can
// inspect exactly what a refused or failed start left. There is no connection to return when
// opening fails, so the failure is recorded first and the process then aborts.
db::Connection open_raw(const std::filesystem::path& path)
{
    auto connection = db::Connection::open(path, db::OpenMode::ReadWriteCreate);
    if (!connection) {
        ADD_FAILURE() << connection.error();
        std::abort();
    }
    return std::move(*connection);
}

// Reads column 0 of each row as T. A failed query is recorded as a non-fatal failure together with
// its SQL, and an empty vector is returned, so the caller goes on and its own comparison normally
// fails as well.
template <class T> std::vector<T> column_values(db::Connection& connection, std::string_view sql)
{
    auto rows = db::query_all(connection, sql, [](db::Row& row) { return row.get<T>(0); });
    EXPECT_TRUE(rows) << sql << "\n" << (rows ? "" : rows.error().debug_text());
    return rows.value_or(std::vector<T> {});
}

using Texts = std::vector<std::string>;

// The loop includes both ends: 0 runs the whole chain, and LATEST_SCHEMA_VERSION checks that
// opening an up-to-date file changes nothing. Every start in between must end with the same schema
// dump, so a migration that leaves a table differently from a new database shows up here with its
// starting version.
TEST(Migrations, EveryEarlierVersionUpgradesToTheFreshSchema)
{
    const std::string fresh = fresh_schema_dump();
    for (std::int64_t start = 0; start <= db::LATEST_SCHEMA_VERSION; ++start) {
        SCOPED_TRACE("starting at version " + std::to_string(start));
        TempDir dir;
        open_at_version(dir / "corvanest.db", start);

        auto opened = db::open(dir / "corvanest.db");
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(schema_versions(*opened), versions_from(1));
        // The versions that were already applied are not run again; only the missing ones are recorded now.
        EXPECT_EQ(
            count(*opened, "SELECT count(*) FROM schema_version WHERE applied_at = '2000-01-01 00:00:00'"), start);
        EXPECT_EQ(schema_support::schema_dump(*opened), fresh);
        // SQLite keeps foreign-key enforcement per connection, not in the file, so it has to be
        // checked on the very connection that db::open hands back after the migrations.
        EXPECT_EQ(count(*opened, "PRAGMA foreign_keys"), 1);
    }
}

// Profiles 1 and 2, one account each with its owner link, and a category of each.
void add_two_profiles(db::Connection& connection)
{
    // The ids are written out because later inserts in the tests refer to them. Persons come
    // before the rows that point at them, so each reference has its target when it is made.
    exec_or_fail(connection, R"sql(
        INSERT INTO persons (id, name, is_primary) VALUES (1, 'Anna', 1), (2, 'Bram', 0);
        INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Joint', 'current'),
                                                                        (2, 2, 'Savings', 'savings');
        INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1), (2, 2);
        INSERT INTO categories (id, name, flow_type_group, person_id) VALUES (1, 'Food', 'outflow', 1),
                                                                             (2, 'Rent', 'outflow', 2);
    )sql");
}

// The tag ids 5, 9 and 12 have gaps on purpose: a rebuild that numbered the rows anew would give
// 1, 2 and 3, and the link rows would then point at the wrong tags or at none.
TEST(Migrations, FromVersion20RebuildsTagsAndKeepsTheirLinks)
{
    TempDir dir;
    {
        // This connection lives only in the inner block, so it is closed before db::open starts
        // and the upgrade works from what is stored in the file.
        db::Connection old = open_at_version(dir / "corvanest.db", 20);
        add_two_profiles(old);
        // At version 20 a tag may still lack a profile, and names are unique across all profiles.
        exec_or_fail(old, R"sql(
            INSERT INTO tags (id, name, color, person_id) VALUES (5, 'holiday', '#111111', 2),
                                                                 (9, 'orphan', NULL, NULL),
                                                                 (12, 'work', '#222222', 1);
            INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount)
            VALUES (7, 1, 1, '2024-03-05', '2024-03-01', 'outflow', 1, 1250);
            INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (7, 5), (7, 9), (7, 12);
            INSERT INTO documents (id, person_id, title, original_filename, stored_filename, mime_type, sha256,
                                   size_bytes)
            VALUES (3, 1, 'Receipt', 'r.pdf', 'ab.pdf', 'application/pdf', 'ab', 10);
            INSERT INTO document_tags (document_id, tag_id) VALUES (3, 9), (3, 12);
        )sql");
    }

    auto opened = db::open(dir / "corvanest.db");
    ASSERT_TRUE(opened) << opened.error();
    db::Connection& connection = *opened;
    // Rows prepared by open_at_version carry the fixed 2000 time stamp. Leaving those out shows
    // what this start recorded itself, which must begin at 21.
    EXPECT_EQ(column_values<std::int64_t>(connection,
                  "SELECT version FROM schema_version WHERE applied_at <> '2000-01-01 00:00:00' ORDER BY version"),
        versions_from(21));

    // Joining with || gives NULL as soon as one part is NULL, so the nullable colour goes through
    // COALESCE. Tag 9 had no profile and now belongs to profile 1; the other two keep theirs.
    EXPECT_EQ(column_values<std::string>(connection,
                  "SELECT id || ' ' || name || ' ' || COALESCE(color, '-') || ' ' || person_id FROM tags ORDER BY id"),
        (Texts { "5 holiday #111111 2", "9 orphan - 1", "12 work #222222 1" }));
    EXPECT_EQ(column_values<std::string>(
                  connection, "SELECT transaction_id || ':' || tag_id FROM transaction_tags ORDER BY tag_id"),
        (Texts { "7:5", "7:9", "7:12" }));
    EXPECT_EQ(column_values<std::string>(
                  connection, "SELECT document_id || ':' || tag_id FROM document_tags ORDER BY tag_id"),
        (Texts { "3:9", "3:12" }));
    EXPECT_EQ(count(connection, "SELECT count(*) FROM pragma_foreign_key_check"), 0);

    // The new rule: one name per profile, not one per database.
    EXPECT_TRUE(db::execute(connection, "INSERT INTO tags (name, person_id) VALUES ('holiday', 1)"));
    // Tag 5 is already profile 2's 'holiday', so this insert is a duplicate within one profile,
    // while the same name for profile 1 was accepted just above.
    EXPECT_FALSE(db::execute(connection, "INSERT INTO tags (name, person_id) VALUES ('holiday', 2)"));
}

// Migration 21 hands tag 4 to profile 1, which does not exist here, while tag 6 belongs to an
// existing profile. That makes exactly one dangling reference, the number in the expected message.
TEST(Migrations, TagWithoutProfileWhenProfileOneIsGoneFailsMigration21)
{
    TempDir dir;
    db::Connection connection = open_at_version(dir / "corvanest.db", 20);
    exec_or_fail(connection, R"sql(
        INSERT INTO persons (id, name) VALUES (2, 'Bram');
        INSERT INTO tags (id, name, person_id) VALUES (4, 'orphan', NULL), (6, 'kept', 2);
    )sql");

    // The migration runs directly on the open connection, not through db::open, so that the state
    // of this same connection can be examined after the failure.
    auto migrated = db::migrate(connection);
    ASSERT_FALSE(migrated);
    EXPECT_EQ(migrated.error(), "Migration 21 would leave 1 dangling foreign-key reference(s); rolled back.");

    EXPECT_EQ(schema_versions(connection), versions_from(1, 20));
    // A failed migration must hand the connection back usable: no transaction left open, and
    // foreign keys enforced again.
    EXPECT_FALSE(connection.in_transaction());
    EXPECT_EQ(count(connection, "PRAGMA foreign_keys"), 1);
    // The old table is back as it was: the tag keeps its NULL profile and the global name rule still holds.
    EXPECT_EQ(count(connection, "SELECT count(*) FROM tags WHERE id = 4 AND person_id IS NULL"), 1);
    EXPECT_EQ(count(connection, "SELECT count(*) FROM sqlite_master WHERE name = 'tags_new'"), 0);
    EXPECT_FALSE(db::execute(connection, "INSERT INTO tags (name, person_id) VALUES ('kept', 3)"));

    // db::open reports the same and closes; the file stays at version 20.
    auto opened = db::open(dir / "corvanest.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "Migration 21 would leave 1 dangling foreign-key reference(s); rolled back.");
    // The first connection is still open and reads the file again here, so this sees whatever the
    // failed db::open may have changed.
    auto version = db::read_schema_version(connection);
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(*version, 20);
}

// Both commitments are live and point at recurring item 1, which the unique index of migration 24
// does not allow. The earlier migrations are unaffected, so the file must stay at 23 with no trace
// of the index.
TEST(Migrations, TwoLiveCommitmentsForOneRecurringItemStopAtVersion23)
{
    TempDir dir;
    {
        db::Connection old = open_at_version(dir / "corvanest.db", 23);
        add_two_profiles(old);
        exec_or_fail(old, R"sql(
            INSERT INTO recurring_items (id, person_id, name, flow_type, category_id, amount, start_date)
            VALUES (1, 1, 'Insurance', 'outflow', 1, 9000, '2024-01-01');
            INSERT INTO periodic_commitments (id, person_id, name, category_id, amount, period, start_date,
                                              recurring_item_id)
            VALUES (1, 1, 'Insurance', 1, 9000, 'yearly', '2024-01-01', 1),
                   (2, 1, 'Insurance again', 1, 9000, 'yearly', '2024-01-01', 1);
        )sql");
    }

    auto opened = db::open(dir / "corvanest.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(),
        "Migration 24 failed: UNIQUE constraint failed: periodic_commitments.recurring_item_id. Database was rolled "
        "back safely.");

    // db::open would only run into the same failure again, so the file is examined and repaired
    // through a raw connection.
    db::Connection connection = open_raw(dir / "corvanest.db");
    EXPECT_EQ(schema_versions(connection), versions_from(1, 23));
    EXPECT_EQ(
        count(connection, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_commitment_recurring_item_live'"), 0);

    // Once one of them is soft-deleted the next start completes the upgrade.
    exec_or_fail(connection, "UPDATE periodic_commitments SET deleted_at = datetime('now') WHERE id = 2;");
    auto retried = db::migrate(connection);
    ASSERT_TRUE(retried) << retried.error();
    EXPECT_EQ(schema_versions(connection), versions_from(1));
}

// The file holds nothing but a version table with a number one above the latest. Any script that
// ran in spite of the refusal would add a table or a version row, and the two checks at the end
// would find it.
TEST(Migrations, NewerDatabaseIsRefusedWithoutRunningAnyScript)
{
    const std::int64_t newer_version = db::LATEST_SCHEMA_VERSION + 1;
    TempDir dir;
    {
        db::Connection newer = open_raw(dir / "corvanest.db");
        exec_or_fail(newer, "CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied_at TEXT);");
        ASSERT_TRUE(db::execute(newer, "INSERT INTO schema_version (version) VALUES (?1)", newer_version));
    }

    auto opened = db::open(dir / "corvanest.db");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(),
        "Database is at schema version " + std::to_string(newer_version) + ", but this app only supports up to "
            + std::to_string(db::LATEST_SCHEMA_VERSION) + ". Please update the app.");

    db::Connection connection = open_raw(dir / "corvanest.db");
    EXPECT_EQ(schema_support::table_names(connection), (Texts { "schema_version" }));
    EXPECT_EQ(schema_versions(connection), (std::vector<std::int64_t> { newer_version }));
}

// With rows 1 to 6 deleted, the recorded history is just 7. The upgrade must go on at 8 and leave
// the gap alone: the list afterwards starts at 7, and the schema still equals a fresh one because
// the earlier tables were there all along.
TEST(Migrations, OnlyTheHighestRecordedVersionCounts)
{
    TempDir dir;
    {
        db::Connection old = open_at_version(dir / "corvanest.db", 7);
        exec_or_fail(old, "DELETE FROM schema_version WHERE version <> 7;");
        auto version = db::read_schema_version(old);
        ASSERT_TRUE(version) << version.error();
        EXPECT_EQ(*version, 7);
    }

    auto opened = db::open(dir / "corvanest.db");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(schema_versions(*opened), versions_from(7));
    EXPECT_EQ(schema_support::schema_dump(*opened), fresh_schema_dump());
}

// A missing version table counts as version 0. Asking for the version must not create that table
// as a side effect, so sqlite_master has to stay empty.
TEST(Migrations, ReadingTheVersionOfAnEmptyDatabaseCreatesNothing)
{
    TempDir dir;
    db::Connection connection = open_raw(dir / "corvanest.db");
    auto version = db::read_schema_version(connection);
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(*version, 0);
    EXPECT_EQ(count(connection, "SELECT count(*) FROM sqlite_master"), 0);
}

// A read-only connection cannot write, so this would fail if reading the version tried to create
// or change anything first.
TEST(Migrations, VersionIsReadableThroughReadOnlyConnection)
{
    TestDb database(TestDb::Seed::No);
    auto reader = db::Connection::open(database.path(), db::OpenMode::ReadOnly);
    ASSERT_TRUE(reader) << reader.error();
    auto version = db::read_schema_version(*reader);
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(*version, db::LATEST_SCHEMA_VERSION);
}

// An action of 'set' is refused at version 1 and accepted after the upgrade, so the rule on the
// table really changed. The existing row must come through with its id, its NULL and its original
// time stamp, not a new one.
TEST(Migrations, AuditRowsSurviveTheRebuildOfVersion2)
{
    TempDir dir;
    {
        db::Connection old = open_at_version(dir / "corvanest.db", 1);
        exec_or_fail(old, R"sql(
            INSERT INTO audit_log (id, table_name, record_id, action, old_values, new_values, person_id, timestamp)
            VALUES (3, 'transactions', 7, 'delete', '{"a":1}', NULL, 2, '2023-05-06 07:08:09');
        )sql");
        // Only the three plain actions exist before version 2.
        EXPECT_FALSE(db::execute(old, "INSERT INTO audit_log (table_name, record_id, action) VALUES ('x', 0, 'set')"));
    }

    auto opened = db::open(dir / "corvanest.db");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(column_values<std::string>(*opened,
                  "SELECT id || '|' || table_name || '|' || record_id || '|' || action || '|' || old_values || '|' || "
                  "COALESCE(new_values, '-') || '|' || person_id || '|' || timestamp FROM audit_log"),
        (Texts { "3|transactions|7|delete|{\"a\":1}|-|2|2023-05-06 07:08:09" }));
    EXPECT_TRUE(db::execute(*opened, "INSERT INTO audit_log (table_name, record_id, action) VALUES ('x', 0, 'set')"));
}

TEST(Migrations, Version4GivesOwnerlessRowsToProfileOne)
{
    TempDir dir;
    {
        db::Connection old = open_at_version(dir / "corvanest.db", 3);
        exec_or_fail(old, R"sql(
            INSERT INTO persons (id, name) VALUES (1, 'Anna'), (2, 'Bram');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (4, 2, 'Savings', 'savings'),
                                                                            (8, 1, 'Joint', 'current');
            INSERT INTO categories (id, name, flow_type_group) VALUES (1, 'Food', 'outflow');
            INSERT INTO import_mappings (id, counterparty_pattern, category_id) VALUES (1, 'shop', 1);
            INSERT INTO tags (id, name) VALUES (1, 'holiday');
        )sql");
    }

    auto opened = db::open(dir / "corvanest.db");
    ASSERT_TRUE(opened) << opened.error();
    db::Connection& connection = *opened;
    // Each of these tables holds a single row, so count, which returns the integer the query
    // yields, gives that row's person_id here and not a number of rows.
    for (const char* table : { "categories", "import_mappings", "tags" }) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(connection, std::string("SELECT person_id FROM ") + table), 1);
    }
    // Each account gets a link to the profile it already named, included in the budget and with
    // the owner role: account 4 belongs to profile 2 and account 8 to profile 1.
    EXPECT_EQ(column_values<std::string>(connection,
                  "SELECT person_id || ' ' || account_id || ' ' || include_in_budget || ' ' || role "
                  "FROM person_accounts ORDER BY id"),
        (Texts { "2 4 1 owner", "1 8 1 owner" }));
    EXPECT_EQ(column_values<std::string>(connection, "SELECT key || '=' || value FROM settings"),
        (Texts { "last_active_person_id=1" }));
}

TEST(Migrations, Version4KeepsAnExistingLastActiveProfile)
{
    TempDir dir;
    {
        db::Connection old = open_at_version(dir / "corvanest.db", 3);
        exec_or_fail(old, "INSERT INTO settings (key, value) VALUES ('last_active_person_id', '2');");
    }
    auto opened = db::open(dir / "corvanest.db");
    ASSERT_TRUE(opened) << opened.error();
    // The query has no WHERE clause, so it would also show a second row added beside the existing
    // one.
    EXPECT_EQ(column_values<std::string>(*opened, "SELECT key || '=' || value FROM settings"),
        (Texts { "last_active_person_id=2" }));
}

TEST(Migrations, Version10ColoursCategoriesByIdFromThePalette)
{
    TempDir dir;
    {
        db::Connection old = open_at_version(dir / "corvanest.db", 9);
        exec_or_fail(old, R"sql(
            INSERT INTO persons (id, name) VALUES (1, 'Anna');
            WITH RECURSIVE ids(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM ids WHERE n < 20)
            INSERT INTO categories (id, name, flow_type_group, person_id) SELECT n, 'c' || n, 'outflow', 1 FROM ids;
            UPDATE categories SET color = '#abcdef' WHERE id = 20;
        )sql");
    }

    auto opened = db::open(dir / "corvanest.db");
    ASSERT_TRUE(opened) << opened.error();
    Texts colours = column_values<std::string>(*opened, "SELECT color FROM categories ORDER BY id");
    ASSERT_EQ(colours.size(), 20u);
    // The index is the id minus one, and the palette repeats after 18 entries: id 1 takes entry 0,
    // id 18 takes entry 17, and id 19 starts again at entry 0. Id 20 had its own colour and is
    // checked apart.
    for (std::size_t index = 0; index < 19; ++index) {
        SCOPED_TRACE("category " + std::to_string(index + 1));
        EXPECT_EQ(colours[index], palette::CATEGORY_PALETTE[index % 18]);
    }
    EXPECT_EQ(colours[19], "#abcdef");
}

// Batch 'one-account' has three transactions, all on account 1, so that account is recorded. Batch
// 'two-accounts' touches accounts 1 and 2, so its account stays NULL. The transaction without a
// batch id must not produce a batch.
TEST(Migrations, Version18RecordsBatchesCommittedBeforeIt)
{
    TempDir dir;
    {
        db::Connection old = open_at_version(dir / "corvanest.db", 17);
        add_two_profiles(old);
        exec_or_fail(old, R"sql(
            INSERT INTO person_accounts (person_id, account_id) VALUES (2, 1);
            INSERT INTO import_batches (batch_id, person_id, created_at) VALUES ('staged', 2, '2024-01-02 03:04:05'),
                                                                                ('both', 1, '2024-02-03 04:05:06');
            INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, category_id, amount,
                                      import_batch_id)
            VALUES (1, 1, '2024-03-01', '2024-03-01', 'outflow', 1, 100, 'one-account'),
                   (1, 1, '2024-03-02', '2024-03-01', 'outflow', 1, 200, 'one-account'),
                   (2, 1, '2024-03-02', '2024-03-01', 'outflow', 2, 300, 'one-account'),
                   (1, 1, '2024-03-03', '2024-03-01', 'outflow', 1, 400, 'two-accounts'),
                   (2, 2, '2024-03-03', '2024-03-01', 'outflow', 2, 500, 'two-accounts'),
                   (1, 1, '2024-03-04', '2024-03-01', 'outflow', 1, 600, 'both'),
                   (1, 1, '2024-03-04', '2024-03-01', 'outflow', 1, 700, NULL);
        )sql");
    }

    auto opened = db::open(dir / "corvanest.db");
    ASSERT_TRUE(opened) << opened.error();
    db::Connection& connection = *opened;
    // A batch that was still staged keeps its owner and time; a committed one that already had a row is kept too.
    EXPECT_EQ(column_values<std::string>(connection,
                  "SELECT batch_id || ' ' || COALESCE(person_id, '-') || ' ' || status || ' ' || "
                  "COALESCE(committed_at, '-') || ' ' || COALESCE(committed_account_id, '-') FROM import_batches "
                  "ORDER BY batch_id"),
        (Texts { "both 1 staging - -", "one-account - committed - 1", "staged 2 staging - -",
            "two-accounts - committed - -" }));
    EXPECT_EQ(column_values<std::string>(connection,
                  "SELECT created_at FROM import_batches WHERE batch_id IN ('staged', 'both') ORDER BY batch_id"),
        (Texts { "2024-02-03 04:05:06", "2024-01-02 03:04:05" }));
    // A text equals its own datetime() only when it is a valid time in SQLite's standard form, and
    // NULL never matches. The count of 2 therefore says that both newly recorded batches got a
    // proper creation time.
    EXPECT_EQ(
        count(connection,
            "SELECT count(*) FROM import_batches WHERE status = 'committed' AND created_at = datetime(created_at)"),
        2);
    // Participants are counted per batch and profile from the transactions: 'one-account' gives 2
    // for profile 1 and 1 for profile 2. 'both' gets a row although it is still staging, and
    // 'staged' gets none because no transaction names it.
    EXPECT_EQ(column_values<std::string>(connection,
                  "SELECT batch_id || ' ' || person_id || ' ' || imported_count FROM import_batch_participants "
                  "ORDER BY batch_id, person_id"),
        (Texts { "both 1 1", "one-account 1 2", "one-account 2 1", "two-accounts 1 1", "two-accounts 2 1" }));
}

TEST(Migrations, Version19GivesRecurringItemsTheirOnlyAccount)
{
    TempDir dir;
    {
        db::Connection old = open_at_version(dir / "corvanest.db", 18);
        // Profile 1: one live active account among a deleted and an inactive one. Profile 2: two live active
        // accounts. Profile 3: an inactive account only.
        exec_or_fail(old, R"sql(
            INSERT INTO persons (id, name) VALUES (1, 'Anna'), (2, 'Bram'), (3, 'Cees');
            INSERT INTO accounts (id, person_id, name, account_type, is_active, deleted_at)
            VALUES (1, 1, 'Old', 'current', 1, '2023-01-01 00:00:00'),
                   (2, 1, 'Dormant', 'current', 0, NULL),
                   (3, 1, 'Main', 'current', 1, NULL),
                   (4, 2, 'First', 'current', 1, NULL),
                   (5, 2, 'Second', 'savings', 1, NULL),
                   (6, 3, 'Asleep', 'current', 0, NULL);
            INSERT INTO person_accounts (person_id, account_id)
            VALUES (1, 1), (1, 2), (1, 3), (2, 4), (2, 5), (3, 6);
            INSERT INTO categories (id, name, flow_type_group, person_id) VALUES (1, 'Bills', 'outflow', 1);
            INSERT INTO recurring_items (id, person_id, name, flow_type, category_id, amount, start_date, deleted_at)
            VALUES (1, 1, 'Rent', 'outflow', 1, 1000, '2024-01-01', NULL),
                   (2, 1, 'Gone', 'outflow', 1, 1000, '2024-01-01', '2024-02-01 00:00:00'),
                   (3, 2, 'Gym', 'outflow', 1, 1000, '2024-01-01', NULL),
                   (4, 3, 'Phone', 'outflow', 1, 1000, '2024-01-01', NULL);
        )sql");
    }

    auto opened = db::open(dir / "corvanest.db");
    ASSERT_TRUE(opened) << opened.error();
    // Profile 1 has one usable account, 3, and its soft-deleted item 2 receives it too. Profile 2
    // has two candidates and profile 3 has none, so items 3 and 4 keep NULL instead of a guess.
    EXPECT_EQ(column_values<std::string>(
                  *opened, "SELECT id || ' ' || COALESCE(account_id, '-') FROM recurring_items ORDER BY id"),
        (Texts { "1 3", "2 3", "3 -", "4 -" }));
}

// The values of counter_iban must turn up under counter_account in both tables, including one that
// is a bare number. The neighbouring mutation_type and memo are read as well, so values shifted to
// another column would show.
TEST(Migrations, Version23KeepsTheCounterAccountValues)
{
    TempDir dir;
    {
        db::Connection old = open_at_version(dir / "corvanest.db", 22);
        add_two_profiles(old);
        exec_or_fail(old, R"sql(
            INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount,
                                      counter_iban, mutation_type, memo)
            VALUES (1, 1, 1, '2024-03-01', '2024-03-01', 'outflow', 1, 100, 'NL01BANK0123456789', 'ba', 'lunch');
            INSERT INTO import_staging (id, batch_id, counter_iban) VALUES (1, 'b', '1234567');
        )sql");
    }

    auto opened = db::open(dir / "corvanest.db");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(column_values<std::string>(
                  *opened, "SELECT counter_account || ' ' || mutation_type || ' ' || memo FROM transactions"),
        (Texts { "NL01BANK0123456789 ba lunch" }));
    EXPECT_EQ(column_values<std::string>(*opened, "SELECT counter_account FROM import_staging"), (Texts { "1234567" }));
}

// In profile 1, ids 1 and 3 keep 2 and 5, and ids 2, 4 and 7 then get 6, 7 and 8. In profile 2
// nothing is ordered yet, so ids 5 and 6 get 1 and 2.
TEST(Migrations, Version26NumbersUnorderedCategoriesAfterTheOthersOfTheirProfile)
{
    TempDir dir;
    {
        db::Connection old = open_at_version(dir / "corvanest.db", 25);
        exec_or_fail(old, R"sql(
            INSERT INTO persons (id, name, is_primary) VALUES (1, 'Anna', 1), (2, 'Bram', 0);
            INSERT INTO categories (id, person_id, name, flow_type_group, sort_order) VALUES
                (1, 1, 'a', 'outflow', 2), (2, 1, 'b', 'outflow', NULL), (3, 1, 'c', 'outflow', 5),
                (4, 1, 'd', 'outflow', NULL), (5, 2, 'e', 'outflow', NULL), (6, 2, 'f', 'outflow', NULL),
                (7, 1, 'g', 'outflow', NULL);
            UPDATE categories SET deleted_at = '2025-01-01 00:00:00' WHERE id = 4;
        )sql");
    }

    auto opened = db::open(dir / "corvanest.db");
    ASSERT_TRUE(opened) << opened.error();
    // Profile 1 goes on from its highest order (5), by id and archived rows included; profile 2 starts at 1.
    EXPECT_EQ(column_values<std::int64_t>(*opened, "SELECT sort_order FROM categories ORDER BY id"),
        (std::vector<std::int64_t> { 2, 6, 5, 7, 1, 2, 8 }));
}

// Two copies of the program started at once on a new folder: each migration reads the version again under the
// write lock, so the second start finds the work done instead of running migration 1 over it.
TEST(Migrations, TwoStartsOnANewFolderAtOnceBothSucceed)
{
    TempDir dir;
    const auto path = dir / "corvanest.db";
    // A third connection holds the write lock until both starts have begun, so they really start together.
    db::Connection holder = open_raw(path);
    // The journal mode comes first because SQLite cannot switch to write-ahead logging inside a
    // transaction. BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait
    // until the first write.
    exec_or_fail(holder, "PRAGMA journal_mode=WAL; BEGIN IMMEDIATE;");

    // Both results begin as errors, so a start that never stored its result fails the checks
    // below. Each thread writes to its own variable, and the test reads them only after the joins,
    // so no lock is needed.
    std::expected<db::Connection, std::string> first = std::unexpected(std::string("not started"));
    std::expected<db::Connection, std::string> second = std::unexpected(std::string("not started"));
    std::thread first_start([&] { first = db::open(path); });
    std::thread second_start([&] { second = db::open(path); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    exec_or_fail(holder, "ROLLBACK;");
    // Both threads are joined before any ASSERT, because a failed ASSERT returns from the test at
    // once and destroying a thread that is still joinable ends the whole process.
    first_start.join();
    second_start.join();

    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(schema_versions(*first), versions_from(1));
    EXPECT_EQ(schema_support::schema_dump(*second), fresh_schema_dump());
}

// Starts that race to create the same file: switching a new file to write-ahead logging can answer "busy" at
// once, without the busy timeout's wait; every start must wait its turn instead of failing.
TEST(Migrations, ThreeStartsCreatingTheSameFileAllSucceed)
{
    // A race does not show on every run, so it is tried twenty times, each in a new folder so that
    // the file has to be created again.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Declared before the connections, so it is destroyed after them and the folder object
        // outlives every open handle to the file in it.
        TempDir dir;
        const auto path = dir / "corvanest.db";
        std::vector<std::expected<db::Connection, std::string>> started;
        // The vector gets its full size before any thread starts. The threads keep references to
        // its elements, and adding one later could move them all.
        for (int i = 0; i < 3; ++i)
            started.emplace_back(std::unexpected(std::string("not started")));
        std::vector<std::thread> starts;
        for (auto& result : started)
            starts.emplace_back([&result, &path] { result = db::open(path); });
        for (auto& start : starts)
            start.join();
        for (const auto& result : started)
            ASSERT_TRUE(result) << result.error();
    }
}

}
