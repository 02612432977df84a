/*
 * Compares the schema of a fresh database with a description written out by hand, and then checks
 * the recorded migrations and the connection settings. The expected_schema list is the reference:
 * one test compares its table names with the database, another walks through it and compares
 * columns, foreign keys, indexes and CHECK constraints. Helpers from schema_support turn the real
 * schema into lines of text, so both sides must use exactly the same notation and order. A schema
 * change therefore needs a matching edit of the list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "db/migrations.hpp"
#include "schema_support.hpp"
#include "support/test_db.hpp"

// The final shape of every table of a fresh database, as the pragmas report it.
namespace {

using schema_support::count;
using Lines = std::vector<std::string>;

// One table in the textual form that the describe functions produce. Text keeps a mismatch
// readable in the test output, but it also makes every blank and the order of the lines
// significant.
struct ExpectedTable {
    // Used to look the table up in the database and as the label of its failures.
    std::string name;
    // "name TYPE[ NOT NULL][ DEFAULT expr][ PKn]", in physical order.
    Lines columns;
    // "from -> table(to) ON DELETE action", sorted.
    Lines foreign_keys;
    // "[origin] name[ UNIQUE] (columns)[ WHERE condition]", by name.
    Lines indexes;
    // Every CHECK constraint, exactly as the table's CREATE statement spells it.
    Lines checks;
};

// Builds the list on the first call and hands out the same constant object afterwards. Callers
// that need another order must sort a copy.
const std::vector<ExpectedTable>& expected_schema()
{
    // PK1 and PK2 give the position within the primary key, so document_tags has a key of two
    // columns. An INTEGER key of a single column is the rowid itself and has no index, while the
    // TEXT key of settings shows up as a [pk] index. The origin is [c] for CREATE INDEX, [u] for a
    // UNIQUE constraint and [pk] for a primary key; a unique index made with CREATE INDEX is
    // therefore [c] with UNIQUE. A foreign key without an ON DELETE clause reads NO ACTION, and
    // default expressions appear without their outer parentheses.
    static const std::vector<ExpectedTable> tables = {
        { "accounts",
            { "id INTEGER PK1", "person_id INTEGER NOT NULL", "name TEXT NOT NULL", "bank_name TEXT DEFAULT 'ING'",
                "account_type TEXT NOT NULL", "is_active BOOLEAN DEFAULT 1", "deleted_at TEXT",
                "import_account_number TEXT" },
            { "person_id -> persons(id) ON DELETE RESTRICT" }, {},
            { "CHECK (account_type IN ('current', 'savings', 'investment'))" } },
        { "alerts",
            { "id INTEGER PK1", "category_id INTEGER NOT NULL", "threshold REAL DEFAULT 0.85",
                "is_enabled BOOLEAN DEFAULT 1" },
            { "category_id -> categories(id) ON DELETE CASCADE" }, {}, {} },
        { "audit_log",
            { "id INTEGER PK1", "table_name TEXT NOT NULL", "record_id INTEGER NOT NULL", "action TEXT NOT NULL",
                "old_values TEXT", "new_values TEXT", "person_id INTEGER",
                "timestamp TEXT NOT NULL DEFAULT datetime('now')" },
            {}, { "[c] idx_audit_log_table (table_name, record_id)" },
            { "CHECK (action IN ('insert', 'update', 'delete', 'create', 'upsert', 'set', 'lock', 'unlock', "
              "'copy_forward', 'catch_up', 'deactivate', 'commit'))" } },
        { "backups", { "id INTEGER PK1", "timestamp TEXT NOT NULL", "file_path TEXT NOT NULL", "size_bytes INTEGER" },
            {}, {}, {} },
        { "balance_snapshots",
            { "id INTEGER PK1", "account_id INTEGER NOT NULL", "date TEXT NOT NULL", "balance INTEGER NOT NULL" },
            { "account_id -> accounts(id) ON DELETE RESTRICT" },
            { "[u] sqlite_autoindex_balance_snapshots_1 UNIQUE (account_id, date)" }, {} },
        { "budgets",
            { "id INTEGER PK1", "person_id INTEGER NOT NULL", "category_id INTEGER NOT NULL", "year INTEGER NOT NULL",
                "month INTEGER NOT NULL", "planned_amount INTEGER DEFAULT 0", "is_locked BOOLEAN DEFAULT 0" },
            { "category_id -> categories(id) ON DELETE RESTRICT", "person_id -> persons(id) ON DELETE RESTRICT" },
            { "[c] idx_budgets_lookup (person_id, year, month)",
                "[u] sqlite_autoindex_budgets_1 UNIQUE (person_id, category_id, year, month)" },
            { "CHECK (month BETWEEN 1 AND 12)", "CHECK (planned_amount >= 0)" } },
        { "categories",
            { "id INTEGER PK1", "name TEXT NOT NULL", "flow_type_group TEXT NOT NULL", "scope TEXT DEFAULT 'personal'",
                "split_ratio REAL DEFAULT 0.5", "sort_order INTEGER", "is_active BOOLEAN DEFAULT 1", "color TEXT",
                "deleted_at TEXT", "person_id INTEGER" },
            { "person_id -> persons(id) ON DELETE RESTRICT" }, { "[c] idx_categories_person (person_id)" },
            { "CHECK (flow_type_group IN ('inflow', 'outflow', 'savings_transfer', 'debt_payment', "
              "'internal_transfer'))",
                "CHECK (scope IN ('personal', 'shared'))" } },
        { "commitment_ignored_payments",
            { "id INTEGER PK1", "commitment_id INTEGER NOT NULL", "transaction_id INTEGER", "import_hash TEXT",
                "created_at TEXT NOT NULL DEFAULT datetime('now')" },
            { "commitment_id -> periodic_commitments(id) ON DELETE CASCADE",
                "transaction_id -> transactions(id) ON DELETE SET NULL" },
            { "[c] idx_cip_commitment (commitment_id)",
                "[c] idx_cip_hash (import_hash) WHERE import_hash IS NOT NULL" },
            {} },
        { "commitment_payments",
            { "commitment_id INTEGER NOT NULL", "transaction_id INTEGER NOT NULL PK1",
                "created_at TEXT NOT NULL DEFAULT datetime('now')" },
            { "commitment_id -> periodic_commitments(id) ON DELETE CASCADE",
                "transaction_id -> transactions(id) ON DELETE CASCADE" },
            { "[c] idx_commitment_payments_commitment (commitment_id)" }, {} },
        { "debts",
            { "id INTEGER PK1", "person_id INTEGER NOT NULL", "name TEXT NOT NULL", "original_amount INTEGER NOT NULL",
                "current_balance INTEGER NOT NULL", "interest_rate REAL DEFAULT 0", "minimum_payment INTEGER",
                "start_date TEXT NOT NULL", "category_id INTEGER", "is_active BOOLEAN DEFAULT 1" },
            { "category_id -> categories(id) ON DELETE RESTRICT", "person_id -> persons(id) ON DELETE RESTRICT" }, {},
            { "CHECK (original_amount > 0)", "CHECK (current_balance >= 0)" } },
        { "document_tags", { "document_id INTEGER NOT NULL PK1", "tag_id INTEGER NOT NULL PK2" },
            { "document_id -> documents(id) ON DELETE CASCADE", "tag_id -> tags(id) ON DELETE CASCADE" },
            { "[c] idx_document_tags_tag (tag_id)",
                "[pk] sqlite_autoindex_document_tags_1 UNIQUE (document_id, tag_id)" },
            {} },
        { "documents",
            { "id INTEGER PK1", "person_id INTEGER NOT NULL", "transaction_id INTEGER", "title TEXT NOT NULL",
                "description TEXT", "original_filename TEXT NOT NULL", "stored_filename TEXT NOT NULL",
                "mime_type TEXT NOT NULL", "sha256 TEXT NOT NULL", "size_bytes INTEGER NOT NULL", "doc_date TEXT",
                "created_at TEXT NOT NULL DEFAULT datetime('now')" },
            { "person_id -> persons(id) ON DELETE RESTRICT", "transaction_id -> transactions(id) ON DELETE SET NULL" },
            { "[c] idx_documents_person (person_id, created_at)", "[c] idx_documents_sha (sha256)",
                "[c] idx_documents_transaction (transaction_id)" },
            { "CHECK (size_bytes >= 0)" } },
        { "import_batch_participants",
            { "batch_id TEXT NOT NULL PK1", "person_id INTEGER NOT NULL PK2", "imported_count INTEGER NOT NULL" },
            { "batch_id -> import_batches(batch_id) ON DELETE CASCADE", "person_id -> persons(id) ON DELETE CASCADE" },
            { "[pk] sqlite_autoindex_import_batch_participants_1 UNIQUE (batch_id, person_id)" }, {} },
        { "import_batches",
            { "batch_id TEXT PK1", "person_id INTEGER", "status TEXT NOT NULL DEFAULT 'staging'",
                "created_at TEXT NOT NULL DEFAULT datetime('now')", "committed_at TEXT",
                "committed_account_id INTEGER" },
            { "committed_account_id -> accounts(id) ON DELETE SET NULL",
                "person_id -> persons(id) ON DELETE SET NULL" },
            { "[pk] sqlite_autoindex_import_batches_1 UNIQUE (batch_id)" },
            { "CHECK (status IN ('staging', 'committed'))" } },
        { "import_mappings",
            { "id INTEGER PK1", "bank_name TEXT DEFAULT 'ING'", "counterparty_pattern TEXT",
                "category_id INTEGER NOT NULL", "person_id INTEGER" },
            { "category_id -> categories(id) ON DELETE RESTRICT", "person_id -> persons(id) ON DELETE RESTRICT" },
            { "[c] idx_import_mappings_person (person_id)" }, {} },
        { "import_staging",
            { "id INTEGER PK1", "batch_id TEXT NOT NULL", "raw_date TEXT", "raw_amount TEXT", "raw_description TEXT",
                "raw_counterparty TEXT", "parsed_date TEXT", "parsed_amount INTEGER", "suggested_flow_type TEXT",
                "suggested_category_id INTEGER", "computed_hash TEXT", "duplicate_of_id INTEGER",
                "validation_error TEXT", "is_confirmed BOOLEAN DEFAULT 0",
                "created_at TEXT NOT NULL DEFAULT datetime('now')", "is_refund INTEGER NOT NULL DEFAULT 0",
                "counter_account TEXT", "mutation_type TEXT", "memo TEXT", "source_line INTEGER", "own_account TEXT" },
            { "suggested_category_id -> categories(id) ON DELETE NO ACTION" }, {}, {} },
        { "import_staging_splits",
            { "id INTEGER PK1", "staging_row_id INTEGER NOT NULL", "category_id INTEGER NOT NULL",
                "amount INTEGER NOT NULL", "note TEXT", "created_at TEXT NOT NULL DEFAULT datetime('now')" },
            { "category_id -> categories(id) ON DELETE NO ACTION",
                "staging_row_id -> import_staging(id) ON DELETE CASCADE" },
            { "[c] idx_import_splits_row (staging_row_id)" }, { "CHECK (amount > 0)" } },
        { "periodic_commitments",
            { "id INTEGER PK1", "person_id INTEGER NOT NULL", "name TEXT NOT NULL", "category_id INTEGER NOT NULL",
                "amount INTEGER NOT NULL", "period TEXT NOT NULL", "start_date TEXT NOT NULL", "end_date TEXT",
                "account_id INTEGER", "recurring_item_id INTEGER", "is_active BOOLEAN DEFAULT 1",
                "created_at TEXT NOT NULL DEFAULT datetime('now')", "deleted_at TEXT",
                "allocation_mode TEXT NOT NULL DEFAULT 'cadence'", "auto_link BOOLEAN DEFAULT 0" },
            { "account_id -> accounts(id) ON DELETE SET NULL", "category_id -> categories(id) ON DELETE RESTRICT",
                "person_id -> persons(id) ON DELETE RESTRICT",
                "recurring_item_id -> recurring_items(id) ON DELETE SET NULL" },
            { "[c] idx_commitment_recurring_item_live UNIQUE (recurring_item_id) WHERE recurring_item_id IS NOT NULL "
              "AND deleted_at IS NULL",
                "[c] idx_commitments_category (category_id)", "[c] idx_commitments_person (person_id, is_active)" },
            { "CHECK (amount > 0)", "CHECK (period IN ('monthly', 'quarterly', 'yearly'))",
                "CHECK (allocation_mode IN ('cadence', 'spread'))" } },
        { "person_accounts",
            { "id INTEGER PK1", "person_id INTEGER NOT NULL", "account_id INTEGER NOT NULL",
                "include_in_budget BOOLEAN DEFAULT 1", "role TEXT DEFAULT 'owner'" },
            { "account_id -> accounts(id) ON DELETE CASCADE", "person_id -> persons(id) ON DELETE CASCADE" },
            { "[c] idx_person_accounts_account (account_id)", "[c] idx_person_accounts_person (person_id)",
                "[u] sqlite_autoindex_person_accounts_1 UNIQUE (person_id, account_id)" },
            { "CHECK (role IN ('owner', 'viewer'))" } },
        { "persons",
            { "id INTEGER PK1", "name TEXT NOT NULL", "is_primary BOOLEAN DEFAULT 0", "planning_start_year INTEGER" },
            {}, {}, {} },
        { "recurring_items",
            { "id INTEGER PK1", "person_id INTEGER NOT NULL", "name TEXT NOT NULL", "flow_type TEXT NOT NULL",
                "category_id INTEGER NOT NULL", "amount INTEGER NOT NULL", "billing_cycle TEXT DEFAULT 'monthly'",
                "billing_day INTEGER DEFAULT 1", "start_date TEXT NOT NULL", "end_date TEXT",
                "is_active BOOLEAN DEFAULT 1", "auto_create BOOLEAN DEFAULT 1", "last_generated_at TEXT",
                "deleted_at TEXT", "account_id INTEGER" },
            { "account_id -> accounts(id) ON DELETE SET NULL", "category_id -> categories(id) ON DELETE RESTRICT",
                "person_id -> persons(id) ON DELETE RESTRICT" },
            {},
            { "CHECK (flow_type IN ('inflow', 'outflow', 'savings_transfer', 'debt_payment'))", "CHECK (amount > 0)",
                "CHECK (billing_cycle IN ('monthly', 'yearly', 'quarterly'))",
                "CHECK (billing_day BETWEEN 1 AND 31)" } },
        { "schema_version", { "version INTEGER PK1", "applied_at TEXT NOT NULL DEFAULT datetime('now')" }, {}, {}, {} },
        { "settings", { "key TEXT PK1", "value TEXT NOT NULL" }, {},
            { "[pk] sqlite_autoindex_settings_1 UNIQUE (key)" }, {} },
        { "savings_goals",
            { "id INTEGER PK1", "person_id INTEGER NOT NULL", "name TEXT NOT NULL", "target_amount INTEGER NOT NULL",
                "target_date TEXT", "category_id INTEGER", "is_active BOOLEAN DEFAULT 1" },
            { "category_id -> categories(id) ON DELETE RESTRICT", "person_id -> persons(id) ON DELETE RESTRICT" }, {},
            { "CHECK (target_amount > 0)" } },
        { "tags", { "id INTEGER PK1", "name TEXT NOT NULL", "color TEXT", "person_id INTEGER NOT NULL" },
            { "person_id -> persons(id) ON DELETE RESTRICT" },
            { "[c] idx_tags_person (person_id)", "[u] sqlite_autoindex_tags_1 UNIQUE (person_id, name)" }, {} },
        { "transaction_splits",
            { "id INTEGER PK1", "transaction_id INTEGER NOT NULL", "category_id INTEGER NOT NULL",
                "amount INTEGER NOT NULL", "note TEXT", "created_at TEXT NOT NULL DEFAULT datetime('now')" },
            { "category_id -> categories(id) ON DELETE NO ACTION",
                "transaction_id -> transactions(id) ON DELETE CASCADE" },
            { "[c] idx_splits_transaction (transaction_id)" }, { "CHECK (amount > 0)" } },
        { "transaction_tags", { "transaction_id INTEGER NOT NULL PK1", "tag_id INTEGER NOT NULL PK2" },
            { "tag_id -> tags(id) ON DELETE CASCADE", "transaction_id -> transactions(id) ON DELETE CASCADE" },
            { "[pk] sqlite_autoindex_transaction_tags_1 UNIQUE (transaction_id, tag_id)" }, {} },
        { "transactions",
            { "id INTEGER PK1", "person_id INTEGER NOT NULL", "account_id INTEGER NOT NULL",
                "destination_account_id INTEGER", "date TEXT NOT NULL", "effective_date TEXT NOT NULL",
                "flow_type TEXT NOT NULL", "category_id INTEGER NOT NULL", "amount INTEGER NOT NULL",
                "description TEXT", "recurring_id INTEGER", "generated_for_period TEXT", "import_hash TEXT",
                "import_batch_id TEXT", "counterparty TEXT", "is_refund INTEGER NOT NULL DEFAULT 0",
                "counter_account TEXT", "mutation_type TEXT", "memo TEXT" },
            { "account_id -> accounts(id) ON DELETE RESTRICT", "category_id -> categories(id) ON DELETE RESTRICT",
                "destination_account_id -> accounts(id) ON DELETE RESTRICT",
                "person_id -> persons(id) ON DELETE RESTRICT",
                "recurring_id -> recurring_items(id) ON DELETE NO ACTION" },
            { "[c] idx_transactions_account_person (account_id, person_id)",
                "[c] idx_transactions_booked_by_hand (person_id, effective_date, date, account_id, amount, flow_type, "
                "counterparty, import_hash) WHERE import_hash IS NULL",
                "[c] idx_transactions_category (category_id, effective_date)",
                "[c] idx_transactions_effective_date (effective_date)",
                "[c] idx_transactions_import_hash (import_hash)",
                "[c] idx_transactions_person_month_totals (person_id, effective_date, category_id, flow_type, amount, "
                "is_refund, account_id)",
                "[u] sqlite_autoindex_transactions_1 UNIQUE (recurring_id, generated_for_period)" },
            { "CHECK (flow_type IN ('inflow', 'outflow', 'savings_transfer', 'debt_payment', 'internal_transfer'))",
                "CHECK (amount > 0)" } },
    };
    return tables;
}

std::string table_sql(db::Connection& connection, const std::string& table)
{
    // The name is bound as a parameter, not pasted into the statement. The type filter leaves out
    // indexes, which have rows of their own in sqlite_master.
    auto sql = db::query_value<std::string>(
        connection, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", table);
    // An ASSERT cannot be used here, because it returns without a value and this function returns
    // a string. The failure is recorded and the caller carries on.
    EXPECT_TRUE(sql) << table;
    // With no statement to search, the caller gets an empty text, and each CHECK expected of that
    // table is then reported as missing as well.
    return sql.value_or("");
}

// Counts matches with regard to case and includes overlapping ones, so "aa" is found twice in
// "aaa". For the word CHECK, which cannot overlap itself, this is the plain number of occurrences.
std::size_t occurrences(std::string_view haystack, std::string_view needle)
{
    std::size_t found = 0;
    // Moves on by one character after a match, which guarantees progress and ends the loop once
    // find reports npos.
    for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1))
        ++found;
    return found;
}

// Checks the names in both directions: a table missing from the database and one missing from the
// list both make the comparison fail. Nothing is said here about the contents of the tables.
TEST(SchemaShape, FreshDatabaseHasExactlyTheExpectedTables)
{
    // Works on a database without seed rows, since the schema alone is of interest.
    TestDb database(TestDb::Seed::No);
    Lines expected;
    for (const ExpectedTable& table : expected_schema())
        expected.push_back(table.name);
    // The list is not strictly alphabetical, as settings stands before savings_goals. Sorting the
    // names brings them into a fixed order for the comparison below, so a new table may be entered
    // anywhere.
    std::ranges::sort(expected);
    // Looks at the list and not at the database. Adding or removing a table means changing this
    // number too, so an entry cannot slip out of the list together with its table unnoticed.
    EXPECT_EQ(expected.size(), 28u);
    // Compares element by element, so the names from the database have to arrive sorted as well.
    EXPECT_EQ(schema_support::table_names(database.connection()), expected);
    // No views, no triggers, and no AUTOINCREMENT bookkeeping.
    EXPECT_EQ(
        count(database.connection(), "SELECT count(*) FROM sqlite_master WHERE type NOT IN ('table', 'index')"), 0);
    // A table with AUTOINCREMENT would make SQLite create its own sqlite_sequence table. LIKE
    // ignores the case of ASCII letters, and the indexes SQLite makes itself have NULL as their
    // sql, which never matches.
    EXPECT_EQ(count(database.connection(), "SELECT count(*) FROM sqlite_master WHERE sql LIKE '%AUTOINCREMENT%'"), 0);
}

// Walks through the list once and compares each table in four respects. The checks in the loop do
// not stop the test, so one run reports the differences of all tables together.
TEST(SchemaShape, EveryTableHasItsColumnsForeignKeysIndexesAndChecks)
{
    TestDb database(TestDb::Seed::No);
    db::Connection& connection = database.connection();
    // Adds up the indexes listed per table for the comparison after the loop. The lists hold 35 at
    // present, the automatic ones included, since those also have a row in sqlite_master. An index
    // on a table outside the list would make the two totals differ.
    std::size_t indexes_seen = 0;
    for (const ExpectedTable& table : expected_schema()) {
        // Names the table in each failure of this round, which the compared lines alone would not
        // always reveal.
        SCOPED_TRACE(table.name);
        // The order counts: a column added at the end of the table belongs at the end of the list,
        // as with person_id in categories.
        EXPECT_EQ(schema_support::describe_columns(connection, table.name), table.columns);
        // A copy, because the shared list is constant and has to be sorted before it can be
        // compared.
        Lines foreign_keys = table.foreign_keys;
        std::ranges::sort(foreign_keys);
        // Only the expected side is sorted here, so the helper has to return its lines sorted by
        // their whole text, beginning with the referring column.
        EXPECT_EQ(schema_support::describe_foreign_keys(connection, table.name), foreign_keys);
        // Unlike the foreign keys, the expected indexes are not sorted first. They have to stand
        // in the list in the order of their names, with idx_ before sqlite_autoindex_.
        EXPECT_EQ(schema_support::describe_indexes(connection, table.name), table.indexes);
        indexes_seen += table.indexes.size();

        std::string sql = table_sql(connection, table.name);
        // Searches for the exact spelling, blanks and the order of values included. Rewording a
        // constraint without changing its meaning still calls for an edit of the list.
        for (const std::string& check : table.checks)
            EXPECT_NE(sql.find(check), std::string::npos) << "missing " << check << " in\n" << sql;
        // The search above shows that the listed constraints exist; this count shows that there
        // are no others. For budgets the word must occur exactly twice, for persons not at all. It
        // counts the bare word, so a remark containing CHECK inside the CREATE statement would be
        // counted as well.
        EXPECT_EQ(occurrences(sql, "CHECK"), table.checks.size()) << sql;
    }
    // Every index of the database belongs to one of the tables above.
    EXPECT_EQ(count(connection, "SELECT count(*) FROM sqlite_master WHERE type = 'index'"),
        static_cast<std::int64_t>(indexes_seen));
}

// Checks the bookkeeping in schema_version from three sides: the list of versions, the version the
// program reads back, and the time stamps. The last query counts rows whose applied_at survives a
// pass through datetime() unchanged and has 19 characters, which is 10 for the date, 1 blank and 8
// for the time. An unreadable time becomes NULL there and is not counted, so the total falls short
// of the latest version.
TEST(SchemaShape, FreshDatabaseRecordsEveryMigrationOnce)
{
    TestDb database(TestDb::Seed::No);
    db::Connection& connection = database.connection();
    // Compares the whole list, so a skipped or repeated version shows up even when the highest
    // number is right.
    EXPECT_EQ(schema_support::schema_versions(connection), schema_support::versions_from(1));
    auto version = db::read_schema_version(connection);
    // Stops the test on failure, because the next line reads the value out of the result.
    ASSERT_TRUE(version) << version.error();
    EXPECT_EQ(*version, db::LATEST_SCHEMA_VERSION);
    // applied_at comes from datetime('now'): date, a blank and the time to the second.
    EXPECT_EQ(
        count(connection,
            "SELECT count(*) FROM schema_version WHERE applied_at = datetime(applied_at) AND length(applied_at) = 19"),
        db::LATEST_SCHEMA_VERSION);
}

// Checks settings of the opened connection and not the schema. The constraint tests depend on
// them, as ON DELETE actions and foreign key refusals do not happen while enforcement is off.
TEST(SchemaShape, OpenedConnectionUsesWriteAheadLogAndForeignKeys)
{
    TestDb database(TestDb::Seed::No);
    auto journal = db::query_value<std::string>(database.connection(), "PRAGMA journal_mode");
    // Has to stop the test, since the value is dereferenced on the next line.
    ASSERT_TRUE(journal);
    EXPECT_EQ(*journal, "wal");
    // Enforcement belongs to the connection and is not stored in the file, so it has to be
    // switched on each time a database is opened.
    EXPECT_EQ(count(database.connection(), "PRAGMA foreign_keys"), 1);
    // The check yields one row for each reference without a parent, so zero means that none
    // dangles.
    EXPECT_EQ(count(database.connection(), "SELECT count(*) FROM pragma_foreign_key_check"), 0);
}

// A commit is on disk before it is acknowledged: every connection to the file flushes the log at each commit,
// the one the program opens and any second one (backups, checks) alike.
TEST(SchemaShape, EveryConnectionFlushesEachCommitToDisk)
{
    TestDb database(TestDb::Seed::No);
    constexpr std::int64_t FULL = 2;
    EXPECT_EQ(count(database.connection(), "PRAGMA synchronous"), FULL);
    // Opens the same file a second time while the first connection is still in use. The
    // synchronous level is kept per connection and not in the file, so the first result says
    // nothing about this one. Declared after the database, the second connection is closed before
    // the database object goes away.
    auto other = db::Connection::open(database.path(), db::OpenMode::ReadWriteCreate);
    // Stops the test if the file cannot be opened, because the next line dereferences the
    // connection.
    ASSERT_TRUE(other) << other.error();
    // Reads the level without setting it, so the value must come from the way the connection was
    // opened.
    EXPECT_EQ(count(*other, "PRAGMA synchronous"), FULL);
}

}
