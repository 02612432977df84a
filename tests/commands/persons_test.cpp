/*
 * Drives the commands that read, create, change and delete profiles through the dispatcher and
 * compares most answers as exact JSON text. Effects on the database are checked with dumps:
 * `rows_of` turns a table into JSON rows, `whole_database` does so for every table to show that a
 * refused command changed nothing, and `owned_by` does so for one profile's rows, to compare them
 * before and after a deletion. `rows_of_every_kind` supplies the data for the larger deletions.
 * The helpers that take the state's lock give it back before they return, so tests can alternate
 * them with commands.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"

namespace {

constexpr const char* LAST_PROFILE_ERROR
    = R"({"ok":false,"error":{"code":"last_profile","kind":"validation","message":"The last profile cannot be removed"}})";
// The answer for an id that no profile has, given by reading, updating and extending alike.
// Deleting does not use it: an unknown id there is answered like a known one.
constexpr const char* NO_ROWS_ERROR
    = R"({"ok":false,"error":{"code":null,"kind":"database","message":"Query returned no rows"}})";
constexpr const char* NULL_ANSWER = R"({"ok":true,"value":null})";

// Returns nothing because the ASSERT macros need a void function. A failure ends this helper and
// marks the test as failed, but the test itself runs on. The lock lasts until the helper returns.
void exec(DispatchFixture& fixture, const std::string& sql)
{
    auto lock = fixture.state().lock();
    ASSERT_TRUE(lock);
    auto executed = lock->connection().execute_batch(sql);
    ASSERT_TRUE(executed) << executed.error().debug_text() << "\n" << sql;
}

// The one audit row a change of a profile writes, of that profile and action, with no old values, no profile of its
// own and these new values; the change tells the page nothing.
void expect_one_audit_row(
    DispatchFixture& fixture, std::int64_t record, const std::string& action, const std::string& new_values)
{
    // The first count ties the row to the record and the action and requires both `old_values` and
    // `person_id` to be NULL. The id of the changed profile is therefore found in `record_id`
    // alone.
    EXPECT_EQ(
        fixture.query<std::int64_t>("SELECT count(*) FROM audit_log WHERE table_name = 'persons' AND record_id = "
            + std::to_string(record) + " AND action = '" + action + "' AND old_values IS NULL AND person_id IS NULL"),
        1);
    // This query has no filter, so the helper suits a database in which the command under test
    // wrote the only audit row. The tests that use it in a loop build a new fixture for each case.
    EXPECT_EQ(fixture.query<std::string>("SELECT new_values FROM audit_log"), new_values);
    EXPECT_TRUE(fixture.app.events.empty());
}

// Every row of a table that matches a filter (with ?1 bound to `person`), each as a JSON array of its columns
// in physical order, in row id order. `skipped_column` is left out of the arrays when given.
std::vector<std::string> rows_of(DispatchFixture& fixture, const std::string& table, const std::string& filter,
    std::int64_t person, const std::string& skipped_column = "")
{
    // Works in two steps under one lock: the column names are read from the schema first, then a
    // query is built that packs those columns into one JSON text per row. A column added to a
    // table is thus compared without any change here, but it also shows up in the rows that tests
    // spell out in full.
    auto lock = fixture.state().lock();
    EXPECT_TRUE(lock);
    auto& connection = lock->connection();
    auto columns = db::query_all(
        connection, "SELECT name FROM pragma_table_info(?1) WHERE name != ?2 ORDER BY cid",
        [](db::Row& row) { return row.get<std::string>(0); }, table, skipped_column)
                       .value();
    std::string list;
    for (const auto& column : columns)
        list += (list.empty() ? "\"" : ", \"") + column + "\"";
    // A table name cannot be bound, so it is quoted into the text. `person` is bound whatever the
    // filter says, and SQLite refuses a value for a parameter the statement lacks, so a filter has
    // to mention ?1. Callers that want every row pass "?1 = ?1", which is true for any number.
    auto sql = "SELECT json_array(" + list + ") FROM \"" + table + "\" WHERE " + filter + " ORDER BY rowid";
    auto rows = db::query_all(
        connection, sql, [](db::Row& row) { return row.get<std::string>(0); }, person);
    EXPECT_TRUE(rows) << (rows ? "" : rows.error().debug_text()) << "\n" << sql;
    // A failed query has been reported above and reads as an empty list, so the caller can go on
    // comparing.
    return rows.value_or(std::vector<std::string> {});
}

// The whole database, every table, as text rows.
std::map<std::string, std::vector<std::string>> whole_database(DispatchFixture& fixture)
{
    // The names come from the schema, so the dump takes in the audit log and the settings as well
    // as the profiles' own tables. Two equal dumps therefore also mean that no audit row was
    // added.
    std::vector<std::string> tables;
    {
        // The inner block ends the lock before the loop below, since `rows_of` takes it again for
        // every table.
        auto lock = fixture.state().lock();
        tables = db::query_all(
            lock->connection(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", [](db::Row& row) {
                return row.get<std::string>(0);
            }).value();
    }
    std::map<std::string, std::vector<std::string>> dump;
    for (const auto& table : tables)
        dump[table] = rows_of(fixture, table, "?1 = ?1", 0);
    return dump;
}

// The rows a profile owns, table by table. Accounts are the ones it owns or is linked to, read without their
// owner column, so that an account handed over from one profile to another reads the same before and after.
struct Ownership {
    // `filter` selects the profile's rows and uses ?1 for its id. A table without a profile column
    // is reached through its parent, for instance the parts of a transaction through
    // `transactions`. `skipped_column` is passed on to `rows_of`.
    const char* table;
    const char* filter;
    const char* skipped_column = "";
};

// One entry per table, because `owned_by` stores the rows under the table's name and a second
// entry would overwrite the first. Balance snapshots follow the same rule as accounts, owned or
// linked, so that those of a shared account read the same after a handover. A new table that holds
// a profile's data needs an entry here and a row in `rows_of_every_kind`; the deletion test
// reports a listed table left without rows.
const std::vector<Ownership> OWNED_ROWS = {
    { "persons", "id = ?1" },
    { "accounts", "person_id = ?1 OR id IN (SELECT account_id FROM person_accounts WHERE person_id = ?1)",
        "person_id" },
    { "person_accounts", "person_id = ?1" },
    { "balance_snapshots",
        "account_id IN (SELECT id FROM accounts WHERE person_id = ?1) OR account_id IN (SELECT account_id FROM "
        "person_accounts WHERE person_id = ?1)" },
    { "categories", "person_id = ?1" },
    { "tags", "person_id = ?1" },
    { "transactions", "person_id = ?1" },
    { "transaction_splits", "transaction_id IN (SELECT id FROM transactions WHERE person_id = ?1)" },
    { "transaction_tags", "transaction_id IN (SELECT id FROM transactions WHERE person_id = ?1)" },
    { "budgets", "person_id = ?1" },
    { "savings_goals", "person_id = ?1" },
    { "debts", "person_id = ?1" },
    { "recurring_items", "person_id = ?1" },
    { "periodic_commitments", "person_id = ?1" },
    { "commitment_payments", "commitment_id IN (SELECT id FROM periodic_commitments WHERE person_id = ?1)" },
    { "commitment_ignored_payments", "commitment_id IN (SELECT id FROM periodic_commitments WHERE person_id = ?1)" },
    { "documents", "person_id = ?1" },
    { "document_tags", "document_id IN (SELECT id FROM documents WHERE person_id = ?1)" },
    { "alerts", "category_id IN (SELECT id FROM categories WHERE person_id = ?1)" },
    { "import_mappings", "person_id = ?1" },
    { "import_batches", "person_id = ?1" },
    { "import_batch_participants", "person_id = ?1" },
    { "import_staging", "batch_id IN (SELECT batch_id FROM import_batches WHERE person_id = ?1)" },
    { "import_staging_splits",
        "staging_row_id IN (SELECT id FROM import_staging WHERE batch_id IN (SELECT batch_id FROM import_batches "
        "WHERE person_id = ?1))" },
};

// Every listed table gets a key, also when the profile has no row in it. The deletion test uses
// those empty lists to find kinds that its data does not cover.
std::map<std::string, std::vector<std::string>> owned_by(DispatchFixture& fixture, std::int64_t person)
{
    std::map<std::string, std::vector<std::string>> owned;
    for (const auto& kind : OWNED_ROWS)
        owned[kind.table] = rows_of(fixture, kind.table, kind.filter, person, kind.skipped_column);
    return owned;
}

// Gives profile `p` a row of every kind a profile can own, with ids p*100 + n. Account p*100+1 is linked to
// `p` alone; account p*100+2 is owned by `p` and also linked to `other`.
std::string rows_of_every_kind(int p, int other)
{
    // The factor of 100 keeps the two profiles' ids apart: for profile 2, `id(1)` is 201 and
    // `id(2)` is 202. Tests refer to these numbers directly.
    auto id = [&](int n) { return std::to_string(p * 100 + n); };
    auto P = std::to_string(p);
    auto O = std::to_string(other);
    // Both profiles must exist before this runs, because the shared account is linked to `other`
    // as well. Rows come after the rows they refer to, so the order of the statements has to be
    // kept. Some of them are marked deleted through `deleted_at` and yet are still referred to:
    // the second transaction and one of the parts use category `id(2)`. Of the two import batches
    // one is still in staging and one is committed, since a deletion treats them differently.
    return "INSERT INTO categories (id, name, flow_type_group, person_id) VALUES (" + id(1) + ", 'Winkel', 'outflow', "
        + P + ");" + "INSERT INTO categories (id, name, flow_type_group, person_id, deleted_at) VALUES (" + id(2)
        + ", 'Oud', 'outflow', " + P + ", '2025-01-01 00:00:00');" + "INSERT INTO tags (id, name, person_id) VALUES ("
        + id(1) + ", 'bon', " + P + ");" + "INSERT INTO accounts (id, person_id, name, account_type) VALUES (" + id(1)
        + ", " + P + ", 'Eigen', 'current'), (" + id(2) + ", " + P + ", 'Gedeeld', 'current');"
        + "INSERT INTO person_accounts (person_id, account_id) VALUES (" + P + ", " + id(1) + "), (" + P + ", " + id(2)
        + "), (" + O + ", " + id(2) + ");" + "INSERT INTO balance_snapshots (id, account_id, date, balance) VALUES ("
        + id(1) + ", " + id(1) + ", '2026-01-31', 1000), (" + id(2) + ", " + id(2) + ", '2026-01-31', -50);"
        + "INSERT INTO recurring_items (id, person_id, name, flow_type, category_id, amount, start_date, account_id, "
          "deleted_at) VALUES ("
        + id(1) + ", " + P + ", 'Huur', 'outflow', " + id(1) + ", 900, '2026-01-01', " + id(1) + ", NULL), (" + id(2)
        + ", " + P + ", 'Weg', 'outflow', " + id(1) + ", 5, '2026-01-01', NULL, '2026-02-01 00:00:00');"
        + "INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount, "
          "recurring_id, generated_for_period, import_batch_id) VALUES ("
        + id(1) + ", " + P + ", " + id(1) + ", '2026-01-05', '2026-01-01', 'outflow', " + id(1) + ", 300, " + id(1)
        + ", '2026-01', 'committed-" + P + "'), (" + id(2) + ", " + P + ", " + id(2)
        + ", '2026-01-06', '2026-01-01', 'outflow', " + id(2) + ", 40, NULL, NULL, NULL);"
        + "INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (" + id(1) + ", " + id(1)
        + ", 200), (" + id(1) + ", " + id(2) + ", 100);"
        + "INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (" + id(1) + ", " + id(1) + ");"
        + "INSERT INTO budgets (person_id, category_id, year, month, planned_amount) VALUES (" + P + ", " + id(1)
        + ", 2026, 1, 500);" + "INSERT INTO savings_goals (person_id, name, target_amount, category_id) VALUES (" + P
        + ", 'Auto', 10000, " + id(1) + ");"
        + "INSERT INTO debts (person_id, name, original_amount, current_balance, start_date, category_id) VALUES (" + P
        + ", 'Lening', 5000, 4000, '2025-01-01', " + id(1) + ");"
        + "INSERT INTO periodic_commitments (id, person_id, name, category_id, amount, period, start_date, "
          "account_id, recurring_item_id) VALUES ("
        + id(1) + ", " + P + ", 'Verzekering', " + id(1) + ", 300, 'monthly', '2026-01-01', " + id(1) + ", " + id(1)
        + ");" + "INSERT INTO commitment_payments (commitment_id, transaction_id) VALUES (" + id(1) + ", " + id(1)
        + ");" + "INSERT INTO commitment_ignored_payments (commitment_id, transaction_id, import_hash) VALUES (" + id(1)
        + ", " + id(2) + ", 'hash-" + P + "');"
        + "INSERT INTO documents (id, person_id, transaction_id, title, original_filename, stored_filename, mime_type, "
          "sha256, size_bytes) VALUES ("
        + id(1) + ", " + P + ", " + id(1) + ", 'Bon', 'bon.pdf', 'abc.pdf', 'application/pdf', 'abc', 3);"
        + "INSERT INTO document_tags (document_id, tag_id) VALUES (" + id(1) + ", " + id(1) + ");"
        + "INSERT INTO alerts (category_id) VALUES (" + id(1) + ");"
        + "INSERT INTO import_mappings (counterparty_pattern, category_id, person_id) VALUES ('albert', " + id(1) + ", "
        + P + ");" + "INSERT INTO import_batches (batch_id, person_id, status) VALUES ('staging-" + P + "', " + P
        + ", 'staging');"
        + "INSERT INTO import_batches (batch_id, person_id, status, committed_at, committed_account_id) VALUES "
          "('committed-"
        + P + "', " + P + ", 'committed', '2026-01-07 10:00:00', " + id(1) + ");"
        + "INSERT INTO import_batch_participants (batch_id, person_id, imported_count) VALUES ('committed-" + P + "', "
        + P + ", 1);" + "INSERT INTO import_staging (id, batch_id, suggested_category_id, parsed_amount) VALUES ("
        + id(1) + ", 'staging-" + P + "', " + id(1) + ", -300);"
        + "INSERT INTO import_staging_splits (staging_row_id, category_id, amount) VALUES (" + id(1) + ", " + id(2)
        + ", 300);";
}

TEST(PersonCommands, APersonIsWrittenWithItsFourMembersInOrder)
{
    DispatchFixture f;
    EXPECT_EQ(f.call("get_person", R"({"id":1})"),
        R"({"ok":true,"value":{"id":1,"name":"Me","is_primary":true,"planning_start_year":null}})");
    // The name holds a letter outside ASCII and a pair of quotes. The answer has to give the
    // letter as it is and escape the quotes, and `is_primary` has to turn from the stored 0 into a
    // JSON false.
    exec(f, "INSERT INTO persons (id, name, is_primary, planning_start_year) VALUES (2, 'Zoë \"Z\"', 0, 2024)");
    EXPECT_EQ(f.call("get_person", R"({"id":2})"),
        R"({"ok":true,"value":{"id":2,"name":"Zoë \"Z\"","is_primary":false,"planning_start_year":2024}})");
    EXPECT_EQ(f.call("get_person", R"({"id":3})"), NO_ROWS_ERROR);
    EXPECT_TRUE(f.app.events.empty());
}

TEST(PersonCommands, ListPutsThePrimaryProfilesFirstThenTheOthersById)
{
    DispatchFixture f;
    // Two profiles are primary at once and profile 1 is not, so neither plain id order nor "the
    // primary one first" would pass. The expected order is 2 and 4, then 1 and 3.
    exec(f,
        "INSERT INTO persons (id, name, is_primary) VALUES (2, 'B', 1), (3, 'C', 0), (4, 'D', 1);"
        "UPDATE persons SET is_primary = 0 WHERE id = 1;");
    auto answer = nlohmann::json::parse(f.call("list_persons"));
    std::vector<std::int64_t> ids;
    for (const auto& person : answer["value"])
        ids.push_back(person["id"].get<std::int64_t>());
    EXPECT_EQ(ids, (std::vector<std::int64_t> { 2, 4, 1, 3 }));
    EXPECT_TRUE(f.app.events.empty());
}

TEST(PersonCommands, CreateStoresTheNameExactlyAsGivenAndIsNeverPrimary)
{
    // `stored` is compared with the column's value and `answer` with the reply. In the raw strings
    // `\t` is JSON's escape for a tab, while in `stored` it is the tab itself.
    struct Case {
        const char* request;
        const char* stored;
        const char* answer;
        const char* audit;
    };
    const Case cases[] = {
        { R"({"name":""})", "",
            R"({"ok":true,"value":{"id":2,"name":"","is_primary":false,"planning_start_year":null}})",
            R"({"name":""})" },
        { R"({"name":"  Anna\t"})", "  Anna\t",
            R"({"ok":true,"value":{"id":2,"name":"  Anna\t","is_primary":false,"planning_start_year":null}})",
            R"({"name":"  Anna\t"})" },
        { R"({"name":"Me"})", "Me",
            R"({"ok":true,"value":{"id":2,"name":"Me","is_primary":false,"planning_start_year":null}})",
            R"({"name":"Me"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        // A new database for every case gives the new profile id 2 each time, which the answers
        // and the queries below count on. The last case repeats the name of the seeded profile
        // "Me": names need not be unique, and an empty one is accepted too.
        DispatchFixture f;
        EXPECT_EQ(f.call("create_person", c.request), c.answer);
        EXPECT_EQ(f.query<std::string>("SELECT name FROM persons WHERE id = 2"), c.stored);
        // A new profile starts without any categories; creating it does not copy or seed a set.
        EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM categories WHERE person_id = 2"), 0);
        expect_one_audit_row(f, 2, "create", c.audit);
    }
}

TEST(PersonCommands, UpdateKeepsSetsOrClearsTheStartYear)
{
    // Leaving `planningStartYear` out and giving null mean the same: the stored 2023 is kept. Zero
    // is the value that clears it, so the answer shows null. Any other number is stored without a
    // check on its range, as -7 shows. The audit text records the request and not the result: null
    // where 2023 was kept and 0 where the year was cleared.
    struct Case {
        const char* request;
        const char* answer;
        const char* audit;
    };
    // Each case starts from a stored start year of 2023.
    const Case cases[] = {
        { R"({"id":1,"name":"Anna"})",
            R"({"ok":true,"value":{"id":1,"name":"Anna","is_primary":true,"planning_start_year":2023}})",
            R"({"name":"Anna","planning_start_year":null})" },
        { R"({"id":1,"name":"Anna","planningStartYear":null})",
            R"({"ok":true,"value":{"id":1,"name":"Anna","is_primary":true,"planning_start_year":2023}})",
            R"({"name":"Anna","planning_start_year":null})" },
        { R"({"id":1,"name":" Anna ","planningStartYear":2024})",
            R"({"ok":true,"value":{"id":1,"name":" Anna ","is_primary":true,"planning_start_year":2024}})",
            R"({"name":" Anna ","planning_start_year":2024})" },
        { R"({"id":1,"name":"Anna","planningStartYear":0})",
            R"({"ok":true,"value":{"id":1,"name":"Anna","is_primary":true,"planning_start_year":null}})",
            R"({"name":"Anna","planning_start_year":0})" },
        { R"({"id":1,"name":"","planningStartYear":-7})",
            R"({"ok":true,"value":{"id":1,"name":"","is_primary":true,"planning_start_year":-7}})",
            R"({"name":"","planning_start_year":-7})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        DispatchFixture f;
        exec(f, "UPDATE persons SET planning_start_year = 2023 WHERE id = 1");
        EXPECT_EQ(f.call("update_person", c.request), c.answer);
        // The same text is expected from a separate read, so the update's answer has to show what
        // was really stored.
        EXPECT_EQ(f.call("get_person", R"({"id":1})"), c.answer);
        expect_one_audit_row(f, 1, "update", c.audit);
    }
}

TEST(PersonCommands, ChangingAProfileThatDoesNotExistWritesNothing)
{
    DispatchFixture f;
    // The dump includes the audit log, so an update or extension that finds no profile must not
    // leave an audit row behind either.
    auto before = whole_database(f);
    EXPECT_EQ(f.call("update_person", R"({"id":9,"name":"X","planningStartYear":2024})"), NO_ROWS_ERROR);
    EXPECT_EQ(f.call("extend_planning_start_year", R"({"id":9,"year":2020})"), NO_ROWS_ERROR);
    EXPECT_EQ(whole_database(f), before);
}

TEST(PersonCommands, ExtendOnlyMovesAStartYearEarlierAndAlwaysWritesItsAuditRow)
{
    // `stored` is SQL text and `answered` is JSON text, which lets one table of cases express a
    // missing year as NULL on one side and null on the other.
    struct Case {
        const char* stored;
        int year;
        const char* answered;
    };
    // The earlier of the two years wins: 2024 with 2022 gives 2022, and 2024 with 2025 stays 2024.
    // A profile without a start year keeps none, so extending does not set a first one.
    const Case cases[] = {
        { "2024", 2022, "2022" },
        { "2024", 2025, "2024" },
        { "2024", 2024, "2024" },
        { "NULL", 2022, "null" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " <- " + std::to_string(c.year));
        DispatchFixture f;
        exec(f, std::string("UPDATE persons SET planning_start_year = ") + c.stored + " WHERE id = 1");
        auto request = R"({"id":1,"year":)" + std::to_string(c.year) + "}";
        EXPECT_EQ(f.call("extend_planning_start_year", request),
            std::string(R"({"ok":true,"value":{"id":1,"name":"Me","is_primary":true,"planning_start_year":)")
                + c.answered + "}}");
        // The audit row holds the year that was asked for, even when nothing moved: for a stored
        // 2024 and a request for 2025 it says 2025.
        expect_one_audit_row(
            f, 1, "update", R"({"op":"extend_start_year","planning_start_year":)" + std::to_string(c.year) + "}");
    }
}

TEST(PersonCommands, ArgumentsAreReadByTheirKeysAndKinds)
{
    struct Case {
        const char* command;
        const char* request;
        const char* answer;
    };
    // Keys are matched by exact case, so "Name" leaves `name` missing, and `delete_person` does
    // not accept `personId` in place of `id`. For the optional year a value of the wrong kind is
    // an error and is not taken as left out: a string, a number written with a fraction, and
    // 3000000000, which is above the i32 maximum of 2147483647.
    const Case cases[] = {
        { "get_person", "{}",
            R"({"ok":false,"error":"invalid args `id` for command `get_person`: command get_person missing required key id"})" },
        { "create_person", R"({"Name":"x"})",
            R"({"ok":false,"error":"invalid args `name` for command `create_person`: command create_person missing required key name"})" },
        { "update_person", R"({"id":1,"name":"x","planningStartYear":"2024"})",
            R"({"ok":false,"error":"invalid args `planningStartYear` for command `update_person`: invalid type: string \"2024\", expected i32"})" },
        { "update_person", R"({"id":1,"name":"x","planningStartYear":2024.0})",
            R"({"ok":false,"error":"invalid args `planningStartYear` for command `update_person`: invalid type: floating point `2024.0`, expected i32"})" },
        { "update_person", R"({"id":1,"name":"x","planningStartYear":3000000000})",
            R"({"ok":false,"error":"invalid args `planningStartYear` for command `update_person`: invalid value: integer `3000000000`, expected i32"})" },
        { "extend_planning_start_year", R"({"id":1})",
            R"({"ok":false,"error":"invalid args `year` for command `extend_planning_start_year`: command extend_planning_start_year missing required key year"})" },
        { "delete_person", R"({"personId":1})",
            R"({"ok":false,"error":"invalid args `id` for command `delete_person`: command delete_person missing required key id"})" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.request);
        DispatchFixture f;
        // Arguments are refused before anything is written, so the dump has to stay the same,
        // audit log included.
        auto before = whole_database(f);
        EXPECT_EQ(f.call(c.command, c.request), c.answer);
        EXPECT_EQ(whole_database(f), before);
    }
}

TEST(DeletePerson, TheLastProfileIsNeverRemovedWhateverTheId)
{
    // Id 7 belongs to nobody, yet it gets the same refusal as id 1. With a single profile left,
    // the error does not depend on whether the id exists, and no audit row is written.
    for (const char* request : { R"({"id":1})", R"({"id":7})" }) {
        SCOPED_TRACE(request);
        DispatchFixture f;
        auto before = whole_database(f);
        EXPECT_EQ(f.call("delete_person", request), LAST_PROFILE_ERROR);
        EXPECT_EQ(whole_database(f), before);
        EXPECT_TRUE(f.app.events.empty());
    }
}

TEST(DeletePerson, APrimaryProfileIsReplacedByTheLowestRemainingId)
{
    struct Case {
        const char* request;
        const char* persons;
    };
    // With profiles 1, 3 and 5, removing the primary 1 makes 3 primary, and removing 3 leaves 1 as
    // it was. Just one profile is primary afterwards in both cases.
    const Case cases[] = {
        { R"({"id":1})",
            R"([{"id":3,"name":"C","is_primary":true,"planning_start_year":null},{"id":5,"name":"E","is_primary":false,"planning_start_year":null}])" },
        { R"({"id":3})",
            R"([{"id":1,"name":"Me","is_primary":true,"planning_start_year":null},{"id":5,"name":"E","is_primary":false,"planning_start_year":null}])" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        DispatchFixture f;
        // `is_primary` is left to its default, so profile 1 is the only primary one before the
        // deletion.
        exec(f, "INSERT INTO persons (id, name) VALUES (3, 'C'), (5, 'E')");
        EXPECT_EQ(f.call("delete_person", c.request), NULL_ANSWER);
        EXPECT_EQ(f.call("list_persons"), std::string(R"({"ok":true,"value":)") + c.persons + "}");
        EXPECT_TRUE(f.app.events.empty());
    }
}

TEST(DeletePerson, ASharedAccountGoesToTheLowestOtherLinkedProfile)
{
    DispatchFixture f;
    // Three situations for the accounts of profile 1. Account 10 is its own but shared with 4 and
    // 2, and the link of 4 is inserted before that of 2, so the lowest id and the oldest link
    // point to different heirs. Account 11 is linked to nobody else. Account 12 belongs to 4 and
    // is merely linked to profile 1.
    exec(f,
        "INSERT INTO persons (id, name) VALUES (2, 'B'), (4, 'D');"
        "INSERT INTO accounts (id, person_id, name, account_type) VALUES (10, 1, 'Shared', 'current'),"
        " (11, 1, 'Own', 'savings'), (12, 4, 'Theirs', 'current');"
        "INSERT INTO person_accounts (person_id, account_id) VALUES (1, 10), (4, 10), (2, 10), (1, 11), (4, 12),"
        " (1, 12);"
        "INSERT INTO balance_snapshots (account_id, date, balance) VALUES (10, '2026-01-31', 700),"
        " (11, '2026-01-31', 80), (12, '2026-01-31', 90);"
        "INSERT INTO categories (id, name, flow_type_group, person_id) VALUES (20, 'B cat', 'outflow', 2);"
        "INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, category_id, amount)"
        " VALUES (2, 10, '2026-01-02', '2026-01-01', 'outflow', 20, 15);");
    EXPECT_EQ(f.call("delete_person", R"({"id":1})"), NULL_ANSWER);

    // Account 10 passes to profile 2, account 12 keeps its owner and account 11 is gone, as it has
    // no other profile to go to.
    EXPECT_EQ(f.query<std::int64_t>("SELECT person_id FROM accounts WHERE id = 10"), 2);
    EXPECT_EQ(f.query<std::int64_t>("SELECT person_id FROM accounts WHERE id = 12"), 4);
    EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM accounts WHERE id = 11"), 0);
    // Six links were inserted with ids 1 to 6. Those of profile 1 were 1, 4 and 6, so 2, 3 and 5
    // remain, unchanged in every column.
    EXPECT_EQ(rows_of(f, "person_accounts", "?1 = ?1", 0),
        (std::vector<std::string> { R"([2,4,10,1,"owner"])", R"([3,2,10,1,"owner"])", R"([5,4,12,1,"owner"])" }));
    // Snapshots follow their account and not the deleted profile: the one of account 11 goes with
    // it, while the balance of 700 on the account handed over is kept.
    EXPECT_EQ(rows_of(f, "balance_snapshots", "?1 = ?1", 0),
        (std::vector<std::string> { R"([1,10,"2026-01-31",700])", R"([3,12,"2026-01-31",90])" }));
    EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM transactions WHERE account_id = 10 AND person_id = 2"), 1);
    // The deleted profile was the primary one, so the mark moves as well, here to the same profile
    // that inherits the account.
    EXPECT_EQ(f.query<std::int64_t>("SELECT is_primary FROM persons WHERE id = 2"), 1);
}

TEST(DeletePerson, RemovesEverythingTheProfileOwnsAndNothingOfAnother)
{
    DispatchFixture f;
    // Has to come first: the rows of each profile link an account to the other one, so both must
    // exist before either set is inserted.
    exec(f, "INSERT INTO persons (id, name) VALUES (2, 'Partner')");
    exec(f, rows_of_every_kind(1, 2));
    exec(f, rows_of_every_kind(2, 1));
    // Profile 1 books on the account that profile 2 owns and shares with it.
    exec(f,
        "INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, "
        "amount) VALUES (150, 1, 202, '2026-01-09', '2026-01-01', 'outflow', 101, 25)");

    // Account 202 is in both lists, as profile 2 owns it and profile 1 is linked to it. It has to
    // survive the deletion, with its snapshot and with the transaction profile 1 has on it.
    auto kept = owned_by(f, 1);
    auto doomed = owned_by(f, 2);
    // Guards against a test that passes for lack of data: a table in which profile 2 has no row
    // would say nothing about what the deletion removes there.
    for (const auto& [table, rows] : doomed)
        EXPECT_FALSE(rows.empty()) << "profile 2 owns no row of " << table;
    EXPECT_EQ(f.call("delete_person", R"({"id":2})"), NULL_ANSWER);

    // This can hold although account 202 changes owner, because accounts are read without their
    // owner column and are found through the link as well as through ownership.
    EXPECT_EQ(owned_by(f, 1), kept);
    // Nothing else is left anywhere, apart from the committed batch of profile 2, kept as history.
    for (const auto& [table, rows] : kept) {
        SCOPED_TRACE(table);
        // Comparing the size of the whole table with the rows kept for profile 1 also finds rows
        // that no longer belong to anyone, such as parts whose transaction is gone, which a filter
        // by profile would miss.
        auto extra = table == "import_batches" ? 1u : 0u;
        EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM \"" + table + "\""),
            static_cast<std::int64_t>(rows.size() + extra));
    }
    // The two nulls are the profile and the account of the batch, which were 2 and 201 before;
    // both no longer exist, so the references are cleared while status and commit time stay. The
    // creation time is left out because it differs from run to run.
    EXPECT_EQ(rows_of(f, "import_batches", "batch_id = 'committed-2' AND ?1 = ?1", 0, "created_at"),
        (std::vector<std::string> { R"(["committed-2",null,"committed","2026-01-07 10:00:00",null])" }));
    EXPECT_EQ(f.query<std::int64_t>("SELECT person_id FROM accounts WHERE id = 202"), 1);
    EXPECT_EQ(f.query<std::int64_t>("SELECT is_primary FROM persons WHERE id = 1"), 1);
    EXPECT_EQ(f.query<std::string>("SELECT value FROM settings WHERE key = 'last_active_person_id'"), "1");
    EXPECT_TRUE(f.app.events.empty());
}

TEST(DeletePerson, WritesOneAuditRowWithoutValues)
{
    // An id without a profile is also answered with null and leaves an audit row under that id.
    // This differs from updating and extending, which fail with an error and write nothing.
    for (const char* request : { R"({"id":2})", R"({"id":9})" }) {
        SCOPED_TRACE(request);
        DispatchFixture f;
        // The second profile is needed in both cases, since with one alone the request would be
        // refused as removing the last profile.
        exec(f, "INSERT INTO persons (id, name) VALUES (2, 'B')");
        EXPECT_EQ(f.call("delete_person", request), NULL_ANSWER);
        auto record = nlohmann::json::parse(request)["id"].get<std::int64_t>();
        // The three nulls show that neither old nor new values nor a profile are recorded. Just
        // the time is left out of the comparison, as it changes with every run.
        EXPECT_EQ(rows_of(f, "audit_log", "?1 = ?1", 0, "timestamp"),
            (std::vector<std::string> { "[1,\"persons\"," + std::to_string(record) + ",\"delete\",null,null,null]" }));
    }
}

TEST(DeletePerson, ARestrictingReferenceRollsTheWholeDeletionBack)
{
    DispatchFixture f;
    exec(f, "INSERT INTO persons (id, name) VALUES (2, 'Partner')");
    exec(f, rows_of_every_kind(2, 1));
    // Profile 1 is no longer linked to profile 2's shared account, yet still has a transaction on it: the
    // account would be deleted and the transaction's foreign key refuses that.
    exec(f,
        "DELETE FROM person_accounts WHERE person_id = 1 AND account_id = 202;"
        "INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, category_id, amount)"
        " VALUES (1, 202, '2026-01-09', '2026-01-01', 'outflow', 2, 25)");
    // Taken after the preparation, so that the comparison below covers the deletion alone.
    auto before = whole_database(f);

    auto answer = nlohmann::json::parse(f.call("delete_person", R"({"id":2})"));
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"]["kind"], "database");
    EXPECT_EQ(answer["error"]["message"], "FOREIGN KEY constraint failed");
    // By the time the foreign key fails, other rows of the profile may already have been deleted.
    // Equal dumps show that all of it was undone and that no audit row of the failed attempt
    // remains.
    EXPECT_EQ(whole_database(f), before);
    auto lock = f.state().lock();
    ASSERT_TRUE(lock);
    // A transaction left open on the connection would swallow whatever the next command writes, so
    // the failed deletion has to have ended its own.
    EXPECT_FALSE(lock->connection().in_transaction());
}

}
