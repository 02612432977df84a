/*
 * Exercises the set_transaction_splits and get_transaction_splits commands through JSON calls
 * against a seeded database, then checks the answer text, the stored rows, the audit log and the
 * emitted events together. The fixture seeds one outflow before each test, and its helpers build
 * the call arguments or read state back. Refused or failed calls must leave no trace, while a
 * successful call adds one audit row and one event. Several tests build state in steps, so the
 * order of their calls matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"

namespace {

using nlohmann::json;

// Transaction 1: an outflow of 1000 cents of profile 1 in category 2, booked 2024-03-28. Category 7 belongs to
// profile 2, category 8 is archived.
class TransactionSplits : public ::testing::Test, public DispatchDb {
protected:
    // The shared profiles and categories go in first, because the account and transaction rows
    // refer to person 1 and category 2. Both dates of transaction 1 fall in March 2024, so it
    // cannot show which of them an event's month comes from;
    // EventNamesTheEffectiveMonthAndTheGivenProfile uses a transaction whose dates differ in
    // month.
    void SetUp() override
    {
        sql(SAM_AND_UNUSABLE_CATEGORIES);
        sql(R"(
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Betaal', 'current');
            INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1);
            INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount)
                VALUES (1, 1, 1, '2024-03-28', '2024-03-01', 'outflow', 2, 1000);
        )");
    }

    // The splits text is pasted into the arguments unescaped, so it has to be JSON already, and a
    // test can pass malformed parts on purpose. The raw answer is returned, which lets tests
    // compare it as a whole string.
    std::string set_splits(const std::string& splits, std::int64_t person = 1, std::int64_t transaction = 1)
    {
        return f.call("set_transaction_splits",
            R"({"personId":)" + std::to_string(person) + R"(,"transactionId":)" + std::to_string(transaction)
                + R"(,"splits":)" + splits + "}");
    }

    std::string splits_of(std::int64_t transaction = 1)
    {
        return f.call("get_transaction_splits", R"({"transactionId":)" + std::to_string(transaction) + "}");
    }

    // The column name is concatenated into the SQL because a name cannot be bound as a parameter.
    // The highest id counts as the latest row.
    std::string last_audit(const char* column)
    {
        return f.query<std::string>(std::string("SELECT ") + column + " FROM audit_log ORDER BY id DESC LIMIT 1");
    }
};

TEST_F(TransactionSplits, RulesRefuseInOrderAndChangeNothing)
{
    struct Case {
        const char* splits;
        std::string expected;
    };
    // Several rows break two rules at once, and the expected message shows which is checked first.
    // Category 99 with amount 0 gets the amount message; category 99 in a 600 + 300 split gets the
    // sum message. A part of exactly 10000000000000 is still within the limit, so that pair gets
    // as far as the sum.
    const Case cases[] = {
        { R"([{"category_id":2,"amount":1000}])", refused("validation", "A split needs at least two parts.") },
        { R"([{"category_id":99,"amount":0},{"category_id":3,"amount":-5}])",
            refused("validation", "Each split amount must be positive.") },
        // Amounts are all checked before the sum is compared.
        { R"([{"category_id":2,"amount":1000},{"category_id":3,"amount":0}])",
            refused("validation", "Each split amount must be positive.") },
        { R"([{"category_id":2,"amount":600},{"category_id":3,"amount":300}])",
            refused("validation", "Split amounts must sum to the transaction amount (1000 cents); got 900 cents.") },
        { R"([{"category_id":99,"amount":600},{"category_id":1,"amount":300}])",
            refused("validation", "Split amounts must sum to the transaction amount (1000 cents); got 900 cents.") },
        // A sum beyond the 64-bit range is named as it is, not wrapped around.
        { R"([{"category_id":2,"amount":9223372036854775807},{"category_id":3,"amount":9223372036854775807}])",
            refused("validation",
                "A split amount is too large: at most 10000000000000 cents (100,000,000,000.00) either way") },
        { R"([{"category_id":2,"amount":10000000000000},{"category_id":3,"amount":10000000000000}])",
            refused("validation",
                "Split amounts must sum to the transaction amount (1000 cents); got 20000000000000 cents.") },
        { R"([{"category_id":8,"amount":600},{"category_id":3,"amount":400}])",
            refused("validation", "Split category 8 is not an active category in this profile.") },
        { R"([{"category_id":3,"amount":600},{"category_id":7,"amount":400}])",
            refused("validation", "Split category 7 is not an active category in this profile.") },
        { R"([{"category_id":99,"amount":600},{"category_id":1,"amount":400}])",
            refused("validation", "Split category 99 is not an active category in this profile.") },
        // Both category checks run for one part before the next part is looked at.
        { R"([{"category_id":1,"amount":600},{"category_id":99,"amount":400}])",
            refused("validation", "Split category 1 does not match the transaction's flow type (outflow).") },
        { R"([{"category_id":2,"amount":500},{"category_id":6,"amount":500}])",
            refused("validation", "Split category 6 does not match the transaction's flow type (outflow).") },
    };
    // All cases run against the same database. That works because each is refused and leaves
    // nothing behind for the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.splits);
        EXPECT_EQ(set_splits(c.splits), c.expected);
    }
    // Checked once after the loop, so a single row or event left by any case fails the test.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_splits"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(TransactionSplits, TransactionMustExistAndBelongToTheProfile)
{
    const std::string two_parts = R"([{"category_id":2,"amount":600},{"category_id":3,"amount":400}])";
    EXPECT_EQ(set_splits(two_parts, 1, 42), refused("not_found", "Transaction 42 not found"));
    // An empty list has no parts to validate, yet it must pass the same existence and ownership
    // checks as a real split.
    EXPECT_EQ(set_splits("[]", 1, 42), refused("not_found", "Transaction 42 not found"));
    EXPECT_EQ(set_splits(two_parts, 2), refused("validation", "Transaction belongs to another profile"));
    EXPECT_EQ(set_splits("[]", 2), refused("validation", "Transaction belongs to another profile"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
}

TEST_F(TransactionSplits, ReplacingWritesTheNewPartsInOrderAndLeavesTheParentAlone)
{
    // Taken before the first split, so the comparison further down spans both replacements.
    const auto parent_before = f.call("get_transaction", R"({"id":1})");
    // Three parts are stored first and two afterwards, so a row surviving the replacement would
    // show up in the size check.
    ASSERT_EQ(set_splits(R"([{"category_id":3,"amount":200},{"category_id":4,"amount":300,"note":"x"},)"
                         R"({"category_id":5,"amount":500}])"),
        OK_NULL);
    // Two parts may share a category; the array form of a part is read as well.
    ASSERT_EQ(set_splits(R"([{"category_id":5,"amount":600,"note":null,"other":1},[5,400,"rest"]])"), OK_NULL);
    // Exactly the two new rows remain, in the order given (the ids are SQLite's to choose).
    auto parts = json::parse(splits_of())["value"];
    // Stops the test on a wrong size, since the next line indexes both parts.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_LT(parts[0]["id"], parts[1]["id"]);
    for (auto& part : parts)
        part.erase("id");
    // The unknown key "other" is ignored, and the array form is read by position as category,
    // amount, note.
    EXPECT_EQ(parts,
        json::parse(R"([{"transaction_id":1,"category_id":5,"amount":600,"note":null},)"
                    R"({"transaction_id":1,"category_id":5,"amount":400,"note":"rest"}])"));

    auto parent = json::parse(f.call("get_transaction", R"({"id":1})"))["value"];
    auto before = json::parse(parent_before)["value"];
    EXPECT_EQ(parent["has_splits"], true);
    // One entry per part, so a shared category is listed twice.
    EXPECT_EQ(parent["split_category_ids"], json({ 5, 5 }));
    for (const char* field : { "category_id", "amount", "effective_date", "flow_type", "date" })
        EXPECT_EQ(parent[field], before[field]) << field;

    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 2);
    EXPECT_EQ(last_audit("table_name"), "transaction_splits");
    // The audit row carries the id of the transaction. Here count simply fetches a single integer.
    EXPECT_EQ(count("SELECT record_id FROM audit_log ORDER BY id DESC LIMIT 1"), 1);
    EXPECT_EQ(last_audit("action"), "set");
    // The total is 600 + 400. Comparing as text also pins the key order and spacing.
    EXPECT_EQ(last_audit("new_values"), R"({"count":2,"op":"set","total":1000,"transaction_id":1})");
    EXPECT_EQ(f.query<std::int64_t>("SELECT COUNT(*) FROM audit_log WHERE old_values IS NULL AND person_id = 1"), 2);
    ASSERT_EQ(f.app.events.size(), 2u);
    EXPECT_EQ(f.app.events[1].name, "transactions:updated");
    EXPECT_EQ(f.app.events[1].payload, R"({"id":1,"month":3,"person_id":1,"year":2024})");
}

TEST_F(TransactionSplits, EmptyListRemovesThePartsEvenOnAnUnsplitOrLinkedTransaction)
{
    // Clearing a transaction that has no parts still succeeds, and still writes an audit row and
    // an event.
    ASSERT_EQ(set_splits("[]"), OK_NULL);
    EXPECT_EQ(last_audit("table_name"), "transaction_splits");
    EXPECT_EQ(last_audit("action"), "update");
    EXPECT_EQ(last_audit("new_values"), R"({"op":"clear","transaction_id":1})");
    ASSERT_EQ(f.app.events.size(), 1u);
    EXPECT_EQ(f.app.events[0].payload, R"({"id":1,"month":3,"person_id":1,"year":2024})");

    // The split has to come before the link, because a linked transaction refuses new parts.
    ASSERT_EQ(set_splits(R"([{"category_id":2,"amount":600},{"category_id":3,"amount":400}])"), OK_NULL);
    sql(R"(
        INSERT INTO periodic_commitments (id, person_id, name, category_id, amount, period, start_date)
            VALUES (1, 1, 'Verzekering', 2, 1000, 'monthly', '2024-01-01');
        INSERT INTO commitment_payments (commitment_id, transaction_id) VALUES (1, 1);
    )");
    // These parts satisfy the split rules (500 + 500 = 1000), so only the link can cause the
    // refusal.
    EXPECT_EQ(set_splits(R"([{"category_id":2,"amount":500},{"category_id":3,"amount":500}])"),
        refused("validation", "This transaction is linked to a commitment. Unlink it before splitting."));
    // The link is checked before the split rules.
    EXPECT_EQ(set_splits(R"([{"category_id":2,"amount":1000}])"),
        refused("validation", "This transaction is linked to a commitment. Unlink it before splitting."));
    EXPECT_EQ(set_splits("[]"), OK_NULL);
    EXPECT_EQ(splits_of(), R"({"ok":true,"value":[]})");
    // Clearing the parts leaves the commitment link in place.
    EXPECT_EQ(count("SELECT COUNT(*) FROM commitment_payments"), 1);
}

TEST_F(TransactionSplits, EventNamesTheEffectiveMonthAndTheGivenProfile)
{
    // Booked in December 2024 but effective in January 2025, so the payload reveals which date is
    // used. Category 9 provides a second inflow category, as both parts must match the
    // transaction's flow type.
    sql("INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (9, 1, 'Bonus', 'inflow');"
        "INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount)"
        " VALUES (2, 1, 1, '2024-12-28', '2025-01-01', 'inflow', 1, 300);");
    ASSERT_EQ(set_splits(R"([{"category_id":1,"amount":100},{"category_id":9,"amount":200}])", 1, 2), OK_NULL);
    ASSERT_EQ(f.app.events.size(), 1u);
    EXPECT_EQ(f.app.events[0].payload, R"({"id":2,"month":1,"person_id":1,"year":2025})");
}

TEST_F(TransactionSplits, AFailedWriteKeepsTheOldParts)
{
    ASSERT_EQ(set_splits(R"([{"category_id":2,"amount":600},{"category_id":3,"amount":400}])"), OK_NULL);
    // Fires only for the note 'boom', which the second part carries. The first new part is
    // accepted before the failure, so the test covers a write that is broken off halfway.
    sql(R"(CREATE TRIGGER refuse_note BEFORE INSERT ON transaction_splits WHEN NEW.note = 'boom'
           BEGIN SELECT RAISE(ABORT, 'refused by test'); END;)");
    // Drops the event of the successful first call, so the final check sees only what the failed
    // call emits.
    f.app.events.clear();
    auto answer
        = json::parse(set_splits(R"([{"category_id":4,"amount":500},{"category_id":5,"amount":500,"note":"boom"}])"));
    EXPECT_EQ(answer["error"]["kind"], "database");
    // The ids are compared too, so the old parts must be back exactly as first stored.
    EXPECT_EQ(splits_of(),
        R"({"ok":true,"value":[{"id":1,"transaction_id":1,"category_id":2,"amount":600,"note":null},)"
        R"({"id":2,"transaction_id":1,"category_id":3,"amount":400,"note":null}]})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 1);
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(TransactionSplits, ArgumentsAreReadByTheWrapper)
{
    // Argument errors come back as a plain string, unlike the database failure above, whose error
    // is an object with a kind.
    EXPECT_EQ(set_splits(R"([{"category_id":2,"amount":600},{"category_id":3}])"),
        R"({"ok":false,"error":"invalid args `splits` for command `set_transaction_splits`: missing field `amount`"})");
    // An amount written as 600.0 is refused even though its value is whole. A result of 0 from
    // rfind means the answer starts with this prefix; the rest of the message is left open.
    EXPECT_EQ(set_splits(R"([{"category_id":2,"amount":600.0},{"category_id":3,"amount":400}])")
                  .rfind(R"({"ok":false,"error":"invalid args `splits` for command `set_transaction_splits`:)", 0),
        0u);
    // Reading an unknown transaction gives an empty list, whereas setting splits on one answers
    // not_found.
    EXPECT_EQ(splits_of(42), R"({"ok":true,"value":[]})");
    EXPECT_EQ(f.call("get_transaction_splits", "{}"),
        R"({"ok":false,"error":"invalid args `transactionId` for command `get_transaction_splits`: command get_transaction_splits missing required key transactionId"})");
}

}
