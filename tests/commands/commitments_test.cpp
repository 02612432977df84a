/*
 * Runs the commitment commands by name with JSON arguments against a database, and checks the
 * answer text, the stored rows, the audit log and the emitted events. GoogleTest builds a new
 * fixture object for each test, so SetUp seeds anew and the tests can count on the first
 * commitment having id 1. Requests start from a complete set of valid arguments in which a test
 * overrides a few keys, so a refusal can be traced to those keys. Rows that the commands would not
 * write are put in with plain SQL. Events pile up in the fixture during a test, which is why some
 * tests clear them after creating their data. Reserves depend on the current day, so the tests
 * that check their amounts hold a FixedClock while calling.
 */
#include "commands/commitments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"
#include "support/fixed_clock.hpp"

namespace {

using nlohmann::json;

// Profile 1 ("Me", seeded categories 1 to 6) with archived category 8 and debt category 9, account 1, and
// recurring items: 1 (outflow, category 4, 5000 monthly), 2 (inflow), 3 (archived), 4 (profile 2's). Profile 2
// ("Sam") has category 7.
class Commitments : public ::testing::Test, public DispatchDb {
protected:
    void SetUp() override
    {
        // Must run first: category 10 and recurring item 4 below belong to profile 2, which the
        // other inserts here do not create.
        sql(SAM_AND_UNUSABLE_CATEGORIES);
        // Items 3 and 4 have the same amount and cycle as item 1, so that a refusal can only come
        // from item 3 being archived and item 4 belonging to the other profile. Category 10 exists
        // to give item 4 an outflow category of its own profile.
        sql(R"(
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (9, 1, 'Lening', 'debt_payment');
            INSERT INTO accounts (id, person_id, name, account_type) VALUES (1, 1, 'Betaal', 'current');
            INSERT INTO person_accounts (person_id, account_id) VALUES (1, 1);
            INSERT INTO recurring_items (id, person_id, name, flow_type, category_id, amount, billing_cycle, start_date)
                VALUES (1, 1, 'Sport', 'outflow', 4, 5000, 'monthly', '2025-01-01'),
                       (2, 1, 'Loon', 'inflow', 1, 5000, 'monthly', '2025-01-01');
            INSERT INTO recurring_items (id, person_id, name, flow_type, category_id, amount, billing_cycle,
                                         start_date, deleted_at)
                VALUES (3, 1, 'Oud', 'outflow', 4, 5000, 'monthly', '2025-01-01', datetime('now'));
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (10, 2, 'Sport', 'outflow');
            INSERT INTO recurring_items (id, person_id, name, flow_type, category_id, amount, billing_cycle, start_date)
                VALUES (4, 2, 'Sport', 'outflow', 10, 5000, 'monthly', '2025-01-01');
        )");
    }

    // The overrides replace top-level keys or add new ones, but cannot take a key away; a test for
    // a missing argument has to build its own request. The default bill of 1200 a year makes a
    // monthly share of exactly 100, a number that later expectations rely on.
    static json create_args(const json& overrides = json::object())
    {
        json args = { { "personId", 1 }, { "name", "Verzekering" }, { "categoryId", 4 }, { "amount", 1200 },
            { "period", "yearly" }, { "startDate", "2025-01-01" }, { "endDate", nullptr },
            { "allocationMode", "cadence" }, { "autoLink", false }, { "recurringItemId", nullptr } };
        args.update(overrides);
        return args;
    }

    // Returns the raw answer, so that refusals can be compared as whole strings, wording included.
    std::string create(const json& overrides = json::object())
    {
        return f.call("create_commitment", create_args(overrides).dump());
    }

    // Creates a commitment and answers its id.
    std::int64_t make(const json& overrides = json::object())
    {
        auto answer = json::parse(create(overrides));
        // An ASSERT cannot be used in a function that returns a value. After a refusal the next
        // line finds no id and throws, which ends the test, and this message has by then shown the
        // answer.
        EXPECT_EQ(answer["ok"], true) << answer.dump();
        return answer["value"]["id"].get<std::int64_t>();
    }

    // An update sends the whole record, so a field that is not overridden goes back to the default
    // here and does not keep its stored value. For a commitment tied to item 1 the caller must
    // repeat amount 5000 and period monthly, or the request counts as a change of the bill.
    std::string update(std::int64_t id, const json& overrides = json::object())
    {
        json args = { { "id", id }, { "name", "Verzekering" }, { "categoryId", 4 }, { "amount", 1200 },
            { "period", "yearly" }, { "startDate", "2025-01-01" }, { "endDate", nullptr }, { "isActive", true },
            { "allocationMode", "cadence" }, { "autoLink", false } };
        args.update(overrides);
        return f.call("update_commitment", args.dump());
    }

    std::string by_person(const char* command, std::int64_t person = 1)
    {
        return f.call(command, json({ { "personId", person } }).dump());
    }

    std::string by_year(const char* command, int year, std::int64_t person = 1)
    {
        return f.call(command, json({ { "personId", person }, { "year", year } }).dump());
    }

    // Names of a list answer, in order.
    std::vector<std::string> names(const std::string& answer)
    {
        std::vector<std::string> result;
        // The parsed document needs a name of its own: looping directly over a member of the
        // temporary would leave the loop with a reference into a destroyed object.
        auto parsed = json::parse(answer);
        for (const auto& c : parsed["value"])
            result.push_back(c["name"].get<std::string>());
        return result;
    }

    // Inserts an outflow of profile 1 on account 1, with the effective date set to the first of
    // the month: 2025-03-05 gives 2025-03-01. The extra columns and values are pasted in as they
    // are, so both must begin with a comma and match in number and order.
    void transaction(std::int64_t id, const std::string& date, std::int64_t amount, std::int64_t category,
        const std::string& extra_columns = "", const std::string& extra_values = "")
    {
        sql("INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, "
            "amount"
            + extra_columns + ") VALUES (" + std::to_string(id) + ", 1, 1, '" + date + "', '" + date.substr(0, 7)
            + "-01', 'outflow', " + std::to_string(category) + ", " + std::to_string(amount) + extra_values + ")");
    }

    std::string last_audit()
    {
        // In SQL, joining text with NULL gives NULL, so without the COALESCE calls one empty
        // column would wipe out the whole line. A dash therefore stands for a column that holds
        // NULL.
        return f.query<std::string>(
            "SELECT table_name || '|' || record_id || '|' || action || '|' || COALESCE(old_values, '-') || '|' || "
            "COALESCE(new_values, '-') || '|' || COALESCE(person_id, '-') FROM audit_log ORDER BY id DESC LIMIT 1");
    }
};

TEST_F(Commitments, CreateAnswersTheStoredRecordWritesAuditAndEmits)
{
    // The spaces and the tab around the name must be gone from the answer and from the audit entry
    // alike.
    auto answer = create({ { "name", "  Verzekering auto \t" }, { "endDate", "2026-12-31" } });
    // The creation time differs per run, so it is read back from the row and placed in the
    // expected text.
    auto created_at = f.query<std::string>("SELECT created_at FROM periodic_commitments WHERE id = 1");
    EXPECT_EQ(answer,
        R"({"ok":true,"value":{"id":1,"person_id":1,"name":"Verzekering auto","category_id":4,"amount":1200,)"
        R"("period":"yearly","start_date":"2025-01-01","end_date":"2026-12-31","account_id":null,)"
        R"("recurring_item_id":null,"is_active":true,"created_at":")"
            + created_at + R"(","deleted_at":null,"allocation_mode":"cadence","auto_link":false}})");
    // The audit entry has no allocation mode, auto-link flag or active flag, although the answer
    // does. The dash is the old values, which a creation does not have.
    EXPECT_EQ(last_audit(),
        R"(periodic_commitments|1|create|-|{"amount":1200,"category_id":4,"end_date":"2026-12-31",)"
        R"("name":"Verzekering auto","period":"yearly","person_id":1,"recurring_item_id":null,)"
        R"("start_date":"2025-01-01"}|1)");
    // Stops the test here when the count is wrong, since the next lines index the first event.
    ASSERT_EQ(f.app.events.size(), 1u);
    EXPECT_EQ(f.app.events[0].name, "commitments:changed");
    EXPECT_EQ(f.app.events[0].payload, "null");
}

TEST_F(Commitments, FieldChecksRefuseInOrderAndWriteNothing)
{
    struct Case {
        json overrides;
        std::string expected;
    };
    // Requests with two faults pin the order of the checks: an empty name with amount 0 is refused
    // for the name, and amount -5 with period weekly for the amount. The period is case-sensitive,
    // and a start date of nine characters is too short.
    const std::vector<Case> cases = {
        { { { "name", " \t " } }, refused("validation", "Commitment name cannot be empty") },
        { { { "name", "" }, { "amount", 0 } }, refused("validation", "Commitment name cannot be empty") },
        { { { "amount", 0 } }, refused("validation", "Amount must be positive") },
        { { { "amount", -5 }, { "period", "weekly" } }, refused("validation", "Amount must be positive") },
        { { { "period", "Monthly" } }, refused("validation", "Invalid period: Monthly") },
        { { { "allocationMode", "even" } }, refused("validation", "Invalid allocation mode: even") },
        { { { "startDate", "2025-01-1" } }, refused("validation", "Invalid start date") },
        { { { "startDate", "2025-01-02" }, { "endDate", "2025-01-01" } },
            refused("validation", "End date cannot be before start date") },
        { { { "categoryId", 7 } }, refused("validation", "Category 7 is not an active category in this profile") },
        { { { "categoryId", 8 } }, refused("validation", "Category 8 is not an active category in this profile") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overrides.dump());
        EXPECT_EQ(create(c.overrides), c.expected);
    }
    // The argument reading comes first: a missing flag never reaches the rules.
    EXPECT_EQ(f.call("create_commitment", json({ { "personId", 1 } }).dump()),
        R"({"ok":false,"error":"invalid args `name` for command `create_commitment`: command create_commitment missing required key name"})");
    // Checked after the whole series, so a single refused request that left a row, an audit entry
    // or an event behind would show up.
    EXPECT_EQ(count("SELECT COUNT(*) FROM periodic_commitments"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
    EXPECT_TRUE(f.app.events.empty());
}

TEST_F(Commitments, DatesAreOnlyCheckedForLengthAndOrder)
{
    // Equal start and end dates pass. The month 13 and day 99 pass too, and so does a text of 14
    // characters, so the length check sets a minimum and does not ask for exactly ten.
    const std::vector<json> accepted = {
        { { "startDate", "2025-01-02" }, { "endDate", "2025-01-02" } },
        { { "startDate", "2024-13-99" } },
        { { "startDate", "whenever it is" } },
        { { "categoryId", 9 }, { "allocationMode", "spread" }, { "autoLink", true } },
    };
    for (const auto& overrides : accepted) {
        SCOPED_TRACE(overrides.dump());
        auto answer = json::parse(create(overrides));
        EXPECT_EQ(answer["ok"], true) << answer.dump();
    }
    // The four commitments share one name, so sorting by name leaves them tied, and the test
    // expects the last one created to come last.
    auto last = json::parse(by_person("list_commitments"))["value"].back();
    EXPECT_EQ(last["allocation_mode"], "spread");
    EXPECT_EQ(last["auto_link"], true);
}

// The auto-link flag came with a later migration and has no NOT NULL: a row that holds none reads as not linking,
// and an update writes the flag it is sent.
TEST_F(Commitments, ARowWithoutAnAutoLinkFlagReadsAsNotLinking)
{
    // Written with SQL because the create request carries a true or false for this flag, and the
    // test needs a row with NULL.
    sql("INSERT INTO periodic_commitments (id, person_id, name, category_id, amount, period, start_date, auto_link) "
        "VALUES (1, 1, 'Oud', 4, 1200, 'yearly', '2025-01-01', NULL)");
    auto listed = json::parse(by_person("list_commitments"))["value"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["auto_link"], false);
    EXPECT_EQ(json::parse(update(1, { { "name", "Oud" }, { "autoLink", true } }))["value"]["auto_link"], true);
    EXPECT_EQ(count("SELECT auto_link FROM periodic_commitments WHERE id = 1"), 1);
}

TEST_F(Commitments, RecurringItemMustBeTheProfilesLiveOutflowWithTheSameBill)
{
    // Matches item 1 in amount and period, and the default category 4 matches as well, so this
    // request is accepted as it stands.
    json tied = { { "recurringItemId", 1 }, { "amount", 5000 }, { "period", "monthly" } };
    // Works on a copy, so the changes of one case do not carry over into the next.
    auto with = [&](json overrides) {
        json merged = tied;
        merged.update(overrides);
        return merged;
    };
    struct Case {
        json overrides;
        std::string expected;
    };
    // The order of the checks shows here as well. Item 2 has category 1 while the request says 4,
    // yet the refusal is about the flow type; with both amount and category wrong, the category is
    // reported.
    const std::vector<Case> cases = {
        { with({ { "recurringItemId", 99 } }), refused("validation", "Recurring item not found for this profile") },
        { with({ { "recurringItemId", 3 } }), refused("validation", "Recurring item not found for this profile") },
        { with({ { "recurringItemId", 4 } }), refused("validation", "Recurring item not found for this profile") },
        { with({ { "recurringItemId", 2 } }),
            refused("validation", "A commitment can only be created from an outflow recurring item") },
        { with({ { "amount", 4999 } }), refused("validation", "Commitment amount must match the recurring item") },
        { with({ { "amount", 4999 }, { "categoryId", 5 } }),
            refused("validation", "Commitment category must match the recurring item") },
        { with({ { "period", "yearly" } }),
            refused("validation", "Commitment period must match the recurring item's billing cycle") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.overrides.dump());
        EXPECT_EQ(create(c.overrides), c.expected);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM periodic_commitments"), 0);

    auto first = json::parse(create(tied))["value"];
    EXPECT_EQ(first["recurring_item_id"], 1);
    EXPECT_EQ(first["account_id"], nullptr);
    // The query can do without a filter because the refused requests left no audit entries, so the
    // log holds a single row.
    EXPECT_EQ(count("SELECT json_extract(new_values, '$.recurring_item_id') FROM audit_log"), 1);

    const std::string blocked = refused(
        "conflict", "This recurring item already has a commitment (#1); open it to edit, or archive it first.");
    EXPECT_EQ(create(tied), blocked);
    // A paused commitment still holds its item; an archived one frees it.
    ASSERT_EQ(json::parse(update(1, with({ { "isActive", false } })))["ok"], true);
    EXPECT_EQ(create(tied), blocked);
    ASSERT_EQ(f.call("delete_commitment", R"({"id":1})"), OK_NULL);
    // The refused attempts used up no id, so the second stored commitment gets 2.
    EXPECT_EQ(json::parse(create(tied))["value"]["id"], 2);
}

TEST_F(Commitments, UpdateChangesTheLiveRowAndKeepsATiedBill)
{
    json tied = { { "recurringItemId", 1 }, { "amount", 5000 }, { "period", "monthly" } };
    auto id = make(tied);
    // Drops the event from the creation, so that the counts below are about updates only.
    f.app.events.clear();
    auto answer = json::parse(update(id,
        { { "name", " Sportschool " }, { "amount", 5000 }, { "period", "monthly" }, { "isActive", false },
            { "endDate", "2025-12-31" }, { "allocationMode", "spread" }, { "autoLink", true } }))["value"];
    EXPECT_EQ(answer["name"], "Sportschool");
    EXPECT_EQ(answer["is_active"], false);
    EXPECT_EQ(answer["end_date"], "2025-12-31");
    EXPECT_EQ(answer["allocation_mode"], "spread");
    EXPECT_EQ(answer["auto_link"], true);
    // The update request does not mention the recurring item, and the tie must survive that.
    EXPECT_EQ(answer["recurring_item_id"], 1);
    // An update is logged without old values and without a profile id, hence the dashes at both
    // places. The changed allocation mode and auto-link flag are not in the entry either.
    EXPECT_EQ(last_audit(),
        R"(periodic_commitments|1|update|-|{"amount":5000,"category_id":4,"end_date":"2025-12-31",)"
        R"("is_active":false,"name":"Sportschool","period":"monthly","start_date":"2025-01-01"}|-)");
    ASSERT_EQ(f.app.events.size(), 1u);
    EXPECT_EQ(f.app.events[0].name, "commitments:changed");

    const std::string locked = refused("validation",
        "A recurring-linked commitment's category, amount and period cannot be changed; archive it to unlink.");
    // Each of these three requests repeats the tied bill except for one field, to show that
    // amount, period and category are locked separately.
    EXPECT_EQ(update(id, { { "amount", 5001 }, { "period", "monthly" } }), locked);
    EXPECT_EQ(update(id, { { "amount", 5000 }, { "period", "quarterly" } }), locked);
    EXPECT_EQ(update(id, { { "amount", 5000 }, { "period", "monthly" }, { "categoryId", 5 } }), locked);
    // Field checks come before the commitment is looked up, the category check before the tie.
    EXPECT_EQ(update(id, { { "amount", 0 } }), refused("validation", "Amount must be positive"));
    // This request also falls back to 1200 yearly, which breaks the tie; that the category is
    // reported proves which check runs first.
    EXPECT_EQ(update(id, { { "categoryId", 7 } }),
        refused("validation", "Category 7 is not an active category in this profile"));
    // Still the one event of the accepted update: the five refusals emitted nothing.
    EXPECT_EQ(f.app.events.size(), 1u);
}

TEST_F(Commitments, ArchivedAndMissingCommitmentsAreNotFound)
{
    auto id = make();
    f.app.events.clear();
    ASSERT_EQ(f.call("delete_commitment", R"({"id":1})"), OK_NULL);
    // A deletion is logged with the record id and the action alone; both sets of values and the
    // profile id are NULL.
    EXPECT_EQ(last_audit(), "periodic_commitments|1|delete|-|-|-");
    EXPECT_EQ(f.app.events.size(), 1u);
    EXPECT_EQ(f.call("delete_commitment", R"({"id":1})"), refused("not_found", "Commitment 1 not found"));
    // The default fields are valid, so the request gets past the field checks and is refused at
    // the lookup.
    EXPECT_EQ(update(id), refused("not_found", "Commitment 1 not found"));
    EXPECT_EQ(update(42), refused("not_found", "Commitment 42 not found"));
    EXPECT_EQ(f.call("delete_commitment", R"({"id":42})"), refused("not_found", "Commitment 42 not found"));
    EXPECT_EQ(f.app.events.size(), 1u);
    // One entry for the creation and one for the first deletion; the refused calls added none.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 2);
    EXPECT_EQ(names(by_person("list_commitments")), std::vector<std::string> {});
}

TEST_F(Commitments, ListsSortByBytesAndLeaveOutPausedAndArchived)
{
    json tied = { { "recurringItemId", 1 }, { "amount", 5000 }, { "period", "monthly" } };
    make({ { "name", "water" } });
    make({ { "name", "Zorg" } });
    auto paused = make({ { "name", "alpha" } });
    auto archived = make({ { "name", "Auto" } });
    json tied_sport = tied;
    tied_sport["name"] = "sport";
    auto tied_paused = make(tied_sport);
    ASSERT_EQ(json::parse(update(paused, { { "name", "alpha" }, { "isActive", false } }))["ok"], true);
    ASSERT_EQ(json::parse(update(tied_paused,
                  { { "name", "sport" }, { "amount", 5000 }, { "period", "monthly" }, { "isActive", false } }))["ok"],
        true);
    ASSERT_EQ(f.call("delete_commitment", json({ { "id", archived } }).dump()), OK_NULL);

    // In byte order capitals come before small letters, so Zorg precedes water; an order that
    // ignores case would turn them around.
    EXPECT_EQ(names(by_person("list_commitments")), (std::vector<std::string> { "Zorg", "water" }));
    // The tied commitment was paused above and is still listed here, so unlike the plain list this
    // one keeps paused commitments.
    EXPECT_EQ(names(by_person("list_recurring_linked_commitments")), std::vector<std::string> { "sport" });
    EXPECT_EQ(by_person("list_commitments", 2), R"({"ok":true,"value":[]})");

    // A NULL auto-link flag reads as false, any other value as true.
    sql("UPDATE periodic_commitments SET auto_link = NULL WHERE name = 'water'; "
        "UPDATE periodic_commitments SET auto_link = 7 WHERE name = 'Zorg'");
    // The list order is unchanged, so the first entry is Zorg with flag 7 and the second is water
    // with NULL.
    auto listed = json::parse(by_person("list_commitments"))["value"];
    EXPECT_EQ(listed[0]["auto_link"], true);
    EXPECT_EQ(listed[1]["auto_link"], false);
}

TEST_F(Commitments, AllocationsFollowEachModeWithinTheTerm)
{
    // A start on 10 February counts as the whole month: the spread gives February a full 900 / 3 =
    // 300, with no part taken off for the days before.
    make({ { "name", "Water" }, { "amount", 900 }, { "period", "quarterly" }, { "startDate", "2025-02-10" },
        { "endDate", "2025-10-31" }, { "allocationMode", "spread" }, { "categoryId", 5 } });
    // Differs from the first commitment in name, category and mode. Its allocations come first in
    // the answer although its id is higher, in line with the names, Belasting before Water.
    make({ { "name", "Belasting" }, { "amount", 900 }, { "period", "quarterly" }, { "startDate", "2025-02-10" },
        { "endDate", "2025-10-31" } });
    // Cadence: February, May and August (November lies after the end); spread: 300 from February to October.
    std::string expected = R"({"ok":true,"value":[)";
    for (int month : { 2, 5, 8 })
        expected += R"({"commitment_id":2,"category_id":4,"month":)" + std::to_string(month) + R"(,"amount":900},)";
    for (int month = 2; month <= 10; ++month)
        expected += R"({"commitment_id":1,"category_id":5,"month":)" + std::to_string(month) + R"(,"amount":300},)";
    // Turns the comma after the last entry into the closing bracket.
    expected.back() = ']';
    expected += "}";
    EXPECT_EQ(by_year("commitment_allocations", 2025), expected);
    EXPECT_EQ(by_year("commitment_allocations", 2026), R"({"ok":true,"value":[]})");
}

TEST_F(Commitments, ReservesEstimateByCategoryWithinTheBandUntilAPaymentIsLinked)
{
    // Must stay in scope while the commands run. Mid-June makes January to June count as six
    // months of saving.
    FixedClock today(2025, 6, 15);
    make();
    // Only transactions 1 and 6 count in the estimate. The others each fail on one point: 2 lies
    // too far from 1200, 3 is a refund, 4 is after today and 5 is before the start date.
    // Transaction 6 has another category itself, and only its split part in category 4 counts, not
    // the full 3000.
    transaction(1, "2025-03-05", 1100, 4);
    transaction(2, "2025-03-06", 1500, 4);
    transaction(3, "2025-04-01", 1200, 4, ", is_refund", ", 1");
    transaction(4, "2025-07-01", 1200, 4);
    transaction(5, "2024-12-31", 1200, 4);
    transaction(6, "2025-05-02", 3000, 2);
    sql("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (6, 4, 1200), (6, 2, 1800)");
    // Saved: six monthly shares of 100; paid: 1100 and the split part of 1200.
    EXPECT_EQ(by_person("commitment_reserves"),
        R"({"ok":true,"value":[{"commitment_id":1,"saved":600,"paid":2300,"balance":-1700,"exact":false}]})");

    // Once one payment is linked only linked payments count, refunds included, up to today.
    ASSERT_EQ(f.call("set_commitment_payments",
                  R"({"personId":1,"commitmentId":1,"transactionIds":[2,4],"ignoreTransactionIds":[]})"),
        OK_NULL);
    sql("INSERT INTO commitment_payments (commitment_id, transaction_id) VALUES (1, 3)");
    // Paid is now 1500 + 1200 = 2700. Transaction 2 counts although its amount is outside the
    // band, the refund is added rather than subtracted, and transaction 4 is left out because July
    // is still to come. The balance is 600 - 2700 = -2100.
    EXPECT_EQ(by_person("commitment_reserves"),
        R"({"ok":true,"value":[{"commitment_id":1,"saved":600,"paid":2700,"balance":-2100,"exact":true}]})");
    EXPECT_EQ(by_person("commitment_reserves", 2), R"({"ok":true,"value":[]})");
}

TEST_F(Commitments, SumsBeyondTheLargestAmountAreRefusedInsteadOfWrapping)
{
    FixedClock today(2025, 6, 15);
    // The commands take at most 10^13 cents; a file written before that limit may still hold the largest amount.
    auto set_largest = [&](std::int64_t id, const char* period) {
        // Goes around the commands, which would not accept this amount; the commitment is first
        // made with an ordinary one.
        sql("UPDATE periodic_commitments SET amount = 9223372036854775807, period = '" + std::string(period)
            + "' WHERE id = " + std::to_string(id));
    };
    // Six monthly shares of the largest amount, and its quarterly share rounded up, leave the 64-bit range.
    auto largest = make({ { "amount", 1200 }, { "period", "monthly" } });
    set_largest(largest, "monthly");
    EXPECT_EQ(by_person("commitment_reserves"), refused("database", "integer overflow"));
    set_largest(largest, "quarterly");
    EXPECT_EQ(by_person("commitment_reserves"), refused("database", "integer overflow"));
    // Two monthly shares of it in one group overflow the month's delta.
    set_largest(make({ { "amount", 1200 }, { "period", "monthly" } }), "monthly");
    // Both commitments have category 4, so their shares meet in the same column. The first one
    // still has the quarterly period set above.
    EXPECT_EQ(by_year("commitment_month_deltas", 2025), refused("database", "integer overflow"));
}

TEST_F(Commitments, EstimateCountsAmountsWithinTheBandBoundsIncluded)
{
    FixedClock today(2025, 6, 15);
    struct Case {
        std::int64_t bill;
        std::vector<std::int64_t> amounts;
        std::int64_t paid;
    };
    // The inner two amounts of each case lie on the bounds and the outer two just outside: 9 + 12
    // = 21 for a bill of 10, and 43 + 57 = 100 for a bill of 50.
    const std::vector<Case> cases = { { 10, { 8, 9, 12, 13 }, 21 }, { 50, { 42, 43, 57, 58 }, 100 } };
    std::int64_t next_id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill);
        // Clears the previous case, so that the first reserve in the answer is the new commitment
        // and earlier payments do not count. The transaction ids keep counting up regardless.
        sql("DELETE FROM transactions; DELETE FROM periodic_commitments");
        auto id = make({ { "amount", c.bill }, { "period", "monthly" } });
        for (auto amount : c.amounts)
            transaction(next_id++, "2025-02-01", amount, 4);
        auto reserve = json::parse(by_person("commitment_reserves"))["value"][0];
        EXPECT_EQ(reserve["commitment_id"], id);
        EXPECT_EQ(reserve["paid"], c.paid);
        EXPECT_EQ(reserve["exact"], false);
    }
}

TEST_F(Commitments, RecurringItemPaymentsAreExactAndCountSplitsByCategory)
{
    FixedClock today(2025, 6, 15);
    make({ { "recurringItemId", 1 }, { "amount", 5000 }, { "period", "monthly" }, { "startDate", "2025-02-01" } });
    // Carries the recurring item but another category, and counts in full because it has no
    // splits. Transaction 2 has splits, so only its 3000 in category 4 counts, which gives 8000.
    // The refund, the payment from before the start and the one without the item are left out.
    transaction(1, "2025-02-03", 5000, 2, ", recurring_id", ", 1");
    transaction(2, "2025-03-03", 5000, 4, ", recurring_id", ", 1");
    sql("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (2, 4, 3000), (2, 2, 2000)");
    transaction(3, "2025-04-03", 5000, 4, ", recurring_id, is_refund", ", 1, 1");
    transaction(4, "2025-01-03", 5000, 4, ", recurring_id", ", 1");
    transaction(5, "2025-04-03", 5000, 4);
    auto reserve = json::parse(by_person("commitment_reserves"))["value"][0];
    EXPECT_EQ(reserve["paid"], 8000);
    // February to June is five months of 5000, because saving starts with the commitment and not
    // with the year.
    EXPECT_EQ(reserve["saved"], 25000);
    EXPECT_EQ(reserve["exact"], true);
}

TEST_F(Commitments, MonthDeltasCompareMonthlySharesWithPayments)
{
    std::string zeros = R"({"ok":true,"value":[)";
    for (int month = 1; month <= 12; ++month)
        zeros += std::string(month > 1 ? "," : "") + R"({"month":)" + std::to_string(month)
            + R"(,"income":0,"expenses":0,"savings":0})";
    zeros += "]}";
    // A year without commitments still gives twelve entries, filled with zeros.
    EXPECT_EQ(by_year("commitment_month_deltas", 2025), zeros);

    // Allocations put the yearly 1200 in January, the month it falls due, whereas the deltas below
    // spread it as 100 over each month even though the mode is cadence.
    auto yearly = make();
    EXPECT_EQ(by_year("commitment_allocations", 2025),
        R"({"ok":true,"value":[{"commitment_id":1,"category_id":4,"month":1,"amount":1200}]})");
    auto deltas = json::parse(by_year("commitment_month_deltas", 2025))["value"];
    ASSERT_EQ(deltas.size(), 12u);
    for (const auto& delta : deltas)
        EXPECT_EQ(delta["expenses"], 100);

    transaction(1, "2025-03-20", 1200, 4);
    ASSERT_EQ(f.call("set_commitment_payments",
                  json({ { "personId", 1 }, { "commitmentId", yearly }, { "transactionIds", { 1 } },
                           { "ignoreTransactionIds", json::array() } })
                      .dump()),
        OK_NULL);
    // Inflow and savings commitments fill their own columns; a debt commitment is planned but not measured.
    make({ { "name", "Bonus" }, { "categoryId", 1 }, { "amount", 240 } });
    // Starts in July, so its share of 360 / 12 = 30 is missing in March and present in August.
    make({ { "name", "Buffer" }, { "categoryId", 6 }, { "amount", 360 }, { "startDate", "2025-07-01" } });
    // If the debt were measured, its share of 50 would show up in the August figures below.
    auto debt = make({ { "name", "Lening" }, { "categoryId", 9 }, { "amount", 600 } });
    auto paused = make({ { "name", "Pauze" }, { "categoryId", 5 }, { "amount", 1200 } });
    ASSERT_EQ(
        json::parse(update(paused, { { "name", "Pauze" }, { "categoryId", 5 }, { "isActive", false } }))["ok"], true);
    deltas = json::parse(by_year("commitment_month_deltas", 2025))["value"];
    // March expenses are the share of 100 minus the linked payment of 1200, so -1100; income is
    // 240 / 12 = 20.
    EXPECT_EQ(deltas[2], json::parse(R"({"month":3,"income":20,"expenses":-1100,"savings":0})"));
    // Expenses stay at 100, which shows that the paused commitment's own share of 100 is not
    // added.
    EXPECT_EQ(deltas[7], json::parse(R"({"month":8,"income":20,"expenses":100,"savings":30})"));

    auto allocated = json::parse(by_year("commitment_allocations", 2025))["value"];
    // One entry for each of the four active yearly commitments, the debt included; the paused one
    // has none.
    EXPECT_EQ(allocated.size(), 4u);
    EXPECT_NE(allocated.dump().find(R"("commitment_id":)" + std::to_string(debt)), std::string::npos);
    EXPECT_EQ(allocated.dump().find(R"("commitment_id":)" + std::to_string(paused)), std::string::npos);
    // No clock is fixed in this test, so only the number of reserves is compared and not their
    // amounts, which change with the day.
    EXPECT_EQ(json::parse(by_person("commitment_reserves"))["value"].size(), 4u);

    // An archived category keeps counting in its group.
    sql("UPDATE categories SET deleted_at = datetime('now') WHERE id = 4");
    // The category was archived after the commitment was made, since a new commitment on an
    // archived category is refused.
    deltas = json::parse(by_year("commitment_month_deltas", 2025))["value"];
    EXPECT_EQ(deltas[2]["expenses"], -1100);
}

}
