/*
 * Drives the bulk_recategorize_by_counterparty command through the dispatcher and checks its
 * answer, the stored rows, the audit log and the emitted events. Before each test the fixture
 * seeds rows that should move and rows that should stay, then stores text images of the tables as
 * the baseline. The tests run the command as a count, a move or both, and compare the tables with
 * that baseline. A test that adds transactions of its own has to take the snapshot again before it
 * checks that nothing was written.
 */
#include "commands/ledger.hpp"

#include <map>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "repositories/transaction_repo.hpp"
#include "support/dispatch.hpp"
#include "support/ledger_rows.hpp"

namespace {

const std::string EMPTY_COUNTERPARTY = error_answer("validation", "Counterparty cannot be empty");
const std::string BAD_TARGET
    = error_answer("validation", "Target category does not belong to this profile or has been deleted");

// Category 10 "Bakker" (outflow) is the target. Its candidates are the profile's outflows elsewhere whose
// counterparty is Corner Bakery by its matching key; the other rows each miss one condition.
class Recategorize : public ::testing::Test, public DispatchDb {
protected:
    void SetUp() override
    {
        // The profiles and accounts come first, because the categories and transactions below
        // refer to persons 1 and 2.
        sql(TWO_PROFILES_WITH_ACCOUNTS);
        // The ids are fixed so that tests can name them: 10 is the live target, 11 is archived and
        // 12 belongs to the other profile.
        sql(R"(
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (10, 1, 'Bakker', 'outflow');
            INSERT INTO categories (id, person_id, name, flow_type_group, deleted_at)
                VALUES (11, 1, 'Oud', 'outflow', '2025-01-01 10:00:00');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (12, 2, 'Bakker van Sam', 'outflow');
        )");
        // The doubled space in the name is deliberate. This row is also split: its 5000 is divided
        // into 3000 in category 3 and 2000 in category 4, while the row itself sits in category 2.
        // Moving it must change the 2 and leave both parts alone.
        split_parent = add(2, "Corner  Bakery", "outflow", 5000);
        sql("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES ("
            + std::to_string(split_parent) + ", 3, 3000), (" + std::to_string(split_parent) + ", 4, 2000)");
        // Three spellings of one counterparty, differing in inner spacing, letter case and a
        // trailing no-break space. This list is where the expected value 3 in the tests comes
        // from, so another entry here changes those answers too.
        matched
            = { split_parent, add(3, "CORNER BAKERY", "outflow", 700), add(2, "corner bakery\u00a0", "outflow", 300) };
        unmatched = {
            add(10, "Corner Bakery", "outflow", 400), // already in the target
            add(2, std::nullopt, "outflow", 500), // no counterparty
            add(1, "Corner Bakery", "inflow", 600), // another flow type
            add(2, "Corner Bakery Two", "outflow", 800), // another counterparty
            add(12, "Corner Bakery", "outflow", 900, 2), // another profile
        };
        // Both images are taken after the last insert, since a row added later would make the
        // comparisons fail without any command having run.
        snapshot = categories_now();
        fixed_columns = everything_but_categories();
        for (auto id : unmatched)
            original_category[id]
                = f.query<std::int64_t>("SELECT category_id FROM transactions WHERE id = " + std::to_string(id));
    }

    std::int64_t add(std::int64_t category, std::optional<std::string> counterparty, const char* flow_type,
        std::int64_t amount, std::int64_t person = 1)
    {
        // The insert needs the connection that the lock guards. The lock is local, so it is
        // released when add() returns and the next call can take it again.
        auto lock = f.state().lock();
        EXPECT_TRUE(lock);
        auto transaction = entered_transaction(person, person, "2025-03-10", "2025-03-01", flow_type, category, amount);
        transaction.counterparty = std::move(counterparty);
        return transaction_repo::insert_transaction(lock->connection(), transaction).value();
    }

    std::string recategorize(
        const std::string& counterparty, std::int64_t category, bool count_only, std::int64_t person = 1)
    {
        // Counting and moving are the same command and differ only in countOnly, so a test can
        // send identical arguments to both.
        return f.call("bulk_recategorize_by_counterparty",
            nlohmann::json({ { "personId", person }, { "counterparty", counterparty }, { "newCategoryId", category },
                               { "countOnly", count_only } })
                .dump());
    }

    // Every transaction and then every split, each row as the given columns, in id order, as one text.
    std::string rows_now(const std::string& transaction_columns, const std::string& split_columns)
    {
        // The ordered subquery fixes the row order, so two images can be compared as plain text.
        // In SQL a NULL in one joined column makes the whole row's text NULL, and group_concat
        // skips it, so pick columns that are filled in. It also gives NULL for an empty table; the
        // seeded rows and split avoid that.
        return f.query<std::string>("SELECT group_concat(" + transaction_columns
                   + ", ' ') FROM (SELECT * FROM transactions ORDER BY id)")
            + " | "
            + f.query<std::string>(
                "SELECT group_concat(" + split_columns + ", ' ') FROM (SELECT * FROM transaction_splits ORDER BY id)");
    }

    // Every transaction's id, category, amount and effective date, and every split's category.
    std::string categories_now()
    {
        return rows_now("id || ':' || category_id || ':' || amount || ':' || effective_date",
            "transaction_id || ':' || category_id");
    }

    std::string everything_but_categories()
    {
        // Only the transactions leave out their category here. The splits keep theirs, because a
        // move must not touch the parts' categories either.
        return rows_now("id || ':' || flow_type || ':' || amount || ':' || effective_date",
            "transaction_id || ':' || category_id || ':' || amount");
    }

    std::int64_t audit_rows() { return f.query<std::int64_t>("SELECT count(*) FROM audit_log"); }

    // Holds only while no command in the test has succeeded in writing, since the audit rows and
    // the events are counted from the start of the test.
    void expect_nothing_written()
    {
        EXPECT_EQ(categories_now(), snapshot);
        EXPECT_EQ(audit_rows(), 0);
        EXPECT_TRUE(f.app.events.empty());
    }

    // The count and the move both answer `answer`, and neither writes anything.
    void expect_count_and_move_refused(
        const std::string& counterparty, std::int64_t category, const std::string& answer)
    {
        // The count goes first; as it writes nothing, the move that follows meets the same data.
        EXPECT_EQ(recategorize(counterparty, category, true), answer);
        EXPECT_EQ(recategorize(counterparty, category, false), answer);
        expect_nothing_written();
    }

    std::int64_t split_parent = 0;
    std::vector<std::int64_t> matched;
    std::vector<std::int64_t> unmatched;
    std::map<std::int64_t, std::int64_t> original_category;
    std::string snapshot;
    std::string fixed_columns;
};

TEST_F(Recategorize, CountOnlyCountsTheMatchesAndWritesNothing)
{
    // The text sent matches none of the stored spellings exactly, so the answer 3 depends on
    // comparing by key.
    EXPECT_EQ(recategorize("corner  BAKERY", 10, true), R"({"ok":true,"value":3})");
    expect_nothing_written();
}

TEST_F(Recategorize, MovesExactlyTheMatchesWithOneAuditRowAndOneEvent)
{
    EXPECT_EQ(recategorize(" corner  BAKERY", 10, false), R"({"ok":true,"value":3})");

    for (auto id : matched) {
        SCOPED_TRACE(id);
        EXPECT_EQ(f.query<std::int64_t>("SELECT category_id FROM transactions WHERE id = " + std::to_string(id)), 10);
    }
    for (auto id : unmatched) {
        SCOPED_TRACE(id);
        EXPECT_EQ(f.query<std::int64_t>("SELECT category_id FROM transactions WHERE id = " + std::to_string(id)),
            original_category.at(id));
    }
    // Only the parents' category moved: amounts, dates, flow types and the parts stay as they were.
    EXPECT_EQ(everything_but_categories(), fixed_columns);

    EXPECT_EQ(audit_rows(), 1);
    // One audit row covers the whole batch, so record_id is 0 instead of a transaction's id, and
    // there are no old values.
    EXPECT_EQ(f.query<std::string>("SELECT table_name || '|' || record_id || '|' || action || '|' || "
                                   "coalesce(old_values, 'NULL') || '|' || person_id FROM audit_log"),
        "transactions|0|update|NULL|1");
    // The log keeps the counterparty as it was sent, with the leading space and the doubled inner
    // space, not the key used for matching.
    EXPECT_EQ(f.query<std::string>("SELECT new_values FROM audit_log"),
        R"({"counterparty":" corner  BAKERY","new_category_id":10,"op":"bulk_recategorize","person_id":1,"rows_changed":3})");
    // An assertion that stops the test, because the next lines index the first event.
    ASSERT_EQ(f.app.events.size(), 1u);
    EXPECT_EQ(f.app.events[0].name, "transactions:updated");
    EXPECT_EQ(f.app.events[0].payload, R"({"bulk":true,"person_id":1})");

    // Everything has moved: a second run finds nothing, writes no audit row and stays silent.
    f.app.events.clear();
    // Category 10 now holds four matching rows, the three moved ones and the one that was there
    // from the start. Rows already in the target are not candidates, so both the move and the
    // count answer 0.
    EXPECT_EQ(recategorize("Corner Bakery", 10, false), R"({"ok":true,"value":0})");
    EXPECT_EQ(recategorize("Corner Bakery", 10, true), R"({"ok":true,"value":0})");
    EXPECT_EQ(audit_rows(), 1);
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(Recategorize, RefusesABlankCounterpartyAndATargetOutsideTheProfilesLiveCategories)
{
    struct Case {
        const char* counterparty;
        std::int64_t category;
        std::int64_t person;
        // A reference is enough because the answers are constants at namespace scope and outlive
        // the table.
        const std::string& answer;
    };
    const Case cases[] = {
        { "", 10, 1, EMPTY_COUNTERPARTY },
        { " \t\u3000", 10, 1, EMPTY_COUNTERPARTY },
        // The counterparty is looked at first.
        { "  ", 999, 1, EMPTY_COUNTERPARTY },
        { "Corner Bakery", 11, 1, BAD_TARGET }, // archived
        { "Corner Bakery", 12, 1, BAD_TARGET }, // another profile's
        { "Corner Bakery", 999, 1, BAD_TARGET }, // none at all
        { "Corner Bakery", 10, 99, BAD_TARGET },
    };
    for (const Case& c : cases) {
        for (bool count_only : { true, false }) {
            SCOPED_TRACE(
                std::string(c.counterparty) + " / " + std::to_string(c.category) + (count_only ? " count" : ""));
            EXPECT_EQ(recategorize(c.counterparty, c.category, count_only, c.person), c.answer);
        }
    }
    expect_nothing_written();
}

TEST_F(Recategorize, OnlyJsonBooleansAreReadAsTheCountOnlyFlag)
{
    // The flags are pasted into the JSON text as they stand, so the command receives a number, a
    // string and a null.
    for (const char* flag : { "1", R"("true")", "null" }) {
        SCOPED_TRACE(flag);
        auto answer = f.call("bulk_recategorize_by_counterparty",
            std::string(R"({"personId":1,"counterparty":"Corner Bakery","newCategoryId":10,"countOnly":)") + flag
                + "}");
        // Only the start of the message is compared, because the part after "invalid type" depends
        // on the value sent.
        EXPECT_TRUE(answer.starts_with(R"({"ok":false,"error":"invalid args `countOnly` for command )"
                                       R"(`bulk_recategorize_by_counterparty`: invalid type: )"))
            << answer;
    }
    expect_nothing_written();
}

// A candidate that cannot be read must not be passed over: the user would be told that everything moved while
// one of the counterparty's transactions stayed behind.
TEST_F(Recategorize, AnUnreadableCandidateIsADatabaseErrorAndNothingMoves)
{
    // "Corner Bakery" stored as a blob rather than as text.
    sql("INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, category_id, amount, "
        "counterparty) VALUES (1, 1, '2025-03-11', '2025-03-01', 'outflow', 2, 100, X'436F726E65722042616B657279')");
    // The row just added is part of the table image, so the baseline is taken again before the
    // check that nothing changed.
    snapshot = categories_now();
    expect_count_and_move_refused("Corner Bakery", 10,
        error_answer("database", "Invalid column type Blob at index 1 (counterparty), expected Text"));
}

TEST_F(Recategorize, AnUnreadableTargetCategoryIsADatabaseErrorNotAMissingCategory)
{
    sql("PRAGMA ignore_check_constraints = ON; "
        "INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (13, 1, 'Kapot', X'6F7574666C6F77'); "
        "PRAGMA ignore_check_constraints = OFF;");
    expect_count_and_move_refused("Corner Bakery", 13,
        error_answer("database", "Invalid column type Blob at index 0 (flow_type_group), expected Text"));
}

TEST_F(Recategorize, AWriteThatFailsHalfwayRollsEveryMoveBack)
{
    // The target starts with one row; the trigger refuses the second move, after the first has been made.
    sql("CREATE TEMP TRIGGER refuse_second_move AFTER UPDATE OF category_id ON main.transactions "
        "WHEN (SELECT count(*) FROM main.transactions WHERE category_id = 10) >= 3 "
        "BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    // Category 10 starts with one row. The first move makes two and passes; the second makes
    // three, which meets the trigger's condition and aborts. The trigger's text comes back as the
    // database error.
    EXPECT_EQ(recategorize("Corner Bakery", 10, false), error_answer("database", "disk says no"));
    expect_nothing_written();

    // With the trigger gone the same call moves all three rows, which shows that the rollback put
    // the first one back among the candidates and left the connection usable.
    sql("DROP TRIGGER temp.refuse_second_move");
    EXPECT_EQ(recategorize("Corner Bakery", 10, false), R"({"ok":true,"value":3})");
}

}
