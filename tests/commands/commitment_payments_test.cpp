/*
 * Checks how transactions are tied to commitments as payments: listing candidates, replacing a
 * commitment's set of links, moving or removing one link, showing a transaction's state, and
 * matching imported transactions. The command tests seed rows through SQL helpers, send JSON and
 * compare the full answer, then read back links, ignore rows, audit entries and events to show
 * what was or was not written. The matching tests skip the dispatcher and call the rule function
 * on the open connection. The clock is fixed because the date windows depend on today.
 */
#include "repositories/commitment_payment_repo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/commitment_rules.hpp"
#include "support/dispatch.hpp"
#include "support/fixed_clock.hpp"

namespace {

using nlohmann::json;

// The text of the conflict refusal, shared by linking and unlinking: both compare the commitment
// the caller expects with the one stored and stop when they differ.
const std::string STALE = "This transaction's commitment link changed since you opened it. Refresh and review the "
                          "current state.";

// Setting a whole payment list and linking a single transaction must refuse a split transaction
// with this same text.
std::string split_refusal(std::int64_t id)
{
    return refused("validation",
        "Transaction " + std::to_string(id) + " is split into categories and cannot be linked to a commitment");
}

std::string refund_refusal(std::int64_t id)
{
    return refused("validation",
        "Transaction " + std::to_string(id)
            + " is a refund — money back, not an obligation payment — and cannot be linked to a commitment");
}

// The optional columns of a test transaction; the rest is profile 1, account 1, an outflow.
struct Tx {
    std::int64_t id;
    // Written as year-month-day with leading zeros, because add() cuts the first seven characters
    // to build the effective date.
    std::string date;
    std::int64_t amount;
    std::int64_t category = 4;
    // This and the next two fields are SQL literals, not plain text: pass "NULL" or a value with
    // its own single quotes, such as "'Woonstad'", since add() pastes them in unquoted.
    std::string counterparty = "NULL";
    std::string description = "NULL";
    std::string import_hash = "NULL";
    int is_refund = 0;
    // Set the person and the account together: account 2 belongs to Sam, accounts 1 and 3 to
    // profile 1.
    std::int64_t person = 1;
    std::int64_t account = 1;
};

// Profile 1 with accounts 1 and 3, profile 2 ("Sam") with category 7, account 2 and its transaction 90. Today is
// 15 June 2025 unless a test moves it.
class CommitmentPayments : public ::testing::Test, public DispatchDb {
protected:
    // Sam's profile and the accounts go in before transaction 90, which refers to them. Tests use
    // 90 as the transaction that exists but belongs to somebody else.
    void SetUp() override
    {
        sql(SAM_WITH_OWN_CATEGORY);
        sql(R"(
            INSERT INTO accounts (id, person_id, name, account_type)
                VALUES (1, 1, 'Betaal', 'current'), (2, 2, 'Sam', 'current'), (3, 1, 'Tweede', 'current');
            INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1), (2, 2), (1, 3);
        )");
        add({ .id = 90, .date = "2025-02-01", .amount = 5000, .category = 7, .person = 2, .account = 2 });
    }

    // Stores the transaction as an outflow whose effective date is the first of its month, so
    // 2025-01-10 gets 2025-01-01. Callers name the fields in the order of the struct, as
    // designated initializers require.
    void add(const Tx& t)
    {
        sql("INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, "
            "amount, counterparty, description, import_hash, is_refund) VALUES ("
            + std::to_string(t.id) + ", " + std::to_string(t.person) + ", " + std::to_string(t.account) + ", '" + t.date
            + "', '" + t.date.substr(0, 7) + "-01', 'outflow', " + std::to_string(t.category) + ", "
            + std::to_string(t.amount) + ", " + t.counterparty + ", " + t.description + ", " + t.import_hash + ", "
            + std::to_string(t.is_refund) + ")");
    }

    // Divides the transaction into its amount less 1 in its own category and 1 in category 2, so
    // 5000 becomes 4999 and 1 and the parts still add up. The transaction must have been added
    // first, because the first insert selects from its row.
    void split(std::int64_t transaction)
    {
        sql("INSERT INTO transaction_splits (transaction_id, category_id, amount) SELECT id, category_id, amount - 1 "
            "FROM transactions WHERE id = "
            + std::to_string(transaction)
            + "; INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES ("
            + std::to_string(transaction) + ", 2, 1)");
    }

    // A commitment written directly, so that tests can give it an account and an auto-link flag.
    void commitment(std::int64_t id, const std::string& name, std::int64_t category, std::int64_t amount,
        const std::string& start, const std::string& end = "NULL", const std::string& extra = "")
    {
        // The start date is quoted here, but the end is a literal that the caller quotes, such as
        // "'2025-06-30'" or "NULL".
        sql("INSERT INTO periodic_commitments (id, person_id, name, category_id, amount, period, start_date, end_date) "
            "VALUES ("
            + std::to_string(id) + ", 1, '" + name + "', " + std::to_string(category) + ", " + std::to_string(amount)
            + ", 'monthly', '" + start + "', " + end + ")");
        // The extra text is a SET list applied after the insert, so it can replace anything
        // written above; one test uses it to hand the commitment to profile 2.
        if (!extra.empty())
            sql("UPDATE periodic_commitments SET " + extra + " WHERE id = " + std::to_string(id));
    }

    // Writes the row without going through a command, so tests can start from links the commands
    // would refuse to make, such as one to a refund, a split or a paused commitment.
    void link(std::int64_t commitment_id, std::int64_t transaction)
    {
        sql("INSERT INTO commitment_payments (commitment_id, transaction_id) VALUES (" + std::to_string(commitment_id)
            + ", " + std::to_string(transaction) + ")");
    }

    // Gives "commitment:transaction" pairs in order of transaction, whatever order they were
    // linked in; "" means no links.
    std::string links()
    {
        return f.query<std::string>("SELECT COALESCE(group_concat(commitment_id || ':' || transaction_id, ' '), '') "
                                    "FROM (SELECT * FROM commitment_payments ORDER BY transaction_id)");
    }

    // Gives "commitment:transaction:hash" in order of insertion with "-" for NULL. Repeated rows
    // stay visible, which the tests on duplicates depend on.
    std::string ignored()
    {
        return f.query<std::string>(
            "SELECT COALESCE(group_concat(commitment_id || ':' || COALESCE(transaction_id, '-') || ':' || "
            "COALESCE(import_hash, '-'), ' '), '') FROM (SELECT * FROM commitment_ignored_payments ORDER BY id)");
    }

    // Reads just the newest row, so call it right after the command under test. A "-" stands for
    // NULL, as with the old values of link changes.
    std::string last_audit()
    {
        return f.query<std::string>(
            "SELECT table_name || '|' || record_id || '|' || action || '|' || COALESCE(old_values, '-') || '|' || "
            "COALESCE(new_values, '-') || '|' || COALESCE(person_id, '-') FROM audit_log ORDER BY id DESC LIMIT 1");
    }

    std::string candidates(std::int64_t commitment_id, std::int64_t person = 1)
    {
        return f.call("commitment_payment_candidates",
            json({ { "personId", person }, { "commitmentId", commitment_id } }).dump());
    }

    // The ids are the complete set the commitment should end up with, not additions to it; a
    // current link that is missing from them is dropped.
    std::string set_payments(std::int64_t commitment_id, const std::vector<std::int64_t>& ids,
        const std::vector<std::int64_t>& ignore = {}, std::int64_t person = 1)
    {
        return f.call("set_commitment_payments",
            json({ { "personId", person }, { "commitmentId", commitment_id }, { "transactionIds", ids },
                     { "ignoreTransactionIds", ignore } })
                .dump());
    }

    std::string link_tx(std::int64_t transaction, std::int64_t to, std::optional<std::int64_t> expected)
    {
        // The expected commitment is added only when given, so nullopt leaves the key out
        // altogether. One test sends an explicit null by hand to show that it is treated the same
        // way.
        json args = { { "personId", 1 }, { "transactionId", transaction }, { "newCommitmentId", to } };
        if (expected)
            args["expectedCurrentCommitmentId"] = *expected;
        return f.call("link_transaction_commitment", args.dump());
    }

    std::string unlink_tx(std::int64_t transaction, std::int64_t expected, bool ignore)
    {
        return f.call("unlink_transaction_commitment",
            json({ { "personId", 1 }, { "transactionId", transaction }, { "expectedCommitmentId", expected },
                     { "ignore", ignore } })
                .dump());
    }

    std::string state(std::int64_t transaction, std::int64_t person = 1)
    {
        return f.call(
            "transaction_commitment_state", json({ { "personId", person }, { "transactionId", transaction } }).dump());
    }

    // Makes every read of the table fail while it is run, as a damaged or unreadable row would.
    void make_unreadable(const std::string& table)
    {
        // Puts a view under the table's name. The smallest 64-bit integer has no positive
        // counterpart, so abs() on it makes SQLite raise "integer overflow". To undo this, drop
        // the view before renaming the table back.
        sql("ALTER TABLE " + table + " RENAME TO " + table + "_rows; CREATE VIEW " + table + " AS SELECT * FROM "
            + table + "_rows WHERE abs(-9223372036854775808) > 0");
    }

    // A member of the fixture, and gtest builds a new fixture for each test, so a test that moves
    // the date does not affect the next one.
    FixedClock today { 2025, 6, 15 };
};

TEST_F(CommitmentPayments, CandidatesOfferLinkedThenSuggestedThenNewestWithinTheWindow)
{
    // Window: 2024-11-16 (start − 60 days) to 2025-08-14 (today + 60 days).
    commitment(1, "Huur", 3, 5000, "2025-01-15");
    commitment(2, "Garage", 3, 5000, "2025-01-15");
    // Dated five days before the start: inside the window, but not in the commitment's period, so
    // it is listed without being suggested.
    add({ .id = 1, .date = "2025-01-10", .amount = 5400, .category = 3, .counterparty = "'Woonstad'" });
    // An empty counterparty counts as none, so the candidate shows the description "Huur feb"
    // instead.
    add({ .id = 2,
        .date = "2025-02-01",
        .amount = 5000,
        .category = 3,
        .counterparty = "''",
        .description = "'Huur feb'",
        .import_hash = "'h2'" });
    // Long before the window and in another category, yet listed first, because it is already
    // linked to this commitment.
    add({ .id = 3, .date = "2023-01-01", .amount = 100, .category = 2 });
    add({ .id = 4, .date = "2025-03-01", .amount = 5000, .category = 3 });
    add({ .id = 5, .date = "2025-03-02", .amount = 5000, .category = 3 });
    add({ .id = 6, .date = "2025-03-03", .amount = 5000, .category = 3, .is_refund = 1 });
    add({ .id = 7, .date = "2025-04-01", .amount = 9000, .category = 3 });
    // One day before the window opens, so it is left out; transaction 9 lies on the window's last
    // day and is still offered.
    add({ .id = 8, .date = "2024-11-15", .amount = 5000, .category = 3 });
    add({ .id = 9, .date = "2025-08-14", .amount = 5000, .category = 3 });
    add({ .id = 10, .date = "2025-05-01", .amount = 5000, .category = 2 });
    // This one is linked to the commitment and also split. The split wins, so it is missing from
    // the list despite its link.
    add({ .id = 11, .date = "2025-05-02", .amount = 5000, .category = 3 });
    link(1, 3);
    link(2, 4);
    link(1, 11);
    split(5);
    split(11);
    // After the linked row come the suggested ones, newest first (9, then 2), then the others,
    // newest first (7, then 1). Transaction 7 is in period, but 9000 is too far from 5000 to be
    // suggested.
    EXPECT_EQ(candidates(1),
        R"({"ok":true,"value":[)"
        R"({"transaction_id":3,"date":"2023-01-01","amount":100,"description":"","category_id":2,"linked":true,)"
        R"("in_period":false,"suggested":false,"import_hash":null},)"
        R"({"transaction_id":9,"date":"2025-08-14","amount":5000,"description":"","category_id":3,"linked":false,)"
        R"("in_period":true,"suggested":true,"import_hash":null},)"
        R"({"transaction_id":2,"date":"2025-02-01","amount":5000,"description":"Huur feb","category_id":3,)"
        R"("linked":false,"in_period":true,"suggested":true,"import_hash":"h2"},)"
        R"({"transaction_id":7,"date":"2025-04-01","amount":9000,"description":"","category_id":3,"linked":false,)"
        R"("in_period":true,"suggested":false,"import_hash":null},)"
        R"({"transaction_id":1,"date":"2025-01-10","amount":5400,"description":"Woonstad","category_id":3,)"
        R"("linked":false,"in_period":false,"suggested":false,"import_hash":null}]})");

    EXPECT_EQ(candidates(42), refused("not_found", "Commitment 42 not found"));
    EXPECT_EQ(candidates(1, 2), refused("validation", "Commitment does not belong to this profile"));
}

TEST_F(CommitmentPayments, CandidatesAreTheFirstHundredOfTheNewestTwoHundred)
{
    // The last of the 250 rows is dated 2025-09-23. With today at 15 June the window would end on
    // 14 August and cut off the newest rows, so the clock is moved until all of them fit.
    today.set(2025, 12, 1);
    commitment(1, "Huur", 3, 5000, "2025-01-15");
    // 250 rows from 2025-01-17 on: the oldest 50 lie within the band, the newest 200 do not, so the query's limit
    // keeps the suggested ones out.
    sql(R"(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
        INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount)
        SELECT 1000 + i, 1, 1, date('2025-01-16', '+' || i || ' days'), '2025-01-01', 'outflow', 3,
               CASE WHEN i <= 50 THEN 5000 ELSE 9000 END FROM n;
    )");
    auto list = json::parse(candidates(1))["value"];
    ASSERT_EQ(list.size(), 100u);
    // Ids rise with the date, so the newest is 1250 and the hundredth is 1250 − 99 = 1151. A
    // suggested row on top would mean that the older 5000s had been ranked before the limit of 200
    // was applied.
    EXPECT_EQ(list[0]["transaction_id"], 1250);
    EXPECT_EQ(list[99]["transaction_id"], 1151);
    EXPECT_TRUE(std::ranges::none_of(list, [](const json& c) { return c["suggested"].get<bool>(); }));
}

TEST_F(CommitmentPayments, SetPaymentsRefusesBeforeWritingAnything)
{
    commitment(1, "Huur", 3, 5000, "2025-01-15");
    commitment(2, "Garage", 3, 5000, "2025-01-15");
    add({ .id = 1, .date = "2025-02-01", .amount = 5000, .category = 3 });
    add({ .id = 2, .date = "2025-02-02", .amount = 5000, .category = 3 });
    add({ .id = 3, .date = "2025-02-03", .amount = 5000, .category = 3, .is_refund = 1 });
    add({ .id = 4, .date = "2025-02-04", .amount = 5000, .category = 3 });
    split(2);
    // Gives transaction 4 to commitment 2, so that asking for it under commitment 1 meets a link
    // held elsewhere.
    link(2, 4);
    // Holds the two lists of one request and the complete answer expected for it.
    struct Case {
        std::vector<std::int64_t> ids;
        std::vector<std::int64_t> ignore;
        std::string expected;
    };
    const std::vector<Case> cases = {
        // Duplicates are found before any transaction is read (5 and 7 do not exist).
        { { 5, 7, 5 }, {}, refused("validation", "Transaction 5 appears more than once in the requested payment set") },
        { { 1, 42 }, {}, refused("not_found", "Transaction 42 not found") },
        { { 90 }, {}, refused("validation", "Transaction belongs to another profile") },
        { { 1, 2 }, {}, split_refusal(2) },
        { { 3 }, {}, refund_refusal(3) },
        { { 4 }, {},
            refused("validation",
                "Transaction 4 is already linked to another commitment — move it explicitly from the transaction's "
                "detail panel") },
        { { 1 }, { 1 },
            refused("validation",
                "Transaction 1 cannot be both linked and marked as never-auto-link in the same request") },
        { { 1 }, { 90 }, refused("validation", "Transaction belongs to another profile") },
        { { 1 }, { 43 }, refused("not_found", "Transaction 43 not found") },
    };
    // The cases share one database and nothing is reset in between, which works because each of
    // them is refused. The trace prints both lists so that a failure can be told apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(json(c.ids).dump() + json(c.ignore).dump());
        EXPECT_EQ(set_payments(1, c.ids, c.ignore), c.expected);
    }
    EXPECT_EQ(set_payments(42, { 1 }), refused("not_found", "Commitment 42 not found"));
    EXPECT_EQ(set_payments(1, { 1 }, {}, 2), refused("validation", "Commitment does not belong to this profile"));
    // Checked once after all the refusals: the link made during setup is the only one left, even
    // though some requests also named transaction 1, which could have been linked.
    EXPECT_EQ(links(), "2:4");
    EXPECT_EQ(ignored(), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(CommitmentPayments, SetPaymentsReplacesTheLinksAndRemembersIgnoredOnes)
{
    commitment(1, "Huur", 3, 5000, "2025-01-15");
    add({ .id = 1, .date = "2025-02-01", .amount = 5000, .category = 3 });
    add({ .id = 2, .date = "2025-03-01", .amount = 5000, .category = 3, .import_hash = "'bank-2'" });
    add({ .id = 3, .date = "2025-04-01", .amount = 5000, .category = 3 });
    link(1, 2);
    ASSERT_EQ(set_payments(1, { 3, 1 }, { 2, 2 }), OK_NULL);
    // The ignored transaction loses its link with the others and is remembered, its import hash with it; a
    // duplicate in the ignore list adds a second row.
    EXPECT_EQ(links(), "1:1 1:3");
    EXPECT_EQ(ignored(), "1:2:bank-2 1:2:bank-2");
    // The audit entry keeps both lists as they were requested, [3,1] and [2,2], while count covers
    // just the linked ones.
    EXPECT_EQ(last_audit(),
        R"(commitment_payments|1|set|-|{"commitment_id":1,"count":2,"ignored_transaction_ids":[2,2],)"
        R"("transaction_ids":[3,1]}|1)");
    // One request gives one event however many rows it touches, and its payload is null.
    ASSERT_EQ(f.app.events.size(), 1u);
    EXPECT_EQ(f.app.events[0].name, "commitments:changed");
    EXPECT_EQ(f.app.events[0].payload, "null");

    // An empty set is a valid request and clears all links of the commitment.
    ASSERT_EQ(set_payments(1, {}), OK_NULL);
    EXPECT_EQ(links(), "");
}

TEST_F(CommitmentPayments, APausedCommitmentKeepsOrLosesLinksButGainsNone)
{
    commitment(1, "Huur", 3, 5000, "2025-01-15");
    add({ .id = 1, .date = "2025-02-01", .amount = 5000, .category = 3 });
    add({ .id = 2, .date = "2025-03-01", .amount = 5000, .category = 3, .is_refund = 1 });
    add({ .id = 3, .date = "2025-04-01", .amount = 5000, .category = 3 });
    link(1, 1);
    link(1, 2);
    // The pause comes after the links are made, so the requests below compare the wanted set with
    // links that already exist.
    sql("UPDATE periodic_commitments SET is_active = 0 WHERE id = 1");
    // A refund that is already linked may stay; so may every other current link.
    EXPECT_EQ(set_payments(1, { 2, 1 }), OK_NULL);
    EXPECT_EQ(set_payments(1, { 2 }), OK_NULL);
    // Transaction 3 is the one new link here, and it is enough to refuse the request as a whole.
    EXPECT_EQ(set_payments(1, { 2, 3 }),
        refused("validation", "This commitment is no longer active and cannot receive new payment links"));
    // Active is switched back on, so the deletion mark alone has to cause the next refusal.
    sql("UPDATE periodic_commitments SET is_active = 1, deleted_at = datetime('now') WHERE id = 1");
    EXPECT_EQ(set_payments(1, { 2, 3 }),
        refused("validation", "This commitment is no longer active and cannot receive new payment links"));
    EXPECT_EQ(links(), "1:2");
}

TEST_F(CommitmentPayments, LinkMovesATransactionGuardedByTheLinkTheScreenSaw)
{
    commitment(1, "Huur", 3, 5000, "2025-01-15");
    commitment(2, "Garage", 3, 5000, "2025-01-15");
    add({ .id = 1, .date = "2025-02-01", .amount = 5000, .category = 3 });
    add({ .id = 2, .date = "2025-02-02", .amount = 5000, .category = 3 });
    link(1, 1);
    // Replacing a set does not take a transaction away from another commitment; only the link
    // command below moves one, and it asks for the link the caller last saw.
    EXPECT_EQ(set_payments(2, { 1 }),
        refused("validation",
            "Transaction 1 is already linked to another commitment — move it explicitly from the transaction's "
            "detail panel"));

    // Stale screens: a link where none was seen, none where one was seen, another than the one seen.
    EXPECT_EQ(link_tx(1, 2, std::nullopt), refused("conflict", STALE));
    // The stored link is 1, so an expected 2 is stale even though 2 is also the target.
    EXPECT_EQ(link_tx(1, 2, 2), refused("conflict", STALE));
    EXPECT_EQ(link_tx(2, 2, 1), refused("conflict", STALE));
    EXPECT_EQ(f.call("link_transaction_commitment",
                  R"({"personId":1,"transactionId":1,"newCommitmentId":2,"expectedCurrentCommitmentId":null})"),
        refused("conflict", STALE));
    EXPECT_EQ(links(), "1:1");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);

    // With the right expectation the old link is replaced, not joined by a second one. The audit
    // entry is filed under the receiving commitment and names both sides.
    ASSERT_EQ(link_tx(1, 2, 1), OK_NULL);
    EXPECT_EQ(links(), "2:1");
    EXPECT_EQ(last_audit(),
        R"(commitment_payments|2|set|-|{"from_commitment_id":1,"op":"link_transaction","to_commitment_id":2,)"
        R"("transaction_id":1}|1)");
    // The transaction had no link, so from_commitment_id is null in the audit entry.
    ASSERT_EQ(link_tx(2, 1, std::nullopt), OK_NULL);
    EXPECT_EQ(last_audit(),
        R"(commitment_payments|1|set|-|{"from_commitment_id":null,"op":"link_transaction","to_commitment_id":1,)"
        R"("transaction_id":2}|1)");
    EXPECT_EQ(f.app.events.size(), 2u);

    // Linking to the commitment it already pays changes nothing and tells nobody.
    ASSERT_EQ(link_tx(1, 2, 2), OK_NULL);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 2);
    EXPECT_EQ(f.app.events.size(), 2u);
}

TEST_F(CommitmentPayments, LinkRefusesWhatCannotBeLinked)
{
    commitment(1, "Huur", 3, 5000, "2025-01-15");
    // These three each differ from commitment 1 in a single way: paused, deleted, or owned by
    // profile 2. That ties each refusal below to one cause.
    commitment(2, "Pauze", 3, 5000, "2025-01-15", "NULL", "is_active = 0");
    commitment(3, "Oud", 3, 5000, "2025-01-15", "NULL", "deleted_at = datetime('now')");
    commitment(4, "Sam", 3, 5000, "2025-01-15", "NULL", "person_id = 2");
    add({ .id = 1, .date = "2025-02-01", .amount = 5000, .category = 3 });
    add({ .id = 2, .date = "2025-02-02", .amount = 5000, .category = 3, .is_refund = 1 });
    add({ .id = 3, .date = "2025-02-03", .amount = 5000, .category = 3, .is_refund = 1 });
    // Transaction 3 is now both a refund and split, which shows that the split is reported first.
    split(3);
    const std::string inactive
        = refused("validation", "This commitment is no longer active and cannot receive new payment links");
    struct Case {
        std::int64_t transaction;
        std::int64_t commitment;
        std::string expected;
    };
    // Some cases pair a bad transaction with commitment 42, which does not exist. They pin the
    // order of the checks: the transaction's faults are reported before the commitment is looked
    // up.
    const std::vector<Case> cases = {
        { 42, 1, refused("not_found", "Transaction 42 not found") },
        { 90, 1, refused("validation", "Transaction belongs to another profile") },
        { 3, 42, split_refusal(3) },
        { 2, 42, refund_refusal(2) },
        { 1, 42, refused("not_found", "Commitment 42 not found") },
        { 1, 4, refused("validation", "Commitment does not belong to this profile") },
        { 1, 2, inactive },
        { 1, 3, inactive },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.transaction) + " to " + std::to_string(c.commitment));
        EXPECT_EQ(link_tx(c.transaction, c.commitment, std::nullopt), c.expected);
    }
    EXPECT_EQ(links(), "");

    // The ignore list keeps only the automatic linking away: the user may still link explicitly.
    sql("INSERT INTO commitment_ignored_payments (commitment_id, transaction_id) VALUES (1, 1)");
    EXPECT_EQ(link_tx(1, 1, std::nullopt), OK_NULL);
    EXPECT_EQ(links(), "1:1");
}

TEST_F(CommitmentPayments, UnlinkRemovesTheLinkAndOptionallyRemembersIt)
{
    commitment(1, "Huur", 3, 5000, "2025-01-15");
    commitment(2, "Garage", 3, 5000, "2025-01-15", "NULL", "is_active = 0, deleted_at = datetime('now')");
    add({ .id = 1, .date = "2025-02-01", .amount = 5000, .category = 3, .import_hash = "'bank-1'" });
    add({ .id = 2, .date = "2025-02-02", .amount = 5000, .category = 3 });
    add({ .id = 3, .date = "2025-02-03", .amount = 5000, .category = 3 });
    link(1, 1);
    link(1, 2);
    link(2, 3);

    // The transaction is linked to 1 and not 2, so the expectation is stale and neither the link
    // nor the ignore list changes.
    EXPECT_EQ(unlink_tx(1, 2, true), refused("conflict", STALE));
    EXPECT_EQ(unlink_tx(90, 1, true), refused("validation", "Transaction belongs to another profile"));
    ASSERT_EQ(unlink_tx(1, 1, true), OK_NULL);
    EXPECT_EQ(last_audit(),
        R"(commitment_payments|1|delete|-|{"ignore":true,"op":"unlink_transaction","transaction_id":1}|1)");
    // The link is already gone, so repeating the same request is a conflict and not a silent
    // success.
    EXPECT_EQ(unlink_tx(1, 1, true), refused("conflict", STALE));
    // Without the ignore flag the link goes but nothing is remembered, which is why transaction 2
    // is absent from the ignore list below.
    ASSERT_EQ(unlink_tx(2, 1, false), OK_NULL);
    // A link to an archived commitment can always be removed.
    ASSERT_EQ(unlink_tx(3, 2, false), OK_NULL);
    EXPECT_EQ(links(), "");
    EXPECT_EQ(ignored(), "1:1:bank-1");
    // One event for each of the three successful removals; the refused requests sent none.
    EXPECT_EQ(f.app.events.size(), 3u);

    // Ignoring it again adds a second row.
    ASSERT_EQ(link_tx(1, 1, std::nullopt), OK_NULL);
    // Linking by hand did not clear the earlier ignore row, so this second removal leaves two of
    // them.
    ASSERT_EQ(unlink_tx(1, 1, true), OK_NULL);
    EXPECT_EQ(ignored(), "1:1:bank-1 1:1:bank-1");
}

TEST_F(CommitmentPayments, StateShowsTheCurrentLinkAndTheBestOptionsFirst)
{
    add({ .id = 1, .date = "2025-03-01", .amount = 5000, .category = 5 });
    // Asked before any commitment exists, so there is neither a current link nor an option, and
    // nothing is blocked.
    EXPECT_EQ(state(1), R"({"ok":true,"value":{"current":null,"options":[],"blocked_reason":null}})");

    commitment(1, "huur", 3, 5000, "2025-01-01");
    commitment(2, "Huur", 3, 5000, "2025-01-01");
    // Too expensive to be suggested and tied to account 3 while the transaction is on account 1,
    // so it is offered with a mismatch. Commitments without an account report no mismatch.
    commitment(3, "Garage", 3, 9000, "2025-01-01", "NULL", "account_id = 3");
    commitment(4, "Later", 3, 5000, "2025-05-01");
    commitment(5, "Pauze", 3, 5000, "2025-01-01", "NULL", "is_active = 0, auto_link = 1");
    // 61 days after the transaction: not offered; 60 days after it: offered, but neither in period nor suggested.
    commitment(6, "Te laat", 3, 5000, "2025-05-02");
    add({ .id = 2, .date = "2025-03-02", .amount = 5000, .category = 3 });
    // A link to a paused commitment still shows as current, but that commitment is not among the
    // options.
    link(5, 2);
    // The suggested ones lead, and between equals "Huur" comes before "huur", since capitals sort
    // ahead of small letters in byte order. "Later" starts 60 days after the transaction, the last
    // distance still offered.
    EXPECT_EQ(state(2),
        R"({"ok":true,"value":{"current":{"commitment_id":5,"name":"Pauze","category_id":3,"amount":5000,)"
        R"("period":"monthly","is_active":false,"auto_link":true},"options":[)"
        R"({"commitment_id":2,"name":"Huur","category_id":3,"amount":5000,"period":"monthly",)"
        R"("start_date":"2025-01-01","end_date":null,"in_period":true,"suggested":true,"account_mismatch":false},)"
        R"({"commitment_id":1,"name":"huur","category_id":3,"amount":5000,"period":"monthly",)"
        R"("start_date":"2025-01-01","end_date":null,"in_period":true,"suggested":true,"account_mismatch":false},)"
        R"({"commitment_id":3,"name":"Garage","category_id":3,"amount":9000,"period":"monthly",)"
        R"("start_date":"2025-01-01","end_date":null,"in_period":true,"suggested":false,"account_mismatch":true},)"
        R"({"commitment_id":4,"name":"Later","category_id":3,"amount":5000,"period":"monthly",)"
        R"("start_date":"2025-05-01","end_date":null,"in_period":false,"suggested":false,)"
        R"("account_mismatch":false}],"blocked_reason":null}})");

    EXPECT_EQ(state(42), refused("not_found", "Transaction 42 not found"));
    EXPECT_EQ(state(90), refused("validation", "Transaction belongs to another profile"));
}

// Commitment 1 fits the category and amount, so the empty options come from the block and not from
// a lack of matches. A transaction that is both split and a refund reports the split, and an
// existing link stays visible as current.
TEST_F(CommitmentPayments, StateOfSplitsAndRefundsOffersNothing)
{
    commitment(1, "Huur", 3, 5000, "2025-01-01");
    add({ .id = 1, .date = "2025-03-01", .amount = 5000, .category = 3, .is_refund = 1 });
    add({ .id = 2, .date = "2025-03-01", .amount = 5000, .category = 3, .is_refund = 1 });
    add({ .id = 3, .date = "2025-03-01", .amount = 5000, .category = 3 });
    split(2);
    split(3);
    link(1, 3);
    EXPECT_EQ(state(1), R"({"ok":true,"value":{"current":null,"options":[],"blocked_reason":"refund"}})");
    EXPECT_EQ(state(2), R"({"ok":true,"value":{"current":null,"options":[],"blocked_reason":"split_parent"}})");
    EXPECT_EQ(state(3),
        R"({"ok":true,"value":{"current":{"commitment_id":1,"name":"Huur","category_id":3,"amount":5000,)"
        R"("period":"monthly","is_active":true,"auto_link":false},"options":[],"blocked_reason":"split_parent"}})");
}

// The auto-link matching of an import, called as the import does: the transaction is written, not yet linked.
class AutoLinkMatching : public CommitmentPayments {
protected:
    // The defaults describe a payment that matches commitment 1, so a test changes just the field
    // it is about. No row with id 500 is added; the values go straight to the matching.
    struct Written {
        std::int64_t id = 500;
        std::string date = "2025-03-10";
        std::int64_t amount = 1500;
        std::optional<std::string> counterparty = "Netflix";
        std::int64_t category = 4;
        std::string flow_type = "outflow";
        std::int64_t account = 1;
        std::optional<std::string> import_hash = std::nullopt;
        bool is_refund = false;
    };

    void SetUp() override
    {
        // The base setup must run first, because it creates the accounts and commitment 2 names
        // account 1.
        CommitmentPayments::SetUp();
        commitment(1, "Netflix  Premium", 4, 1500, "2025-01-01", "'2025-06-30'", "auto_link = 1");
        commitment(2, "Vattenfall Energie", 4, 5000, "2025-03-01", "NULL", "auto_link = 1, account_id = 1");
        // Commitments 3, 4 and 7 would fit by name and amount, but one has no auto-link flag, one
        // is paused and one is deleted. If any of those conditions were dropped, their ids would
        // appear in the results.
        commitment(3, "Netflix", 4, 1500, "2025-01-01");
        commitment(4, "Netflix Premium", 4, 1500, "2025-01-01", "NULL", "auto_link = 1, is_active = 0");
        commitment(5, "Ziggo", 5, 50, "2025-01-01", "NULL", "auto_link = 1");
        // Bills 2000, so the default payment of 1500 is too low for it, while 1700 is near enough
        // to both this one and the 1500 of commitment 1.
        commitment(6, "netflix", 4, 2000, "2025-01-01", "NULL", "auto_link = 1");
        commitment(7, "Netflix Premium", 4, 1500, "2025-01-01", "NULL", "auto_link = 1, deleted_at = 'x'");
    }

    // Calls the rule for profile 1 and hands back the whole result, so that a test can inspect an
    // error. The lock is a local and is therefore held until the call has returned.
    Result<std::vector<AutoLinkMatch>> find(const Written& t)
    {
        auto lock = f.state().lock();
        EXPECT_TRUE(lock);
        return commitment_rules::find_auto_link_matches(lock->connection(), 1, t.id, t.date, t.flow_type, t.category,
            t.amount, t.counterparty, t.account, t.import_hash, t.is_refund, local_clock::today_text());
    }

    // Reduces the result to commitment ids and sorts them, so expectations do not depend on the
    // order of matches. An error fails the test with its debug text and then counts as an empty
    // list.
    std::vector<std::int64_t> matched(const Written& t)
    {
        auto found = find(t);
        EXPECT_TRUE(found) << found.error().debug_text();
        std::vector<std::int64_t> ids;
        for (const auto& match : found.value_or(std::vector<AutoLinkMatch> {}))
            ids.push_back(match.commitment_id);
        std::ranges::sort(ids);
        return ids;
    }
};

// Names are compared without regard to case or repeated spaces, and either text may contain the
// other. A blank counterparty has to be turned away separately, since an empty text is contained
// in every name.
TEST_F(AutoLinkMatching, MatchesByCategoryBandDatesAccountAndName)
{
    // Applies one change to a fresh default payment, so each case states only what sets it apart.
    auto with = [](auto change) {
        Written t;
        change(t);
        return t;
    };
    struct Case {
        const char* what;
        Written written;
        std::vector<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        { "the key of the name is inside the counterparty",
            with([](Written& t) { t.counterparty = "NETFLIX   premium  BV"; }), { 1 } },
        { "the counterparty is inside the key of the name", with([](Written&) {}), { 1 } },
        { "both bands", with([](Written& t) { t.amount = 1700; }), { 1, 6 } },
        { "no shared text", with([](Written& t) { t.counterparty = "Streaming BV"; }), {} },
        { "inflow", with([](Written& t) { t.flow_type = "inflow"; }), {} },
        { "refund", with([](Written& t) { t.is_refund = true; }), {} },
        { "no counterparty", with([](Written& t) { t.counterparty = std::nullopt; }), {} },
        { "blank counterparty", with([](Written& t) { t.counterparty = " \t "; }), {} },
        { "another category", with([](Written& t) { t.category = 5; }), {} },
        { "31 days after the end", with([](Written& t) { t.date = "2025-07-31"; }), { 1 } },
        { "32 days after the end", with([](Written& t) { t.date = "2025-08-01"; }), {} },
        { "31 days before the start of an open term", with([](Written& t) {
             t.counterparty = "Vattenfall";
             t.amount = 5000;
             // The commitment starts on 2025-03-01; going back 28 days reaches 1 February and
             // three more reach 29 January, the earliest date that matches. The next case is one
             // day earlier and finds nothing.
             t.date = "2025-01-29";
         }),
            { 2 } },
        { "32 days before the start", with([](Written& t) {
             t.counterparty = "Vattenfall";
             t.amount = 5000;
             t.date = "2025-01-28";
         }),
            {} },
        { "another account than the commitment's", with([](Written& t) {
             t.counterparty = "Vattenfall";
             t.amount = 5000;
             // Commitment 2 is bound to account 1. Name, amount and date all fit here, so the
             // account alone prevents the match.
             t.account = 3;
         }),
            {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(matched(c.written), c.expected);
    }
    // Matching only reads: after all these cases no link has been written, so storing the matches
    // is left to the caller.
    EXPECT_EQ(count("SELECT COUNT(*) FROM commitment_payments"), 0);
}

// Commitment 5 is the only one in category 5 and the name fits, so the amount alone decides. Each
// bound is tried together with the value just outside it.
TEST_F(AutoLinkMatching, TheBandIncludesItsBounds)
{
    // A bill of 50 admits 43 to 57.
    for (auto [amount, expected] : std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> {
             { 42, {} }, { 43, { 5 } }, { 57, { 5 } }, { 58, {} } }) {
        SCOPED_TRACE(amount);
        Written t;
        t.counterparty = "ZIGGO";
        t.category = 5;
        t.amount = amount;
        EXPECT_EQ(matched(t), expected);
    }
}

// Neither "energie direct" nor "Vattenfall Energie" contains the other, so the name alone gives no
// match. Once a payment with that counterparty is linked to commitment 2, later ones are
// recognised by it, again regardless of case and double spaces.
TEST_F(AutoLinkMatching, AnEarlierPaymentsCounterpartyCountsAsTheName)
{
    add({ .id = 1, .date = "2025-03-05", .amount = 5000, .counterparty = "'Energie  Direct'" });
    Written t;
    t.counterparty = "energie direct";
    t.amount = 5000;
    EXPECT_EQ(matched(t), std::vector<std::int64_t> {});
    link(2, 1);
    EXPECT_EQ(matched(t), std::vector<std::int64_t> { 2 });
}

TEST_F(AutoLinkMatching, IgnoredSplitAndLinkedTransactionsNeverMatch)
{
    add({ .id = 501, .date = "2025-03-10", .amount = 1500, .counterparty = "'Netflix'" });
    sql("INSERT INTO commitment_ignored_payments (commitment_id, transaction_id, import_hash) "
        "VALUES (1, NULL, 'bank-9'), (1, 501, NULL)");
    // Keeps id 500, which no ignore row names, so the hash is the only thing that can exclude
    // commitment 1.
    Written by_hash;
    by_hash.import_hash = "bank-9";
    EXPECT_EQ(matched(by_hash), std::vector<std::int64_t> {});
    // The reverse case: no hash, so the transaction id must be enough.
    Written by_id;
    by_id.id = 501;
    EXPECT_EQ(matched(by_id), std::vector<std::int64_t> {});
    // Only the commitment the transaction was rejected for leaves it alone.
    by_id.amount = 1700;
    EXPECT_EQ(matched(by_id), std::vector<std::int64_t> { 6 });

    add({ .id = 502, .date = "2025-03-10", .amount = 1500, .counterparty = "'Netflix'" });
    add({ .id = 503, .date = "2025-03-10", .amount = 1500, .counterparty = "'Netflix'" });
    split(502);
    // Linked to commitment 3, which takes no part in auto-linking. Any existing link still keeps
    // the transaction from matching commitment 1.
    link(3, 503);
    for (std::int64_t id : { 502, 503 }) {
        SCOPED_TRACE(id);
        Written t;
        t.id = id;
        EXPECT_EQ(matched(t), std::vector<std::int64_t> {});
    }
}

// A failed lookup must not be read as "not ignored" or "not split", since an import could then
// link a transaction that the user had rejected.
TEST_F(AutoLinkMatching, AFailingIgnoreOrSplitTestIsAnErrorNotANo)
{
    for (const char* table : { "commitment_ignored_payments", "transaction_splits" }) {
        SCOPED_TRACE(table);
        make_unreadable(table);
        auto found = find(Written {});
        ASSERT_FALSE(found);
        EXPECT_EQ(found.error().kind_name(), "database");
        EXPECT_EQ(found.error().message(), "integer overflow");
        // Puts the real table back, so the next round fails through its own table alone and the
        // last check can find commitment 1 again.
        sql(std::string("DROP VIEW ") + table + "; ALTER TABLE " + table + "_rows RENAME TO " + table);
    }
    EXPECT_EQ(matched(Written {}), std::vector<std::int64_t> { 1 });
}

// The same rule for the commands: when the split table cannot be read, each of them reports the
// database error instead of going on as if there were no split.
TEST_F(CommitmentPayments, AFailingSplitTestRefusesTheLinkAndWritesNothing)
{
    commitment(1, "Huur", 3, 5000, "2025-01-15");
    add({ .id = 1, .date = "2025-02-01", .amount = 5000, .category = 3 });
    add({ .id = 2, .date = "2025-02-02", .amount = 5000, .category = 3 });
    link(1, 2);
    make_unreadable("transaction_splits");
    const std::string failed = R"({"ok":false,"error":{"code":null,"kind":"database","message":"integer overflow"}})";
    EXPECT_EQ(link_tx(1, 1, std::nullopt), failed);
    // Transaction 2 is already linked and 1 would be new. Had the old links been removed before
    // the failure and not restored, 1:2 would be missing below.
    EXPECT_EQ(set_payments(1, { 2, 1 }), failed);
    // The expected commitment is the right one, so the answer cannot be a conflict and has to come
    // from the failed read.
    EXPECT_EQ(unlink_tx(2, 1, true), failed);
    EXPECT_EQ(state(1), failed);
    EXPECT_EQ(links(), "1:2");
    EXPECT_EQ(ignored(), "");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
    EXPECT_TRUE(f.app.events.empty());
}

}
