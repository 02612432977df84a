/*
 * These tests send the transaction commands as JSON through the dispatcher against a seeded
 * database, and check four things together: the answer text, the stored rows, the audit log and
 * the emitted events. The fixture supplies a valid create command and a matching update command,
 * and each test changes just the keys it is about. Tables of refusals pin the order of the checks
 * by breaking more than one rule at once and expecting the message of the first. Events and audit
 * rows pile up during a test, so a test clears the events after its setup and counts the audit
 * rows its own creates left behind.
 */
#include "commands/transactions.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"
#include "support/transaction_text.hpp"

namespace {

using nlohmann::json;

// The value of a successful answer as the wrapper wrote it (members in record order).
std::string value_text(const std::string& answer)
{
    // Cuts the fixed head and the one closing brace, so {"ok":true,"value":[]} gives []. The text
    // is sliced rather than parsed because json sorts its keys when dumped, which would lose the
    // member order the tests compare. The head check is not fatal: a refusal is reported here and
    // the test goes on with whatever the slice yields.
    const std::string head = R"({"ok":true,"value":)";
    EXPECT_EQ(answer.rfind(head, 0), 0u) << answer;
    return answer.substr(head.size(), answer.size() - head.size() - 1);
}

// Profile 1 ("Me", seeded, categories 1 to 6) with the accounts 1, 2 and the archived 4 linked; profile 2 ("Sam")
// with account 3 and category 7. Category 8 is an archived one of profile 1.
class TransactionWrites : public ::testing::Test, public DispatchDb {
protected:
    // The profiles must be in place first, since account 3 and its link refer to person 2.
    void SetUp() override
    {
        sql(SAM_AND_UNUSABLE_CATEGORIES);
        // Account 4 is both inactive and marked deleted but keeps its row in person_accounts,
        // which lets a test tell a check on the link from a check on the account itself.
        sql(R"(
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Betaal', 'current');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (2, 1, 'Spaar', 'savings');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (3, 2, 'Eigen', 'current');
            INSERT INTO accounts (id, person_id, name, account_type, is_active, deleted_at)
                VALUES (4, 1, 'Gesloten', 'current', 0, datetime('now'));
            INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1), (1, 2), (2, 3), (1, 4);
        )");
    }

    // A command that passes every check as it stands. It is returned by value, so a test can
    // change its copy without touching the next one. The refusal tables rely on this: whatever
    // fails must come from the changed keys.
    static json create_cmd()
    {
        return { { "person_id", 1 }, { "account_id", 1 }, { "date", "2024-03-15" }, { "flow_type", "outflow" },
            { "category_id", 2 }, { "amount", 1250 }, { "description", "Weekly shop" },
            { "counterparty", "Corner Bakery" } };
    }

    // Both helpers wrap the fields under the one argument "cmd" and return the raw answer text, so
    // refusals can be compared as a whole.
    std::string create(const json& cmd) { return f.call("create_transaction", json({ { "cmd", cmd } }).dump()); }
    std::string update(const json& cmd) { return f.call("update_transaction", json({ { "cmd", cmd } }).dump()); }

    // Creates through the command and answers the new row's JSON.
    json created(const json& cmd)
    {
        // The result is parsed json, good for looking up fields but not for comparing member
        // order; value_text serves that. On a refusal the failed expectation is recorded and a
        // null value comes back.
        auto answer = json::parse(create(cmd));
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        return answer["value"];
    }

    // An update command that restates the row as created by create_cmd().
    static json update_cmd(std::int64_t id)
    {
        // There is no person_id here: an update takes its profile from the stored row.
        return { { "id", id }, { "account_id", 1 }, { "date", "2024-03-15" }, { "flow_type", "outflow" },
            { "category_id", 2 }, { "amount", 1250 }, { "description", "Weekly shop" },
            { "counterparty", "Corner Bakery" } };
    }

    // The two value columns are optional because an insert has no old values and a delete has no
    // new ones.
    struct AuditRow {
        std::string table_name;
        std::int64_t record_id;
        std::string action;
        std::optional<std::string> old_values;
        std::optional<std::string> new_values;
        std::optional<std::int64_t> person_id;
    };

    // Reads the table directly under the state's lock, which is held until the rows are copied out
    // and released on return. Ordering by id makes the index follow the order of writing, so a
    // test finds its own row after those of its setup. The getters go by position and must stay in
    // step with the select list.
    std::vector<AuditRow> audit_rows()
    {
        auto lock = f.state().lock();
        EXPECT_TRUE(lock);
        return db::query_all(lock->connection(),
            "SELECT table_name, record_id, action, old_values, new_values, person_id FROM audit_log ORDER BY id",
            [](db::Row& row) {
                return AuditRow { row.get<std::string>(0), row.get<std::int64_t>(1), row.get<std::string>(2),
                    row.get<std::optional<std::string>>(3), row.get<std::optional<std::string>>(4),
                    row.get<std::optional<std::int64_t>>(5) };
            })
            .value();
    }

    // Looks at all events since the last clear, so setup that emits must be followed by a clear.
    // The fatal size check leaves this helper before events[0] is touched on an empty list. The
    // payload is compared as text, with its keys in alphabetical order.
    void expect_single_event(const std::string& name, const std::string& payload)
    {
        ASSERT_EQ(f.app.events.size(), 1u);
        EXPECT_EQ(f.app.events[0].name, name);
        EXPECT_EQ(f.app.events[0].payload, payload);
    }
};

// The same row text has to appear in three places: the create answer, a later read and the audit
// row's new values. An outflow on 15 March gets the first day of its own month as effective date.
TEST_F(TransactionWrites, CreateAnswersTheStoredRowWritesItsAuditRowAndEmits)
{
    auto answer = create(create_cmd());
    const std::string row = stored_transaction_text({ .date = "2024-03-15",
        .effective_date = "2024-03-01",
        .category_id = 2,
        .amount = 1250,
        .description = "Weekly shop",
        .counterparty = "Corner Bakery" });
    EXPECT_EQ(answer, R"({"ok":true,"value":)" + row + "}");
    EXPECT_EQ(f.call("get_transaction", R"({"id":1})"), answer);

    auto audit = audit_rows();
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(audit[0].table_name, "transactions");
    EXPECT_EQ(audit[0].record_id, 1);
    EXPECT_EQ(audit[0].action, "insert");
    EXPECT_EQ(audit[0].old_values, std::nullopt);
    EXPECT_EQ(audit[0].new_values, row);
    EXPECT_EQ(audit[0].person_id, 1);
    expect_single_event("transactions:created", R"({"month":3,"person_id":1,"year":2024})");
}

// An inflow dated 27 December 2024 counts for January 2025. The stored date stays as given; only
// the effective date moves, and both the event and the monthly list follow the effective date.
TEST_F(TransactionWrites, LateInflowCountsForTheNextMonthAcrossTheYearEnd)
{
    auto cmd = create_cmd();
    cmd["flow_type"] = "inflow";
    // The category has to belong to the flow type's group, so switching to inflow also needs an
    // inflow category.
    cmd["category_id"] = 1;
    cmd["date"] = "2024-12-27";
    auto row_text = value_text(create(cmd));
    auto row = json::parse(row_text);
    EXPECT_EQ(row["effective_date"], "2025-01-01");
    EXPECT_EQ(row["date"], "2024-12-27");
    expect_single_event("transactions:created", R"({"month":1,"person_id":1,"year":2025})");
    EXPECT_EQ(f.call("list_transactions", R"({"personId":1,"year":2025,"month":1})"),
        R"({"ok":true,"value":[)" + row_text + "]}");
}

TEST_F(TransactionWrites, CreateRefusalsComeInRuleOrderAndWriteNothing)
{
    // Without a start year on the profile the start-year cases below would not be refused.
    sql("UPDATE persons SET planning_start_year = 2024 WHERE id = 1");
    struct Case {
        const char* name;
        json changes;
        std::string expected;
    };
    // Several cases break two rules, and the expected message shows which is checked first. For
    // example 2023-02-30 is no calendar date and also lies before 2024, and the date error wins;
    // 2023-12-31 with archived category 8 gives the start-year error. The sequence is input rules,
    // date, start year, category, source account, destination. The last two cases differ only in
    // the flag: profile 99 fails at the start-year lookup with a database error, but when that
    // step is skipped the category check is the first to refuse it.
    const Case cases[] = {
        { "flow type before amount", { { "flow_type", "Outflow" }, { "amount", 0 } },
            refused("validation", "Invalid flow type: Outflow") },
        { "amount", { { "amount", -1 } }, refused("validation", "Amount must be positive (cents)") },
        { "transfer without destination", { { "flow_type", "internal_transfer" } },
            refused("validation", "Internal transfers require a destination account") },
        { "same accounts on an outflow", { { "destination_account_id", 1 } },
            refused("validation", "Source and destination account cannot be the same") },
        { "refund on an inflow", { { "flow_type", "inflow" }, { "category_id", 1 }, { "is_refund", true } },
            refused("validation", "Refund flag can only be set on outflow transactions") },
        { "input rules before the date", { { "amount", 0 }, { "date", "2024-02-30" } },
            refused("validation", "Amount must be positive (cents)") },
        { "date before start year", { { "date", "2023-02-30" } },
            refused("validation", "Not a valid calendar date (YYYY-MM-DD): 2023-02-30", "invalid_date") },
        { "start year before category", { { "date", "2023-12-31" }, { "category_id", 8 } },
            refused("before_start_year", "Transaction date 2023-12-31 is before the planning start year 2024") },
        { "archived category before accounts", { { "category_id", 8 }, { "account_id", 3 } },
            refused("validation", "Category 8 is not an active category in this profile") },
        { "another profile's category", { { "category_id", 7 } },
            refused("validation", "Category 7 is not an active category in this profile") },
        { "category of another flow group", { { "category_id", 6 } },
            refused("validation", "Category 6 (savings_transfer) does not match the flow type (outflow)") },
        { "account of another profile", { { "account_id", 3 }, { "destination_account_id", 99 } },
            refused("validation", "The selected account is not linked to this profile") },
        { "unlinked destination", { { "destination_account_id", 3 } },
            refused("validation", "The destination account is not linked to this profile") },
        { "unknown profile", { { "person_id", 99 } }, refused("database", "Query returned no rows") },
        { "unknown profile allowed before start", { { "person_id", 99 }, { "allow_before_start", true } },
            refused("validation", "Category 2 is not an active category in this profile") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cmd = create_cmd();
        // Merging overwrites the keys named in the case, adds new ones such as
        // destination_account_id, and leaves the rest of the valid command alone.
        cmd.update(c.changes);
        EXPECT_EQ(create(cmd), c.expected);
    }
    // Counted once after the loop, so a write or event by any one of the cases shows up here.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
    EXPECT_TRUE(f.app.events.empty());
}

// The same date is tried in three situations: accepted while the profile has no start year,
// refused once it is 2024, and accepted again with allow_before_start. With the flag off,
// 2024-01-01 is the first day that passes.
TEST_F(TransactionWrites, StartYearIsSkippedWhenAllowedAndAbsentWithoutAYear)
{
    auto cmd = create_cmd();
    cmd["date"] = "2023-06-01";
    created(cmd);
    sql("UPDATE persons SET planning_start_year = 2024 WHERE id = 1");
    EXPECT_EQ(create(cmd),
        refused("before_start_year", "Transaction date 2023-06-01 is before the planning start year 2024"));
    cmd["allow_before_start"] = true;
    EXPECT_EQ(created(cmd)["date"], "2023-06-01");
    cmd["allow_before_start"] = false;
    cmd["date"] = "2024-01-01";
    EXPECT_EQ(created(cmd)["date"], "2024-01-01");
}

TEST_F(TransactionWrites, AcceptedShapesAreStoredAsGiven)
{
    // A linked account that is archived still passes: only the link row is asked about.
    auto archived = create_cmd();
    archived["account_id"] = 4;
    EXPECT_EQ(created(archived)["account_id"], 4);

    // An internal transfer needs a destination and a category of its own group, hence the extra
    // category 9.
    auto transfer = create_cmd();
    transfer["flow_type"] = "internal_transfer";
    transfer["destination_account_id"] = 2;
    sql("INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (9, 1, 'Overboeken', "
        "'internal_transfer')");
    transfer["category_id"] = 9;
    // Late in the month, yet the effective date stays in March: unlike the late inflow of 27
    // December, this transfer is not moved to the next month.
    transfer["date"] = "2024-03-30";
    auto row = created(transfer);
    EXPECT_EQ(row["destination_account_id"], 2);
    EXPECT_EQ(row["effective_date"], "2024-03-01");
    // A transfer is one row that names both accounts; no mirror row is booked on the receiving
    // account.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE account_id = 2"), 0) << "no second row";

    // A destination is required for transfers but also allowed on an outflow, where it is kept,
    // and the refund flag is accepted because the flow type is outflow.
    auto outflow_with_destination = create_cmd();
    outflow_with_destination["destination_account_id"] = 2;
    outflow_with_destination["is_refund"] = true;
    row = created(outflow_with_destination);
    EXPECT_EQ(row["destination_account_id"], 2);
    EXPECT_EQ(row["is_refund"], true);

    // Texts are stored untouched: an empty description stays an empty string instead of becoming
    // null, and the spaces around the counterparty are not trimmed.
    auto blank_texts = create_cmd();
    blank_texts["description"] = "";
    blank_texts["counterparty"] = " Bakker ";
    row = created(blank_texts);
    EXPECT_EQ(row["description"], "");
    EXPECT_EQ(row["counterparty"], " Bakker ");
}

TEST_F(TransactionWrites, CommandRecordsReadThroughTheWrapper)
{
    // Only the required keys: the optional texts and account are none, both flags false.
    auto answer = create({ { "person_id", 1 }, { "account_id", 1 }, { "date", "2024-03-15" },
        { "flow_type", "outflow" }, { "category_id", 2 }, { "amount", 5 } });
    auto row = json::parse(answer)["value"];
    EXPECT_EQ(row["description"], nullptr) << answer;
    EXPECT_EQ(row["counterparty"], nullptr);
    EXPECT_EQ(row["destination_account_id"], nullptr);
    EXPECT_EQ(row["is_refund"], false);

    // Leaving a flag out means false, but an explicit null is refused while the arguments are
    // read, before any transaction rule runs.
    auto with_null_flag = create_cmd();
    with_null_flag["is_refund"] = nullptr;
    EXPECT_EQ(create(with_null_flag),
        R"({"ok":false,"error":"invalid args `cmd` for command `create_transaction`: invalid type: null, expected a boolean"})");
    // The amount has no default on an update either, since the command restates the row instead of
    // patching it.
    auto without_amount = update_cmd(1);
    without_amount.erase("amount");
    EXPECT_EQ(update(without_amount),
        R"({"ok":false,"error":"invalid args `cmd` for command `update_transaction`: missing field `amount`"})");
    // The one row is from the first create; neither malformed command wrote anything.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
}

TEST_F(TransactionWrites, UpdateReplacesTheFieldsAuditsBothRowsAndNamesTheNewMonth)
{
    auto before = created(create_cmd());
    // These columns are not part of the update command. They are filled directly to prove that an
    // update carries them over instead of blanking them.
    sql("UPDATE transactions SET import_hash = 'h1', import_batch_id = 'b1', counter_account = 'NL01', "
        "mutation_type = 'BA', memo = 'pin', generated_for_period = '2024-03' WHERE id = 1");
    f.app.events.clear();
    // Kept as raw text because the audit row's old values must match it exactly, and parsed as
    // well to build the expected result.
    auto stored_text = value_text(f.call("get_transaction", R"({"id":1})"));
    auto stored_before = json::parse(stored_text);

    // Changes every editable field it names, and the null description clears the stored one. An
    // inflow on 27 April moves to the next month, giving 2024-05-01.
    json cmd = { { "id", 1 }, { "account_id", 2 }, { "date", "2024-04-27" }, { "flow_type", "inflow" },
        { "category_id", 1 }, { "amount", 990 }, { "description", nullptr }, { "destination_account_id", 1 },
        { "counterparty", "Employer" } };
    auto answer = json::parse(update(cmd));
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer;
    auto after = answer["value"];
    // Starting from the full stored row means any field the update should not have touched makes
    // the comparison fail, even one not named here.
    json expected = stored_before;
    expected.update({ { "account_id", 2 }, { "destination_account_id", 1 }, { "date", "2024-04-27" },
        { "effective_date", "2024-05-01" }, { "flow_type", "inflow" }, { "category_id", 1 }, { "amount", 990 },
        { "description", nullptr }, { "counterparty", "Employer" } });
    EXPECT_EQ(after, expected);
    EXPECT_EQ(after["import_hash"], "h1");
    EXPECT_EQ(after["memo"], "pin");

    auto audit = audit_rows();
    ASSERT_EQ(audit.size(), 2u);
    EXPECT_EQ(audit[1].table_name, "transactions");
    EXPECT_EQ(audit[1].record_id, 1);
    EXPECT_EQ(audit[1].action, "update");
    // Both values are the record's own JSON, members in field order.
    EXPECT_EQ(audit[1].old_values, stored_text);
    EXPECT_EQ(audit[1].new_values,
        stored_transaction_text({ .account_id = 2,
            .destination_account_id = 1,
            .date = "2024-04-27",
            .effective_date = "2024-05-01",
            .flow_type = "inflow",
            .category_id = 1,
            .amount = 990,
            .generated_for_period = "2024-03",
            .import_hash = "h1",
            .import_batch_id = "b1",
            .counterparty = "Employer",
            .counter_account = "NL01",
            .mutation_type = "BA",
            .memo = "pin" }));
    EXPECT_EQ(audit[1].person_id, 1);
    // The event names only the new month, May, and not March, which the row left. Unlike the
    // created event it also carries the id.
    expect_single_event("transactions:updated", R"({"id":1,"month":5,"person_id":1,"year":2024})");
    EXPECT_EQ(f.call("list_transactions", R"({"personId":1,"year":2024,"month":3})"), R"({"ok":true,"value":[]})");
}

TEST_F(TransactionWrites, UpdateChecksInItsOwnOrderAndWritesNothingOnRefusal)
{
    // This create leaves one audit row and one event; the event is cleared below and the audit row
    // is allowed for in the count at the end.
    created(create_cmd());
    sql("UPDATE persons SET planning_start_year = 2024 WHERE id = 1");
    f.app.events.clear();
    struct Case {
        const char* name;
        json changes;
        std::string expected;
    };
    // The lookup of the row comes first, so id 42 is reported even with a bogus flow type and
    // date. After that the order is the same as for a create. Category 7 belongs to profile 2 and
    // is refused although the command names no profile, because the stored row's profile decides.
    // The date 2024-3-15 fails for its one-digit month.
    const Case cases[] = {
        { "unknown id before any field", { { "id", 42 }, { "flow_type", "bogus" }, { "date", "x" } },
            refused("not_found", "Transaction 42 not found") },
        { "input rules", { { "is_refund", true }, { "flow_type", "debt_payment" } },
            refused("validation", "Refund flag can only be set on outflow transactions") },
        { "date", { { "date", "2024-3-15" }, { "category_id", 7 } },
            refused("validation", "Not a valid calendar date (YYYY-MM-DD): 2024-3-15", "invalid_date") },
        { "start year before category", { { "date", "2023-03-15" }, { "category_id", 7 } },
            refused("before_start_year", "Transaction date 2023-03-15 is before the planning start year 2024") },
        { "category of the stored profile", { { "category_id", 7 }, { "account_id", 3 } },
            refused("validation", "Category 7 is not an active category in this profile") },
        { "account", { { "account_id", 3 } },
            refused("validation", "The selected account is not linked to this profile") },
        { "destination", { { "destination_account_id", 3 } },
            refused("validation", "The destination account is not linked to this profile") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cmd = update_cmd(1);
        cmd.update(c.changes);
        EXPECT_EQ(update(cmd), c.expected);
    }
    // The single audit row is that of the create, and the transaction still has its original date
    // and account.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE date = '2024-03-15' AND account_id = 1"), 1);
    EXPECT_TRUE(f.app.events.empty());
}

// Row 1 is stored in 2023 and row 2 in 2024, both created before the start year is set. An update
// is refused only when it would take a row from within the planning years to a date before them.
TEST_F(TransactionWrites, UpdateStartYearRuleLooksAtTheStoredDate)
{
    auto old_cmd = create_cmd();
    old_cmd["date"] = "2023-05-01";
    created(old_cmd);
    created(create_cmd());
    sql("UPDATE persons SET planning_start_year = 2024 WHERE id = 1");

    // Already before the start year: may be re-dated within it freely.
    auto redate_old = update_cmd(1);
    redate_old["date"] = "2023-07-09";
    EXPECT_EQ(json::parse(update(redate_old))["value"]["date"], "2023-07-09");

    // Row 2 would cross from 2024 back into 2023, so it needs allow_before_start. Once allowed, an
    // outflow on 31 December still counts for December.
    auto move_back = update_cmd(2);
    move_back["date"] = "2023-12-31";
    EXPECT_EQ(update(move_back),
        refused("before_start_year", "Transaction date 2023-12-31 is before the planning start year 2024"));
    move_back["allow_before_start"] = true;
    EXPECT_EQ(json::parse(update(move_back))["value"]["effective_date"], "2023-12-01");
}

TEST_F(TransactionWrites, SplitRowKeepsItsAmountAndFlowType)
{
    created(create_cmd());
    // The parts of 1000 and 250 add up to the row's 1250. The check is fatal because the rest of
    // the test means nothing without a split.
    ASSERT_EQ(f.call("set_transaction_splits",
                  R"({"personId":1,"transactionId":1,"splits":[{"category_id":2,"amount":1000},)"
                  R"({"category_id":3,"amount":250}]})"),
        R"({"ok":true,"value":null})");

    const std::string locked = refused("validation",
        "This transaction is split. Remove the split before changing its amount or type.", "split_locked");
    // Even one cent more is refused, since the parts would no longer add up to the amount.
    auto one_cent_more = update_cmd(1);
    one_cent_more["amount"] = 1251;
    EXPECT_EQ(update(one_cent_more), locked);
    // The lock comes before the category check, so a flow type change is refused as locked.
    auto other_type = update_cmd(1);
    other_type["flow_type"] = "debt_payment";
    EXPECT_EQ(update(other_type), locked);
    // The date is checked before the lock, so an impossible date is reported even though the
    // amount is locked too.
    auto both_with_bad_date = one_cent_more;
    both_with_bad_date["date"] = "2024-02-31";
    EXPECT_EQ(update(both_with_bad_date),
        refused("validation", "Not a valid calendar date (YYYY-MM-DD): 2024-02-31", "invalid_date"));

    // Everything but the amount and flow type stays editable on a split row. Its own category may
    // become 4 while the parts keep categories 2 and 3, and both split rows survive the update.
    auto other_fields = update_cmd(1);
    other_fields.update({ { "date", "2024-05-02" }, { "category_id", 4 }, { "description", "Split shop" },
        { "account_id", 2 }, { "is_refund", true } });
    auto row = json::parse(update(other_fields))["value"];
    EXPECT_EQ(row["category_id"], 4);
    EXPECT_EQ(row["is_refund"], true);
    EXPECT_EQ(row["has_splits"], true);
    EXPECT_EQ(row["split_category_ids"], json({ 2, 3 }));
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_splits WHERE transaction_id = 1"), 2);
}

TEST_F(TransactionWrites, DeleteRemovesTheRowWithWhatHangsOnIt)
{
    created(create_cmd());
    auto cmd = create_cmd();
    cmd["date"] = "2024-07-20";
    created(cmd);
    // Hangs something of each kind on transaction 2. These rows are inserted directly, not through
    // commands, so they add nothing to the audit log and the count below covers just the two
    // creates and the delete.
    sql(R"(
        INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (2, 2, 1000), (2, 3, 250);
        INSERT INTO tags (id, name, person_id) VALUES (1, 'vakantie', 1);
        INSERT INTO transaction_tags (transaction_id, tag_id) VALUES (2, 1);
        INSERT INTO periodic_commitments (id, person_id, name, category_id, amount, period, start_date)
            VALUES (1, 1, 'Verzekering', 2, 1250, 'monthly', '2024-01-01');
        INSERT INTO commitment_payments (commitment_id, transaction_id) VALUES (1, 2);
        INSERT INTO commitment_ignored_payments (commitment_id, transaction_id) VALUES (1, 2);
        INSERT INTO documents (id, person_id, transaction_id, title, original_filename, stored_filename, mime_type,
            sha256, size_bytes) VALUES (1, 1, 2, 'Bon', 'bon.pdf', 'abc.pdf', 'application/pdf', 'abc', 3);
    )");
    // Read before the delete, while the splits still exist, for comparison with the audit row.
    auto stored = f.call("get_transaction", R"({"id":2})");
    f.app.events.clear();

    EXPECT_EQ(f.call("delete_transaction", R"({"id":2})"), R"({"ok":true,"value":null})");
    expect_single_event("transactions:deleted", R"({"id":2,"month":7,"person_id":1,"year":2024})");
    auto audit = audit_rows();
    ASSERT_EQ(audit.size(), 3u);
    EXPECT_EQ(audit[2].table_name, "transactions");
    EXPECT_EQ(audit[2].record_id, 2);
    EXPECT_EQ(audit[2].action, "delete");
    EXPECT_EQ(audit[2].old_values, value_text(stored));
    EXPECT_EQ(audit[2].new_values, std::nullopt);
    EXPECT_EQ(audit[2].person_id, 1);
    // The audit row must describe the transaction as it was with its splits, so the old values
    // have to be read before the split rows go.
    EXPECT_NE(audit[2].old_values->find(R"("has_splits":true,"split_category_ids":[2,3])"), std::string::npos);

    // Splits, tag links and commitment payments disappear with the transaction, while the document
    // and the ignored payment stay and merely lose their reference to it. Transaction 1 is
    // untouched.
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_splits"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_tags"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM commitment_payments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE transaction_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM commitment_ignored_payments WHERE transaction_id IS NULL"), 1);

    f.app.events.clear();
    // Deleting the same id again is refused, and adds neither an audit row nor an event.
    EXPECT_EQ(f.call("delete_transaction", R"({"id":2})"), refused("not_found", "Transaction 2 not found"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 3);
    EXPECT_TRUE(f.app.events.empty());
}

// A row whose stored date does not read, as a damaged file holds it: the commands that read the date answer the
// database error before they write, so the row, its audit trail and the page's view stay as they were.
TEST_F(TransactionWrites, AStoredDateThatDoesNotReadIsTheDatabaseErrorAndChangesNothing)
{
    created(create_cmd());
    created(create_cmd());
    // Each row has a different damaged column: row 1 an effective date with month 13, row 2 a date
    // in day-month-year order. The start year is needed so that the update of row 2 has to look at
    // its stored date.
    sql(R"(
        UPDATE transactions SET effective_date = '2024-13-01' WHERE id = 1;
        UPDATE transactions SET date = '15-03-2024' WHERE id = 2;
        UPDATE persons SET planning_start_year = 2024 WHERE id = 1;
    )");
    auto move_back = update_cmd(2);
    move_back["date"] = "2023-12-31";
    struct Case {
        const char* name;
        std::string answer;
        const char* unreadable;
    };
    f.app.events.clear();
    // The commands run while this table is being built, from top to bottom, and the answers are
    // checked only afterwards. The two split commands therefore also depend on the refused delete
    // having left row 1 in place.
    const Case cases[] = {
        { "delete", f.call("delete_transaction", R"({"id":1})"), "2024-13-01" },
        { "split",
            f.call("set_transaction_splits",
                R"({"personId":1,"transactionId":1,"splits":[{"category_id":2,"amount":1000},)"
                R"({"category_id":3,"amount":250}]})"),
            "2024-13-01" },
        { "clear splits", f.call("set_transaction_splits", R"({"personId":1,"transactionId":1,"splits":[]})"),
            "2024-13-01" },
        { "start-year rule of an update", update(move_back), "15-03-2024" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.answer, error_answer("database", std::string("Unreadable stored date \"") + c.unreadable + "\""));
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_splits"), 0);
    // Both audit rows are from the creates at the top, so none of the four commands got as far as
    // writing one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 2);
    EXPECT_TRUE(f.app.events.empty());
}

}
