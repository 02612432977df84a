/*
 * Runs SQL straight against a seeded test database and checks what the database accepts, refuses
 * or removes by itself. The tests on refusals hand a table of statements to expect_outcomes, which
 * sends each one through try_statement inside a savepoint, compares the error text and leaves the
 * fixture rows as they were. The tests on deletion change the database directly with exec_or_fail
 * and then count the rows that remain. Both styles rely on the fixed ids that SetUp inserts and on
 * foreign keys being enforced on the connection.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "schema_support.hpp"
#include "support/test_db.hpp"

// What the database itself refuses, whatever the services check before: CHECKs, UNIQUE constraints, the partial
// unique index on commitments, and the effects of ON DELETE.
namespace {

using schema_support::count;
using schema_support::exec_or_fail;

// A seeded database (profile 1, categories 1 to 6) with a second profile and one row of most tables:
// account 1, category 7 of profile 2, recurring item 1 with its generated transaction 1 for 2024-01, manual
// transaction 2, commitment 1 made from recurring item 1, tag 1 of profile 1, document 1 and staged row 1 of
// batch 'b1'.
class SchemaConstraints : public ::testing::Test {
protected:
    // googletest builds a new fixture object, with its own TestDb member, for each test and calls
    // this before the test body. The fixed ids below would clash if two tests worked on the same
    // database.
    void SetUp() override
    {
        // Parents come before children because foreign keys are checked as each statement ends:
        // the account before the recurring item, that item before its transaction and commitment,
        // the transaction before its document. Transaction 1 occupies the pair (1, '2024-01') and
        // commitment 1 occupies recurring item 1, and the uniqueness cases collide with both.
        // Nothing here may refer to category 4, because ReferencedCategoryCannotBeDeleted starts
        // by deleting it.
        exec_or_fail(connection(), R"sql(
            INSERT INTO persons (id, name) VALUES (2, 'Bram');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Main', 'current');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (7, 2, 'Other', 'outflow');
            INSERT INTO recurring_items (id, person_id, name, flow_type, category_id, amount, start_date, account_id)
            VALUES (1, 1, 'Rent', 'outflow', 3, 90000, '2024-01-01', 1);
            INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount,
                                      recurring_id, generated_for_period)
            VALUES (1, 1, 1, '2024-01-01', '2024-01-01', 'outflow', 3, 90000, 1, '2024-01'),
                   (2, 1, 1, '2024-01-02', '2024-01-01', 'outflow', 2, 1500, NULL, NULL);
            INSERT INTO periodic_commitments (id, person_id, name, category_id, amount, period, start_date,
                                              recurring_item_id)
            VALUES (1, 1, 'Rent', 3, 90000, 'monthly', '2024-01-01', 1);
            INSERT INTO tags (id, name, person_id) VALUES (1, 'home', 1);
            INSERT INTO documents (id, person_id, transaction_id, title, original_filename, stored_filename,
                                   mime_type, sha256, size_bytes)
            VALUES (1, 1, 1, 'Contract', 'c.pdf', 'aa.pdf', 'application/pdf', 'aa', 1);
            INSERT INTO import_batches (batch_id, person_id) VALUES ('b1', 1);
            INSERT INTO import_staging (id, batch_id) VALUES (1, 'b1');
        )sql");
    }

    // Test bodies are classes derived from the fixture, so they cannot name the private member and
    // go through this accessor.
    db::Connection& connection() { return m_database.connection(); }

    // Runs the statement inside a savepoint that is always undone, so the cases of a table do not see each other.
    // Answers the library's error text, or an empty text when the statement was accepted.
    std::string try_statement(std::string_view sql)
    {
        // Set before the statement under test, so that whatever it changes, including preparatory
        // inserts in the same text, can be taken back as one unit.
        exec_or_fail(connection(), "SAVEPOINT probe;");
        // The text can hold several statements, which lets a case prepare rows and then try the
        // one that matters. The changes are never committed, so a violation reported only at
        // commit would go unnoticed; the refusal has to come from a statement itself.
        auto result = connection().execute_batch(sql);
        // ROLLBACK TO undoes the changes but leaves the savepoint open, and RELEASE then closes
        // it; without the RELEASE each case would nest one level deeper. This is needed after a
        // refusal too, because a constraint error takes back only the failing statement and keeps
        // what earlier statements of the same text did.
        exec_or_fail(connection(), "ROLLBACK TO probe; RELEASE probe;");
        // The text comes from the saved result, not from the connection, since the rollback has
        // run in between.
        return result ? std::string() : std::string(result.error().message());
    }

    // Holds views and owns no text. The strings behind them must live until expect_outcomes
    // returns: temporaries written directly in the call do, because they last to the end of the
    // full expression, while strings collected beforehand need a named owner.
    struct Case {
        // One or more statements separated by semicolons. They run in order on the fixture rows,
        // so a later one sees what an earlier one did.
        std::string_view sql;
        // Empty when the database accepts the statement; otherwise the start of the library's error text.
        std::string_view refusal;
    };

    // Runs the cases one after another. Since try_statement undoes each of them, their order does
    // not matter and one case may reuse ids that another has inserted.
    void expect_outcomes(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            // All cases fail on the same two source lines, so the trace is what tells which
            // statement went wrong.
            SCOPED_TRACE(std::string(c.sql));
            std::string error = try_statement(c.sql);
            // Every text starts with an empty prefix, so an accepted case needs its own exact
            // comparison; starts_with alone would let any error pass. The other way round, a
            // statement accepted by mistake gives an empty text, which does not start with a
            // non-empty refusal, and the case fails.
            if (c.refusal.empty())
                EXPECT_EQ(error, "");
            else
                EXPECT_TRUE(error.starts_with(c.refusal)) << "got: " << error;
        }
    }

private:
    // Constructed before SetUp runs and destroyed with the fixture object after the test.
    TestDb m_database;
};

// Equals the empty text try_statement returns on success, and selects the exact comparison in
// expect_outcomes.
constexpr std::string_view ACCEPTED = "";
// SQLite adds details of the broken constraint after this prefix. Matching the prefix proves that
// a CHECK refused the row, not which one, so a refused row should break a single rule.
constexpr std::string_view CHECK_FAILED = "CHECK constraint failed";
constexpr std::string_view UNIQUE_FAILED = "UNIQUE constraint failed";
// SQLite's text for this error names neither table nor column, so a case has to be built so that
// only one statement can cause it.
constexpr std::string_view FOREIGN_KEY_FAILED = "FOREIGN KEY constraint failed";

// Tries values on both sides of each limit: months 1 and 12 pass while 0 and 13 fail, billing days
// 1 and 31 pass while 0 and 32 fail. The accepted rows matter as much as the refused ones, as they
// show that the statement around the value is valid.
TEST_F(SchemaConstraints, ChecksRefuseValuesOutOfRange)
{
    // Each of these prefixes stops where the varied values begin, so a case supplies the rest and
    // the closing parenthesis. Here that is flow type, category and amount, as in "'outflow', 2,
    // 1)".
    const std::string transaction = "INSERT INTO transactions (person_id, account_id, date, effective_date, "
                                    "flow_type, category_id, amount) VALUES (1, 1, '2024-02-01', '2024-02-01', ";
    const std::string budget = "INSERT INTO budgets (person_id, category_id, year, month, planned_amount) "
                               "VALUES (1, 2, 2024, ";
    // Continues with flow type, category, amount, billing cycle, billing day and start date. Its
    // list of flow types is narrower than that of transactions: 'internal_transfer' is accepted
    // there and refused here.
    const std::string recurring = "INSERT INTO recurring_items (person_id, name, flow_type, category_id, amount, "
                                  "billing_cycle, billing_day, start_date) VALUES (1, 'x', ";
    // Continues with the original amount, the current balance and the start date. The two amounts
    // have different lower limits, so "1, 0" passes while "0, 0" and "1, -1" fail.
    const std::string debt = "INSERT INTO debts (person_id, name, original_amount, current_balance, start_date) "
                             "VALUES (1, 'Loan', ";
    const std::string commitment = "INSERT INTO periodic_commitments (person_id, name, category_id, amount, period, "
                                   "start_date, allocation_mode) VALUES (1, 'x', 2, ";
    // Stays on the smallest or largest legal value where there is one: amount 1, planned amount 0,
    // document size 0.
    const std::vector<std::string> accepted = {
        transaction + "'outflow', 2, 1)",
        transaction + "'internal_transfer', 2, 1)",
        budget + "1, 0)",
        budget + "12, 5000)",
        recurring + "'debt_payment', 2, 1, 'quarterly', 1, '2024-01-01')",
        recurring + "'outflow', 2, 1, 'yearly', 31, '2024-01-01')",
        debt + "1, 0, '2024-01-01')",
        "INSERT INTO savings_goals (person_id, name, target_amount) VALUES (1, 'Bike', 1)",
        commitment + "1, 'quarterly', '2024-01-01', 'spread')",
        "INSERT INTO audit_log (table_name, record_id, action) VALUES ('budgets', 0, 'copy_forward')",
        "INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (2, 2, 1)",
        "INSERT INTO documents (person_id, title, original_filename, stored_filename, mime_type, sha256, "
        "size_bytes) VALUES (1, 't', 'o', 's', 'm', 'h', 0)",
    };
    // Each row departs from a valid one in a single value, so no other CHECK can be the one that
    // answers. Keep it so when adding rows, because the expected text does not say which
    // constraint failed.
    const std::vector<std::string> refused = {
        transaction + "'outflow', 2, 0)",
        transaction + "'outflow', 2, -1)",
        transaction + "'refund', 2, 1)",
        budget + "0, 0)",
        budget + "13, 0)",
        budget + "1, -1)",
        recurring + "'internal_transfer', 2, 1, 'monthly', 1, '2024-01-01')",
        recurring + "'outflow', 2, 0, 'monthly', 1, '2024-01-01')",
        recurring + "'outflow', 2, 1, 'weekly', 1, '2024-01-01')",
        recurring + "'outflow', 2, 1, 'monthly', 0, '2024-01-01')",
        recurring + "'outflow', 2, 1, 'monthly', 32, '2024-01-01')",
        debt + "0, 0, '2024-01-01')",
        debt + "1, -1, '2024-01-01')",
        "INSERT INTO savings_goals (person_id, name, target_amount) VALUES (1, 'Bike', 0)",
        commitment + "0, 'monthly', '2024-01-01', 'cadence')",
        commitment + "1, 'weekly', '2024-01-01', 'cadence')",
        commitment + "1, 'monthly', '2024-01-01', 'even')",
        "INSERT INTO accounts (person_id, name, account_type) VALUES (1, 'x', 'credit')",
        "INSERT INTO person_accounts (person_id, account_id, role) VALUES (2, 1, 'admin')",
        "INSERT INTO categories (person_id, name, flow_type_group) VALUES (1, 'x', 'refund')",
        "INSERT INTO categories (person_id, name, flow_type_group, scope) VALUES (1, 'x', 'outflow', 'family')",
        "INSERT INTO audit_log (table_name, record_id, action) VALUES ('budgets', 0, 'merge')",
        "INSERT INTO import_batches (batch_id, person_id, status) VALUES ('b2', 1, 'done')",
        "INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (2, 2, 0)",
        "INSERT INTO import_staging_splits (staging_row_id, category_id, amount) VALUES (1, 2, 0)",
        "INSERT INTO documents (person_id, title, original_filename, stored_filename, mime_type, sha256, "
        "size_bytes) VALUES (1, 't', 'o', 's', 'm', 'h', -1)",
    };
    // Keeps views into the strings of the two vectors above, which must therefore stay alive and
    // unchanged until the cases have run.
    std::vector<Case> cases;
    // Iterates by reference on purpose: a copy made for each round would be gone before
    // expect_outcomes reads the view.
    for (const std::string& sql : accepted)
        cases.push_back({ sql, ACCEPTED });
    for (const std::string& sql : refused)
        cases.push_back({ sql, CHECK_FAILED });
    expect_outcomes(cases);
}

// Expects the full message with table and columns, not just the prefix, so a different unique rule
// on the same table cannot satisfy a case. Many refusals are paired with a near twin that is
// accepted, such as the same tag name under profile 2.
TEST_F(SchemaConstraints, UniqueRulesRefuseSecondRows)
{
    // Continues with the recurring item and the period. The date differs from that of transaction
    // 1, so the clash on (1, '2024-01') shows that the date plays no part, and moving to '2024-02'
    // is enough to be accepted.
    const std::string generated = "INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, "
                                  "category_id, amount, recurring_id, generated_for_period) "
                                  "VALUES (1, 1, '2024-01-05', '2024-01-01', 'outflow', 3, 90000, ";
    // A complete statement without a closing semicolon, so it can follow an UPDATE or be repeated.
    // Run alone it fails, since commitment 1 of the fixture already holds recurring item 1.
    const std::string commitment = "INSERT INTO periodic_commitments (person_id, name, category_id, amount, period, "
                                   "start_date, recurring_item_id) VALUES (1, 'Rent', 3, 90000, 'monthly', "
                                   "'2024-01-01', 1)";
    // Within a case the statements build on each other. After commitment 1 is soft-deleted, one
    // new commitment for recurring item 1 is accepted, but a second one in the same text collides
    // with the first. NULLs count as distinct in a unique index, so rows without a recurring item
    // do not collide. The 'language' setting clashes with a row of the seed, as SetUp adds none.
    expect_outcomes({
        { generated + "1, '2024-01')",
            "UNIQUE constraint failed: transactions.recurring_id, "
            "transactions.generated_for_period" },
        { generated + "1, '2024-02')", ACCEPTED },
        // Manual rows never conflict, however alike.
        { generated + "NULL, NULL); " + generated + "NULL, NULL)", ACCEPTED },
        { "INSERT INTO tags (name, person_id) VALUES ('home', 1)",
            "UNIQUE constraint failed: tags.person_id, tags.name" },
        { "INSERT INTO tags (name, person_id) VALUES ('home', 2)", ACCEPTED },
        { "INSERT INTO budgets (person_id, category_id, year, month) VALUES (1, 2, 2024, 1), (1, 2, 2024, 1)",
            "UNIQUE constraint failed: budgets.person_id, budgets.category_id, budgets.year, budgets.month" },
        { "INSERT INTO budgets (person_id, category_id, year, month) VALUES (1, 2, 2024, 1), (1, 2, 2024, 2)",
            ACCEPTED },
        { "INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1), (1, 1)",
            "UNIQUE constraint failed: person_accounts.person_id, person_accounts.account_id" },
        { "INSERT INTO balance_snapshots (account_id, date, balance) VALUES (1, '2024-01-31', 5), "
          "(1, '2024-01-31', -5)",
            "UNIQUE constraint failed: balance_snapshots.account_id, balance_snapshots.date" },
        { "INSERT INTO periodic_commitments (id, person_id, name, category_id, amount, period, start_date) "
          "VALUES (2, 1, 'Water', 2, 100, 'yearly', '2024-01-01'); "
          "INSERT INTO commitment_payments (commitment_id, transaction_id) VALUES (1, 2), (2, 2)",
            "UNIQUE constraint failed: commitment_payments.transaction_id" },
        { "INSERT INTO commitment_payments (commitment_id, transaction_id) VALUES (1, 1), (1, 2)", ACCEPTED },
        // At most one commitment per recurring item that is not soft-deleted; an inactive one still counts.
        { commitment, "UNIQUE constraint failed: periodic_commitments.recurring_item_id" },
        { "UPDATE periodic_commitments SET is_active = 0 WHERE id = 1; " + commitment,
            "UNIQUE constraint failed: periodic_commitments.recurring_item_id" },
        { "UPDATE periodic_commitments SET deleted_at = datetime('now') WHERE id = 1; " + commitment, ACCEPTED },
        { "UPDATE periodic_commitments SET deleted_at = datetime('now') WHERE id = 1; " + commitment + "; "
                + commitment,
            "UNIQUE constraint failed: periodic_commitments.recurring_item_id" },
        { "INSERT INTO periodic_commitments (person_id, name, category_id, amount, period, start_date) VALUES "
          "(1, 'a', 2, 1, 'monthly', '2024-01-01'), (1, 'b', 2, 1, 'monthly', '2024-01-01')",
            ACCEPTED },
        { "INSERT INTO settings (key, value) VALUES ('language', 'en')", "UNIQUE constraint failed: settings.key" },
    });
}

// Each refused case adds a single reference to category 4 from a different table and then tries to
// delete the category.
TEST_F(SchemaConstraints, ReferencedCategoryCannotBeDeleted)
{
    // Starts with a semicolon so that it can be appended to an insert.
    const std::string delete_category = "; DELETE FROM categories WHERE id = 4";
    // The plain delete comes first as a control: it shows that nothing else holds category 4, so a
    // later refusal stems from the row just added. The other ids in these inserts must exist,
    // because an insert with a missing parent fails with the very same text and the delete would
    // never be tested.
    expect_outcomes({
        { "DELETE FROM categories WHERE id = 4", ACCEPTED },
        { "INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (2, 4, 1)" + delete_category,
            FOREIGN_KEY_FAILED },
        { "INSERT INTO budgets (person_id, category_id, year, month) VALUES (1, 4, 2024, 1)" + delete_category,
            FOREIGN_KEY_FAILED },
        { "INSERT INTO recurring_items (person_id, name, flow_type, category_id, amount, start_date) "
          "VALUES (1, 'Gym', 'outflow', 4, 1, '2024-01-01')"
                + delete_category,
            FOREIGN_KEY_FAILED },
        { "INSERT INTO periodic_commitments (person_id, name, category_id, amount, period, start_date) "
          "VALUES (1, 'Water', 4, 1, 'yearly', '2024-01-01')"
                + delete_category,
            FOREIGN_KEY_FAILED },
        { "INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, category_id, amount) "
          "VALUES (1, 1, '2024-02-01', '2024-02-01', 'outflow', 4, 1)"
                + delete_category,
            FOREIGN_KEY_FAILED },
        { "INSERT INTO debts (person_id, name, original_amount, current_balance, start_date, category_id) "
          "VALUES (1, 'Loan', 1, 1, '2024-01-01', 4)"
                + delete_category,
            FOREIGN_KEY_FAILED },
        { "INSERT INTO savings_goals (person_id, name, target_amount, category_id) VALUES (1, 'Bike', 1, 4)"
                + delete_category,
            FOREIGN_KEY_FAILED },
        { "INSERT INTO import_mappings (counterparty_pattern, category_id, person_id) VALUES ('x', 4, 1)"
                + delete_category,
            FOREIGN_KEY_FAILED },
        // An alert goes with its category.
        { "INSERT INTO alerts (category_id) VALUES (4)" + delete_category, ACCEPTED },
    });
}

// Covers both effects of ON DELETE around one transaction: rows that are mere links disappear,
// while documents and ignored payments stay with their reference set to NULL.
TEST_F(SchemaConstraints, DeletingATransactionRemovesItsLinksAndKeepsItsDocuments)
{
    // Runs outside a savepoint, so the checks below see the result. Document 1 already points at
    // transaction 1 through SetUp, and the tag link of transaction 2 is there as a control.
    exec_or_fail(connection(), R"sql(
        INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (1, 2, 40000), (1, 3, 50000);
        INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (1, 1), (2, 1);
        INSERT INTO commitment_payments (commitment_id, transaction_id) VALUES (1, 1);
        INSERT INTO commitment_ignored_payments (commitment_id, transaction_id, import_hash) VALUES (1, 1, 'h1');
        DELETE FROM transactions WHERE id = 1;
    )sql");
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM transaction_splits"), 0);
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM transaction_tags WHERE transaction_id = 1"), 0);
    // Guards against a cascade that reaches too far: the link of the other transaction to the same
    // tag has to survive.
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM transaction_tags WHERE transaction_id = 2"), 1);
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM commitment_payments"), 0);
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM documents WHERE id = 1 AND transaction_id IS NULL"), 1);
    // The row is found by its hash, since its transaction_id no longer leads anywhere.
    EXPECT_EQ(
        count(connection(),
            "SELECT count(*) FROM commitment_ignored_payments WHERE transaction_id IS NULL AND import_hash = 'h1'"),
        1);
}

// Transaction 2 and document 1 carry both tags, so the counts show that losing tag 1 leaves their
// links to tag 2 alone.
TEST_F(SchemaConstraints, DeletingATagRemovesItsLinks)
{
    exec_or_fail(connection(), R"sql(
        INSERT INTO tags (id, name, person_id) VALUES (2, 'work', 1);
        INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (1, 1), (2, 1), (2, 2);
        INSERT INTO document_tags (document_id, tag_id) VALUES (1, 1), (1, 2);
        DELETE FROM tags WHERE id = 1;
    )sql");
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM transaction_tags WHERE tag_id = 1"), 0);
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM document_tags WHERE tag_id = 1"), 0);
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM transaction_tags WHERE tag_id = 2"), 1);
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM document_tags WHERE tag_id = 2"), 1);
}

// Soft deletion is an ordinary UPDATE of deleted_at and fires no ON DELETE action; only the real
// DELETE further down does.
TEST_F(SchemaConstraints, DeletingACommitmentOutrightRemovesItsPaymentsButSoftDeletingDoesNot)
{
    exec_or_fail(connection(), R"sql(
        INSERT INTO commitment_payments (commitment_id, transaction_id) VALUES (1, 1);
        INSERT INTO commitment_ignored_payments (commitment_id, transaction_id) VALUES (1, 2);
        UPDATE periodic_commitments SET deleted_at = datetime('now') WHERE id = 1;
    )sql");
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM commitment_payments"), 1);
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM commitment_ignored_payments"), 1);

    // The soft-deleted row still exists under id 1, so this statement does find it and sets off
    // the cascades.
    exec_or_fail(connection(), "DELETE FROM periodic_commitments WHERE id = 1;");
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM commitment_payments"), 0);
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM commitment_ignored_payments"), 0);
    // A cascade runs from the deleted parent to the link rows and stops there; the transactions on
    // the other side of the links are untouched.
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM transactions WHERE id IN (1, 2)"), 2);
}

// Deletes in two steps to show which parent each kind of row depends on: splits on the staging
// row, participants on the batch.
TEST_F(SchemaConstraints, ImportScratchRowsGoWithTheirParents)
{
    exec_or_fail(connection(), R"sql(
        INSERT INTO import_staging_splits (staging_row_id, category_id, amount) VALUES (1, 2, 10), (1, 3, 20);
        INSERT INTO import_batch_participants (batch_id, person_id, imported_count) VALUES ('b1', 1, 3), ('b1', 2, 1);
        DELETE FROM import_staging WHERE id = 1;
    )sql");
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM import_staging_splits"), 0);
    // Both participants are still there, because they refer to the batch and not to the staging
    // row.
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM import_batch_participants"), 2);

    exec_or_fail(connection(), "DELETE FROM import_batches WHERE batch_id = 'b1';");
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM import_batch_participants"), 0);
}

// Profile 2 owns batch 'b2' and takes part in 'b1', which belongs to profile 1. The batch outlives
// the profile without an owner, while the profile's participant and account links go with it.
TEST_F(SchemaConstraints, DeletingAProfileKeepsItsImportHistory)
{
    // Category 7 has to go first: a category restricts the deletion of its profile, so without
    // that step the last DELETE would be refused. The import and account links need no such step,
    // as the database handles them itself.
    exec_or_fail(connection(), R"sql(
        INSERT INTO import_batches (batch_id, person_id, status) VALUES ('b2', 2, 'committed');
        INSERT INTO import_batch_participants (batch_id, person_id, imported_count) VALUES ('b2', 2, 4), ('b1', 2, 1);
        INSERT INTO person_accounts (person_id, account_id) VALUES (2, 1);
        DELETE FROM categories WHERE person_id = 2;
        DELETE FROM persons WHERE id = 2;
    )sql");
    EXPECT_EQ(
        count(connection(), "SELECT count(*) FROM import_batches WHERE batch_id = 'b2' AND person_id IS NULL"), 1);
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM import_batch_participants WHERE person_id = 2"), 0);
    EXPECT_EQ(count(connection(), "SELECT count(*) FROM person_accounts WHERE person_id = 2"), 0);
}

}
