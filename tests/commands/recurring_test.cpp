/*
 * Exercises the commands that create, update, delete and list recurring items and work out their
 * next due dates, sending JSON through the dispatcher and comparing the answers as text. Helpers
 * build a valid default request and the item it should produce, and a test passes the same kind of
 * changes to both. Beside the answers, tests check the audit rows and events, which a refused
 * command must not add to. The next-due table opens a fresh database per case under a fixed date,
 * and plants states with SQL that the create command would refuse or cannot express.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"
#include "support/fixed_clock.hpp"

namespace {

// The item that create_args() describes, as the page reads it back, with `changes` applied the same way.
std::string item_json(const nlohmann::json& changes = nlohmann::json::object())
{
    // The result is compared as text, so the keys must stand in the order of the command's answer;
    // a plain json object would sort them by name.
    nlohmann::ordered_json item = { { "id", 1 }, { "person_id", 1 }, { "name", "Huur" }, { "flow_type", "outflow" },
        { "category_id", 3 }, { "amount", 95000 }, { "billing_cycle", "monthly" }, { "billing_day", 1 },
        { "start_date", "2025-01-01" }, { "end_date", nullptr }, { "is_active", true }, { "auto_create", true },
        { "last_generated_at", nullptr }, { "deleted_at", nullptr }, { "account_id", 1 } };
    // Assigning to a key that exists keeps its place in the order, while an unknown key would be
    // appended at the end. Changes here use the answer's names, such as category_id, not the
    // request's categoryId.
    for (const auto& [key, value] : changes.items())
        item[key] = value;
    return item.dump();
}

class RecurringCommands : public ::testing::Test, public DispatchDb {
protected:
    void SetUp() override
    {
        // The default requests name accountId 1, so the first account must get exactly that id;
        // otherwise the test stops here.
        ASSERT_EQ(account(1, "Betaalrekening"), 1);
        // Leaves the event list empty, so that it holds only what the test itself causes.
        f.app.events.clear();
    }

    std::string call(const std::string& name, const std::string& arguments) { return f.call(name, arguments); }

    // Creates the account through the real command, which also links it to the given person. The
    // tests on foreign accounts depend on that link.
    std::int64_t account(std::int64_t person_id, const std::string& name)
    {
        auto answer = nlohmann::json::parse(call("create_account",
            nlohmann::json {
                { "personId", person_id }, { "name", name }, { "bankName", "ING" }, { "accountType", "current" } }
                .dump()));
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        return answer["value"]["id"].get<std::int64_t>();
    }

    // A null in the changes removes the key from the request instead of sending a null, as the
    // test on required and optional arguments shows. There is no endDate by default, so the item
    // is open-ended.
    static std::string create_args(const nlohmann::json& changes = nlohmann::json::object())
    {
        nlohmann::json args = { { "personId", 1 }, { "name", "Huur" }, { "flowType", "outflow" }, { "categoryId", 3 },
            { "amount", 95000 }, { "billingCycle", "monthly" }, { "billingDay", 1 }, { "startDate", "2025-01-01" },
            { "accountId", 1 }, { "autoCreate", true } };
        return with_changes(args, changes);
    }

    // Unlike a create request, this one carries the item's id and isActive but no personId, since
    // the profile comes from the stored item. An update replaces the whole item, so a field left
    // out is not kept: without endDate a stored end date is cleared.
    static std::string update_args(const nlohmann::json& changes = nlohmann::json::object())
    {
        nlohmann::json args = { { "id", 1 }, { "name", "Huur" }, { "flowType", "outflow" }, { "categoryId", 3 },
            { "amount", 95000 }, { "billingCycle", "monthly" }, { "billingDay", 1 }, { "startDate", "2025-01-01" },
            { "isActive", true }, { "accountId", 1 }, { "autoCreate", true } };
        return with_changes(args, changes);
    }

    // Returns the new id. Ids count up from 1 in a fresh database, which is why tests can refer to
    // their items by number.
    std::int64_t create(const nlohmann::json& changes = nlohmann::json::object())
    {
        auto answer = nlohmann::json::parse(call("create_recurring", create_args(changes)));
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        return answer["value"]["id"].get<std::int64_t>();
    }

    // One text per audit row of the recurring items.
    std::vector<std::string> audit_rows() { return f.audit_rows("recurring_items"); }

    // Joins name and payload, so an event without data reads "recurring:changed null".
    std::vector<std::string> event_names()
    {
        std::vector<std::string> names;
        for (const auto& event : f.app.events)
            names.push_back(event.name + " " + event.payload);
        return names;
    }
};

TEST_F(RecurringCommands, CreateAnswersTheStoredItemTrimmedAndAudited)
{
    // The name is trimmed of spaces, the tab and the no-break space before it is stored, so the
    // answer equals the unchanged default item.
    EXPECT_EQ(call("create_recurring", create_args({ { "name", " \t Huur\u00a0 " } })), ok(item_json()));
    // The audit text starts with the record id, the action and the old values, here NULL. The
    // logged name is the trimmed one.
    EXPECT_EQ(audit_rows(),
        std::vector<std::string> { R"(1 create NULL {"account_id":1,"amount":95000,"billing_cycle":"monthly",)"
                                   R"("billing_day":1,"flow_type":"outflow","name":"Huur","person_id":1} 1)" });
    EXPECT_EQ(event_names(), std::vector<std::string> { "recurring:changed null" });

    // Covers values on the edge of what is allowed: billing day 31, and an end date equal to the
    // start date.
    EXPECT_EQ(call("create_recurring",
                  create_args({ { "name", "Netflix" }, { "categoryId", 4 }, { "amount", 1399 },
                      { "billingCycle", "yearly" }, { "billingDay", 31 }, { "startDate", "2025-01-31" },
                      { "endDate", "2025-01-31" }, { "autoCreate", false } })),
        ok(item_json({ { "id", 2 }, { "name", "Netflix" }, { "category_id", 4 }, { "amount", 1399 },
            { "billing_cycle", "yearly" }, { "billing_day", 31 }, { "start_date", "2025-01-31" },
            { "end_date", "2025-01-31" }, { "auto_create", false } })));
}

TEST_F(RecurringCommands, DatesNeedAFourDigitYearAndTwoDigitMonthsAndDays)
{
    // Signs, years of three or five digits and one-digit months or days are refused even where
    // they could be read as a date. Each value is tried in both fields; for endDate the default
    // start date is valid, so the end date is the one reported.
    for (std::string date : { "-32767-01-01", "+12025-03-01", "825-03-01", "02025-03-01", "2025-1-5", "2025-01-5" }) {
        SCOPED_TRACE(date);
        EXPECT_EQ(call("create_recurring", create_args({ { "startDate", date } })),
            refused("validation", "start_date '" + date + "' is not a valid date (expected YYYY-MM-DD)"));
        EXPECT_EQ(call("create_recurring", create_args({ { "endDate", date } })),
            refused("validation", "end_date '" + date + "' is not a valid date (expected YYYY-MM-DD)"));
    }
    EXPECT_EQ(count("SELECT count(*) FROM recurring_items"), 0);
}

TEST_F(RecurringCommands, CreateRefusesInvalidFieldsWithTheFirstFailingRule)
{
    // The cases below name these accounts by number, so the ids are asserted: 2 is archived, 3 is
    // linked to Bo only and 4 is inactive.
    ASSERT_EQ(account(1, "Oud"), 2);
    ASSERT_TRUE(call("delete_account", R"({"id":2})").starts_with(R"({"ok":true)"));
    ASSERT_EQ(call("create_person", R"({"name":"Bo"})").substr(0, 10), R"({"ok":true)");
    ASSERT_EQ(account(2, "Van Bo"), 3);
    ASSERT_EQ(account(1, "Inactief"), 4);
    // Set directly in the table, to get an account that is inactive without being deleted.
    sql("UPDATE accounts SET is_active = 0 WHERE id = 4");

    struct Case {
        nlohmann::json changes;
        std::string message;
    };
    const std::string not_linked = "The selected account is not linked to your profile, or is archived";
    // Cases with several bad fields pin the order of the rules: name, flow type, billing cycle,
    // amount, billing day, start date, end date. For instance, an amount of -5 with billing day 0
    // reports the amount. Likewise the category is reported before the account. Moving a check in
    // the command changes which message the user sees first.
    const std::vector<Case> cases = {
        { { { "name", "   " } }, "Name cannot be empty" },
        { { { "name", "\u3000\t" } }, "Name cannot be empty" },
        { { { "name", "" }, { "amount", 0 }, { "billingDay", 32 } }, "Name cannot be empty" },
        { { { "flowType", "Outflow" } }, "Invalid flow type: Outflow" },
        { { { "flowType", "internal_transfer" } }, "Invalid flow type: internal_transfer" },
        { { { "flowType", "" }, { "billingCycle", "weekly" } }, "Invalid flow type: " },
        { { { "billingCycle", "weekly" }, { "amount", 0 } }, "Invalid billing cycle: weekly" },
        { { { "billingCycle", "Monthly" } }, "Invalid billing cycle: Monthly" },
        { { { "amount", 0 } }, "Amount must be positive" },
        { { { "amount", -5 }, { "billingDay", 0 } }, "Amount must be positive" },
        { { { "billingDay", 0 } }, "Billing day must be between 1 and 31, got 0" },
        { { { "billingDay", 32 } }, "Billing day must be between 1 and 31, got 32" },
        { { { "billingDay", -1 }, { "startDate", "x" } }, "Billing day must be between 1 and 31, got -1" },
        { { { "startDate", "2025-02-30" } }, "start_date '2025-02-30' is not a valid date (expected YYYY-MM-DD)" },
        { { { "startDate", "" } }, "start_date '' is not a valid date (expected YYYY-MM-DD)" },
        { { { "startDate", "01-02-2025" }, { "endDate", "x" } },
            "start_date '01-02-2025' is not a valid date (expected YYYY-MM-DD)" },
        { { { "endDate", "2025-13-01" } }, "end_date '2025-13-01' is not a valid date (expected YYYY-MM-DD)" },
        { { { "endDate", "2024-12-31" } }, "end_date cannot be before start_date" },
        { { { "categoryId", 1 } }, "Category 1 (inflow) does not match the flow type (outflow)" },
        { { { "categoryId", 99 }, { "accountId", 99 } }, "Category 99 is not an active category in this profile" },
        { { { "accountId", 2 } }, not_linked }, // archived
        { { { "accountId", 3 } }, not_linked }, // linked to the other profile only
        { { { "accountId", 4 } }, not_linked }, // linked but inactive
        { { { "accountId", 99 } }, not_linked },
    };
    // Drops events from the setup above, so that the empty list expected at the end speaks for the
    // refused calls alone.
    f.app.events.clear();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes.dump());
        EXPECT_EQ(call("create_recurring", create_args(c.changes)), refused("validation", c.message));
    }
    // The cases share one database, so a single count after the loop covers them together.
    EXPECT_EQ(count("SELECT count(*) FROM recurring_items"), 0);
    EXPECT_EQ(audit_rows(), std::vector<std::string> {});
    EXPECT_EQ(event_names(), std::vector<std::string> {});
}

TEST_F(RecurringCommands, CreateReadsTheAccountAsRequiredAndTheEndDateAsOptional)
{
    // The null removes accountId from the request, so this is the answer for a missing key.
    EXPECT_EQ(call("create_recurring", create_args({ { "accountId", nullptr } })),
        R"({"ok":false,"error":"invalid args `accountId` for command `create_recurring`: command )"
        R"(create_recurring missing required key accountId"})");
    // A real null has to be put in after the request is built, because the helper would drop it.
    // The command tells the two apart: a null has the wrong type, while an absent key is missing.
    auto with_null_account = nlohmann::json::parse(create_args());
    with_null_account["accountId"] = nullptr;
    EXPECT_EQ(call("create_recurring", with_null_account.dump()),
        R"({"ok":false,"error":"invalid args `accountId` for command `create_recurring`: invalid type: null, )"
        R"(expected i64"})");
    EXPECT_EQ(count("SELECT count(*) FROM recurring_items"), 0);

    // For the optional end date a null means the same as leaving it out.
    auto with_null_end = nlohmann::json::parse(create_args());
    with_null_end["endDate"] = nullptr;
    EXPECT_EQ(call("create_recurring", with_null_end.dump()), ok(item_json()));
}

TEST_F(RecurringCommands, ListHasTheLiveItemsOfTheProfileByNameInByteOrder)
{
    // A profile without items gets an empty list, not an error.
    EXPECT_EQ(call("list_recurring", R"({"personId":1})"), ok("[]"));
    create({ { "name", "apple" } });
    create({ { "name", "Zorg" } });
    create({ { "name", "\u00c5land" } });
    create({ { "name", "Weg" } });
    // Paused items stay in the list; only deleted ones leave it. Item 4, "Weg", is removed next.
    ASSERT_TRUE(call("update_recurring", update_args({ { "id", 1 }, { "name", "apple" }, { "isActive", false } }))
                    .starts_with(R"({"ok":true)"));
    ASSERT_EQ(call("delete_recurring", R"({"id":4})"), ok("null"));

    auto listed = nlohmann::json::parse(call("list_recurring", R"({"personId":1})"));
    std::vector<std::string> names;
    for (const auto& item : listed["value"])
        names.push_back(item["name"].get<std::string>() + (item["is_active"].get<bool>() ? "" : " (paused)"));
    EXPECT_EQ(names, (std::vector<std::string> { "Zorg", "apple (paused)", "\u00c5land" }));
    EXPECT_EQ(call("list_recurring", R"({"personId":2})"), ok("[]"));
}

TEST_F(RecurringCommands, UpdateRewritesEveryEditableFieldAndKeepsTheProfile)
{
    // Starts with an end date, so the update below, which sends none, also shows that the stored
    // one is cleared: the expected item has a null end_date.
    create({ { "endDate", "2025-12-31" } });
    EXPECT_EQ(call("update_recurring",
                  update_args({ { "name", " Huur nieuw " }, { "categoryId", 4 }, { "amount", 99000 },
                      { "billingCycle", "quarterly" }, { "billingDay", 28 }, { "startDate", "2025-02-01" },
                      { "autoCreate", false } })),
        ok(item_json(
            { { "name", "Huur nieuw" }, { "category_id", 4 }, { "amount", 99000 }, { "billing_cycle", "quarterly" },
                { "billing_day", 28 }, { "start_date", "2025-02-01" }, { "auto_create", false } })));
    // An item that stays active may be saved without an account; the stored one is cleared.
    EXPECT_EQ(call("update_recurring", update_args({ { "accountId", nullptr } })),
        ok(item_json({ { "account_id", nullptr } })));
    // The second update sends the default values again, so its row shows name and amount back at
    // "Huur" and 95000. Update rows hold is_active but neither the billing day nor the person, and
    // unlike the create row they end in NULL.
    EXPECT_EQ(audit_rows(),
        (std::vector<std::string> {
            R"(1 create NULL {"account_id":1,"amount":95000,"billing_cycle":"monthly","billing_day":1,)"
            R"("flow_type":"outflow","name":"Huur","person_id":1} 1)",
            R"(1 update NULL {"account_id":1,"amount":99000,"billing_cycle":"quarterly","flow_type":"outflow",)"
            R"("is_active":true,"name":"Huur nieuw"} NULL)",
            R"(1 update NULL {"account_id":null,"amount":95000,"billing_cycle":"monthly","flow_type":"outflow",)"
            R"("is_active":true,"name":"Huur"} NULL)" }));
    EXPECT_EQ(event_names(),
        (std::vector<std::string> { "recurring:changed null", "recurring:changed null", "recurring:changed null" }));
}

TEST_F(RecurringCommands, UpdateRunsTheFieldRulesForTheItemsOwnProfile)
{
    create();
    // The same messages as on create, so both commands apply these rules alike.
    EXPECT_EQ(call("update_recurring", update_args({ { "billingDay", 32 } })),
        refused("validation", "Billing day must be between 1 and 31, got 32"));
    EXPECT_EQ(call("update_recurring", update_args({ { "endDate", "2024-12-31" } })),
        refused("validation", "end_date cannot be before start_date"));

    // The category and the account are judged against the item's profile, never against another one.
    ASSERT_EQ(call("create_person", R"({"name":"Bo"})").substr(0, 10), R"({"ok":true)");
    ASSERT_EQ(account(2, "Van Bo"), 2);
    // Bo's category has the same name and flow type as might suit the item, so only its profile
    // can be the reason for the refusal. The prefix pins its id to 7, which the next call uses.
    ASSERT_TRUE(call("create_category",
        R"({"personId":2,"name":"Huur","flowTypeGroup":"outflow","scope":"personal","splitRatio":1})")
                    .starts_with(R"({"ok":true,"value":{"id":7)"));
    EXPECT_EQ(call("update_recurring", update_args({ { "categoryId", 7 } })),
        refused("validation", "Category 7 is not an active category in this profile"));
    EXPECT_EQ(call("update_recurring", update_args({ { "accountId", 2 } })),
        refused("validation", "The selected account is not linked to your profile, or is archived"));
    // The one row is from create(); refused updates leave no trace in the log.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE table_name = 'recurring_items'"), 1);
}

TEST_F(RecurringCommands, UpdateOfAMissingOrDeletedItemIsNotFound)
{
    // An unknown id is reported before any field rule.
    EXPECT_EQ(call("update_recurring", update_args({ { "id", 99 }, { "name", "" }, { "amount", 0 } })),
        refused("not_found", "Recurring item 99 not found"));

    // Once deleted, the item is treated like an unknown id, even though its row is still stored
    // and the request is valid.
    create();
    ASSERT_EQ(call("delete_recurring", R"({"id":1})"), ok("null"));
    f.app.events.clear();
    EXPECT_EQ(call("update_recurring", update_args()), refused("not_found", "Recurring item 1 not found"));
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE table_name = 'recurring_items' AND action = 'update'"), 0);
    EXPECT_EQ(event_names(), std::vector<std::string> {});
}

TEST_F(RecurringCommands, PausingNeedsNoAccountButResumingDoes)
{
    create();
    // Pausing without an account also clears the stored one, so the item can no longer resume on
    // the old account by itself.
    EXPECT_EQ(call("update_recurring", update_args({ { "isActive", false }, { "accountId", nullptr } })),
        ok(item_json({ { "is_active", false }, { "account_id", nullptr } })));
    // Saving a paused item paused again is logged as a deactivation again.
    EXPECT_EQ(call("update_recurring", update_args({ { "isActive", false }, { "accountId", nullptr } })),
        ok(item_json({ { "is_active", false }, { "account_id", nullptr } })));
    // The request asks for an active item by default. Because the stored item is paused, this
    // counts as resuming and needs an account; an item that was already active may be saved
    // without one.
    EXPECT_EQ(call("update_recurring", update_args({ { "accountId", nullptr } })),
        refused("validation",
            "Choose an account before resuming this item \u2014 it cannot generate transactions without one"));
    // The same request with account 1 succeeds and brings the item back to its defaults.
    EXPECT_EQ(call("update_recurring", update_args()), ok(item_json()));

    auto rows = audit_rows();
    // Four rows: the create, two pauses and the resume. The refused resume adds none. The size is
    // asserted because the rows are indexed next.
    ASSERT_EQ(rows.size(), 4u);
    const std::string paused = R"({"account_id":null,"amount":95000,"billing_cycle":"monthly","flow_type":"outflow",)"
                               R"("is_active":false,"name":"Huur"} NULL)";
    EXPECT_EQ(rows[1], "1 deactivate NULL " + paused);
    EXPECT_EQ(rows[2], "1 deactivate NULL " + paused);
    // Resuming is logged as an ordinary update, whereas pausing has an action of its own,
    // deactivate.
    EXPECT_EQ(rows[3],
        R"(1 update NULL {"account_id":1,"amount":95000,"billing_cycle":"monthly","flow_type":"outflow",)"
        R"("is_active":true,"name":"Huur"} NULL)");
}

TEST_F(RecurringCommands, DeleteIsSoftFinalAndKeepsTheGeneratedTransactions)
{
    create();
    // Stands for a payment already generated for January 2025, tied to the item by recurring_id
    // and the period.
    sql("INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, category_id, amount, "
        "description, recurring_id, generated_for_period) VALUES (1, 1, '2025-01-01', '2025-01-01', 'outflow', 3, "
        "95000, 'Huur', 1, '2025-01')");
    f.app.events.clear();

    EXPECT_EQ(call("delete_recurring", R"({"id":1})"), ok("null"));
    EXPECT_EQ(event_names(), std::vector<std::string> { "recurring:changed null" });
    // The row stays with deleted_at filled in, so the transaction's recurring_id still points at
    // something.
    EXPECT_EQ(count("SELECT count(*) FROM recurring_items WHERE id = 1 AND deleted_at IS NOT NULL"), 1);
    EXPECT_EQ(
        count("SELECT count(*) FROM transactions WHERE recurring_id = 1 AND generated_for_period = '2025-01'"), 1);
    // A delete logs only the id and the action, with no values.
    EXPECT_EQ(audit_rows().back(), "1 delete NULL NULL NULL");

    // A second delete answers just like an id that never existed, and the counts below show that
    // neither attempt adds an event or an audit row.
    EXPECT_EQ(call("delete_recurring", R"({"id":1})"), refused("not_found", "Recurring item 1 not found"));
    EXPECT_EQ(call("delete_recurring", R"({"id":42})"), refused("not_found", "Recurring item 42 not found"));
    EXPECT_EQ(event_names().size(), 1u);
    EXPECT_EQ(audit_rows().size(), 2u);
}

// Next due through the dispatcher: each case is one item in a fresh database with some of its periods generated.
TEST(RecurringNextDue, FirstOccurrenceWithoutAGeneratedTransaction)
{
    // One row of the table. Besides real request arguments, item may hold switches such as "pause"
    // or "storedStart", which are taken out of the request and applied with SQL. An empty next
    // means that no entry is expected.
    struct Case {
        std::string name;
        nlohmann::json item; // create_recurring arguments beyond the defaults
        std::vector<std::string> generated;
        std::optional<std::string> next; // "period date"
    };
    // The billing day is cut to the month's length, so day 31 falls on 28 February 2025.
    // Occurrences before the start are skipped: a quarterly item from 2025-01-15 on day 10 would
    // fall on 10 January, so it steps three months to 2025-04-10. One past the end is dropped: day
    // 15 in June lies after 2025-06-10. Items that are paused, blocked or without auto_create look
    // from 2027-08-15 on: day 1 gives September, while day 15 is due that same day.
    const std::vector<Case> cases = {
        { "31st into February of a common year", { { "billingDay", 31 }, { "startDate", "2025-01-31" } }, { "2025-01" },
            "2025-02 2025-02-28" },
        { "31st into February of a leap year", { { "billingDay", 31 }, { "startDate", "2024-01-31" } }, { "2024-01" },
            "2024-02 2024-02-29" },
        { "29th in a common year's February", { { "billingDay", 29 }, { "startDate", "2026-01-29" } }, { "2026-01" },
            "2026-02 2026-02-28" },
        { "day 31 in April", { { "billingDay", 31 }, { "startDate", "2025-03-31" } }, { "2025-03" },
            "2025-04 2025-04-30" },
        { "start month skipped when its day lies before the start",
            { { "billingDay", 10 }, { "startDate", "2025-01-15" } }, {}, "2025-02 2025-02-10" },
        { "quarterly anchored on the start month",
            { { "billingCycle", "quarterly" }, { "billingDay", 10 }, { "startDate", "2025-01-15" } }, {},
            "2025-04 2025-04-10" },
        { "quarterly after a generated quarter",
            { { "billingCycle", "quarterly" }, { "billingDay", 20 }, { "startDate", "2024-11-20" } },
            { "2024-11", "2025-02" }, "2025-05 2025-05-20" },
        { "yearly anchored on the start month",
            { { "billingCycle", "yearly" }, { "billingDay", 5 }, { "startDate", "2024-03-05" } }, { "2024-03" },
            "2025-03 2025-03-05" },
        { "yearly 29 February in a common year",
            { { "billingCycle", "yearly" }, { "billingDay", 29 }, { "startDate", "2024-02-29" } }, { "2024-02" },
            "2025-02 2025-02-28" },
        { "end date cuts the last month", { { "billingDay", 15 }, { "endDate", "2025-06-10" } },
            { "2025-01", "2025-02", "2025-03", "2025-04", "2025-05" }, std::nullopt },
        { "end date not reached yet", { { "billingDay", 15 }, { "endDate", "2025-06-10" } },
            { "2025-01", "2025-02", "2025-03" }, "2025-04 2025-04-15" },
        { "an earlier gap comes first", { { "billingDay", 3 } }, { "2025-01", "2025-03" }, "2025-02 2025-02-03" },
        { "an item the catch-up makes is due from its first open period, overdue or not", {}, { "2025-01" },
            "2025-02 2025-02-01" },
        { "a future start", { { "startDate", "2031-07-01" } }, {}, "2031-07 2031-07-01" },
        // Today is 2027-08-15: an item whose payments the catch-up does not make is next due from today on.
        { "a paused item is next due after today", { { "pause", true } }, { "2025-01" }, "2027-09 2027-09-01" },
        { "auto_create off is next due after today", { { "autoCreate", false } }, {}, "2027-09 2027-09-01" },
        { "auto_create off, due later this month", { { "autoCreate", false }, { "billingDay", 20 } }, {},
            "2027-08 2027-08-20" },
        { "auto_create off, due today", { { "autoCreate", false }, { "billingDay", 15 } }, {}, "2027-08 2027-08-15" },
        { "auto_create off skips a generated period from today on", { { "autoCreate", false }, { "billingDay", 20 } },
            { "2027-08" }, "2027-09 2027-09-20" },
        { "auto_create off after its end date: no entry", { { "autoCreate", false }, { "endDate", "2026-06-30" } }, {},
            std::nullopt },
        { "a blocked item (its account closed) is next due after today", { { "closeAccount", true } }, {},
            "2027-09 2027-09-01" },
        { "no account: no entry", { { "dropAccount", true } }, {}, std::nullopt },
        { "unreadable stored start date: no entry", { { "storedStart", "someday" } }, {}, std::nullopt },
        { "unreadable stored end date: no entry", { { "storedEnd", "2025-02-30" } }, {}, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the database is built and, as locals are destroyed in reverse order, kept
        // until after it is gone, so the whole case runs on 2027-08-15.
        FixedClock clock(2027, 8, 15);
        // A new database per case gives the account and the item id 1, which the SQL and the
        // expected entry below rely on.
        DispatchFixture f;
        ASSERT_TRUE(f.call("create_account", R"({"personId":1,"name":"B","bankName":"ING","accountType":"current"})")
                        .starts_with(R"({"ok":true)"));
        // Repeats the fixture's default request, because a plain TEST has no access to its
        // helpers.
        nlohmann::json args = { { "personId", 1 }, { "name", "Huur" }, { "flowType", "outflow" }, { "categoryId", 3 },
            { "amount", 95000 }, { "billingCycle", "monthly" }, { "billingDay", 1 }, { "startDate", "2025-01-01" },
            { "accountId", 1 }, { "autoCreate", true } };
        for (const auto& [key, value] : c.item.items())
            args[key] = value;
        // The switches are not command arguments, so they are removed before the call and read
        // from the case again afterwards.
        for (const auto* extra : { "pause", "dropAccount", "closeAccount", "storedStart", "storedEnd" })
            args.erase(extra);
        // The item is created in a valid state first. The states planted below come afterwards,
        // since create would refuse a start date like "someday" or a closed account.
        ASSERT_TRUE(f.call("create_recurring", args.dump()).starts_with(R"({"ok":true)"));
        {
            // The enclosing block releases the lock before the dispatcher is called again at the
            // end of the case.
            auto lock = f.state().lock();
            ASSERT_TRUE(lock);
            auto& connection = lock->connection();
            // No WHERE is needed in these updates, because the database holds a single item and
            // the account made above.
            if (c.item.contains("pause")) {
                ASSERT_TRUE(db::execute(connection, "UPDATE recurring_items SET is_active = 0"));
            }
            // The item keeps its account_id here and still gets a next date. Dropping the account,
            // the switch below, leaves it without an entry.
            if (c.item.contains("closeAccount")) {
                ASSERT_TRUE(db::execute(connection, "UPDATE accounts SET is_active = 0"));
            }
            if (c.item.contains("dropAccount")) {
                ASSERT_TRUE(db::execute(connection, "UPDATE recurring_items SET account_id = NULL"));
            }
            if (c.item.contains("storedStart")) {
                ASSERT_TRUE(db::execute(connection, "UPDATE recurring_items SET start_date = ?1",
                    c.item["storedStart"].get<std::string>()));
            }
            // The date 2025-02-30 has the right shape but does not exist. The item is then left
            // out of the answer instead of failing the whole command.
            if (c.item.contains("storedEnd")) {
                ASSERT_TRUE(db::execute(
                    connection, "UPDATE recurring_items SET end_date = ?1", c.item["storedEnd"].get<std::string>()));
            }
            // Each period becomes one transaction dated the first of that month, whatever the
            // billing day. For "2025-01" the row is dated 2025-01-01 even if the item is due on
            // the 31st, so it is the period that must mark the occurrence as made, not an exact
            // date.
            for (const auto& period : c.generated) {
                ASSERT_TRUE(db::execute(connection,
                    "INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, category_id, "
                    "amount, recurring_id, generated_for_period) VALUES (1, 1, ?1 || '-01', ?1 || '-01', 'outflow', 3, "
                    "95000, 1, ?1)",
                    period));
            }
        }
        std::string expected = "[]";
        // The text is split at its space: "2025-02 2025-02-28" gives period "2025-02" and date
        // "2025-02-28". Ordered keys are needed again because the answer is compared as text.
        if (c.next) {
            nlohmann::ordered_json entry = { { "recurring_id", 1 }, { "period", c.next->substr(0, c.next->find(' ')) },
                { "date", c.next->substr(c.next->find(' ') + 1) } };
            expected = "[" + entry.dump() + "]";
        }
        EXPECT_EQ(f.call("recurring_next_due", R"({"personId":1})"), ok(expected));
    }
}

TEST_F(RecurringCommands, NextDueListsTheItemsByName)
{
    // Created out of name order, so sorting by id would give 1, 2, 3 instead of the expected 2, 1,
    // 3. Sorting by date would put "b", due on the 5th, before "A", due on the 7th.
    create({ { "name", "b" }, { "billingDay", 5 } });
    create({ { "name", "A" }, { "billingDay", 7 } });
    // Day 1 of February lies before the start on 2 February, so the first occurrence is
    // 2025-03-01.
    create({ { "name", "c" }, { "startDate", "2025-02-02" } });
    // These items are active, have an account and are created automatically, so they are due from
    // their first open period and the expected dates do not depend on today.
    EXPECT_EQ(call("recurring_next_due", R"({"personId":1})"),
        ok(R"([{"recurring_id":2,"period":"2025-01","date":"2025-01-07"},)"
           R"({"recurring_id":1,"period":"2025-01","date":"2025-01-05"},)"
           R"({"recurring_id":3,"period":"2025-03","date":"2025-03-01"}])"));
    EXPECT_EQ(call("recurring_next_due", R"({"personId":2})"), ok("[]"));
}

}
