/*
 * Tests catching up on recurring items: a preview lists the occurrences due by today, the caller
 * sends back those it confirms, and the run turns them into transactions. CatchupDb holds the
 * database, a clock the tests can move, and helpers that create items, call the commands and read
 * back transactions, audit rows and events. The usual path is create, ready, run, then a look at
 * what was written. Between preview and run a test may change items, settings or the confirmed
 * list. The run then has to insert the confirmed occurrences not yet generated, or refuse and
 * write nothing.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"
#include "support/fixed_clock.hpp"
#include "support/transaction_text.hpp"

namespace {

// Builds the expected answer by hand, because answers are compared as text and the member order is
// part of the check.
std::string result(int generated, int blocked, bool already_applied)
{
    return ok(R"({"generated":)" + std::to_string(generated) + R"(,"blocked":)" + std::to_string(blocked)
        + R"(,"already_applied":)" + (already_applied ? "true" : "false") + "}");
}

// The message names a single occurrence, the first in the confirmed list that no longer matches,
// even when several are affected.
std::string plan_changed(std::int64_t id, const std::string& period)
{
    return refused("conflict",
        "The plan changed since you confirmed it: recurring item " + std::to_string(id) + " / period " + period
            + " no longer matches what you approved. Refresh and review the updated plan.");
}

// A fresh database with three accounts of profile 1 and the clock at 30 April 2025.
struct CatchupDb : DispatchDb {
    CatchupDb()
    {
        // The accounts get ids 1, 2 and 3 in this order, and the tests refer to them by those
        // numbers.
        for (const auto* name : { "Betaalrekening", "Huurrekening", "Reserve" }) {
            // EXPECT because this is a constructor: a fatal ASSERT returns from the function,
            // which gtest does not support here.
            EXPECT_TRUE(call("create_account",
                nlohmann::json {
                    { "personId", 1 }, { "name", name }, { "bankName", "ING" }, { "accountType", "current" } })
                            .starts_with(R"({"ok":true)"));
        }
        // Leaves the event list empty, so a test sees events from its own calls only.
        f.app.events.clear();
    }

    std::string call(const std::string& name, const nlohmann::json& arguments)
    {
        return f.call(name, arguments.dump());
    }

    // Without changes this is a monthly outflow on day 31 from 31 January 2025. With the clock at
    // 30 April that gives four occurrences: 31 January, 28 February, 31 March and 30 April.
    std::int64_t create(const nlohmann::json& changes)
    {
        nlohmann::json args = { { "personId", 1 }, { "name", "Huur" }, { "flowType", "outflow" }, { "categoryId", 3 },
            { "amount", 95000 }, { "billingCycle", "monthly" }, { "billingDay", 31 }, { "startDate", "2025-01-31" },
            { "accountId", 1 }, { "autoCreate", true } };
        // A key in `changes` replaces the default of the same name, and a new key is added. Keys
        // are the command's camelCase argument names, not the snake_case ones in answers.
        for (const auto& [key, value] : changes.items())
            args[key] = value;
        auto answer = nlohmann::json::parse(call("create_recurring", args));
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        return answer["value"]["id"].get<std::int64_t>();
    }

    // Updates an item with the fields it was created with, changed by `changes` (a null member removes the key).
    void update(std::int64_t id, const nlohmann::json& changes)
    {
        // Reads the stored item back first, so a test states just the field it alters and the
        // others go out as they are. The list is profile 1's; an item of another profile ends in
        // the FAIL below.
        auto item = nlohmann::json::parse(call("list_recurring", { { "personId", 1 } }))["value"];
        for (const auto& stored : item) {
            if (stored["id"] != id)
                continue;
            // Answers use snake_case and arguments camelCase, so each field is carried over by
            // hand. A field left out here would not be sent at all.
            nlohmann::json args = { { "id", id }, { "name", stored["name"] }, { "flowType", stored["flow_type"] },
                { "categoryId", stored["category_id"] }, { "amount", stored["amount"] },
                { "billingCycle", stored["billing_cycle"] }, { "billingDay", stored["billing_day"] },
                { "startDate", stored["start_date"] }, { "endDate", stored["end_date"] },
                { "isActive", stored["is_active"] }, { "accountId", stored["account_id"] },
                { "autoCreate", stored["auto_create"] } };
            for (const auto& [key, value] : changes.items())
                args[key] = value;
            auto answer = call("update_recurring", args);
            ASSERT_TRUE(answer.starts_with(R"({"ok":true)")) << answer;
            return;
        }
        FAIL() << "no item " << id;
    }

    std::string preview() { return call("recurring_catchup_preview", { { "personId", 1 } }); }
    // Drops the blocked list and returns parsed occurrences, which can be handed to run() as they
    // are or altered first.
    nlohmann::json ready() { return nlohmann::json::parse(preview())["value"]["ready"]; }
    // Takes whole occurrences, not just ids: the run compares their contents with the current
    // plan, so an altered name or date is noticed.
    std::string run(const nlohmann::json& confirmed)
    {
        return call("run_recurring_catchup", { { "personId", 1 }, { "confirmed", confirmed } });
    }

    std::string text(const std::string& query) { return f.query<std::string>(query); }

    // The generated transactions as "item period date effective_date", in id order.
    std::vector<std::string> generated()
    {
        // Has no profile filter, so a row generated for the wrong profile would appear too. Id
        // order is the order of insertion.
        return f.texts(
            "SELECT recurring_id || ' ' || generated_for_period || ' ' || date || ' ' || effective_date FROM "
            "transactions ORDER BY id");
    }

    // old_values is NULL for these rows and would turn the joined text into NULL without the
    // COALESCE.
    std::vector<std::string> catch_up_audit_rows()
    {
        return f.texts(
            "SELECT record_id || ' ' || COALESCE(old_values, 'NULL') || ' ' || new_values || ' ' || person_id FROM "
            "audit_log WHERE action = 'catch_up' ORDER BY id");
    }

    // One text per event, name then payload; an event without data reads "recurring:changed null".
    std::vector<std::string> events()
    {
        std::vector<std::string> texts;
        for (const auto& event : f.app.events)
            texts.push_back(event.name + " " + event.payload);
        return texts;
    }

    // Member initialisers run before the constructor's body, so the accounts are already created
    // under this date. Tests move it with set().
    FixedClock clock { 2025, 4, 30 };
};

// Kept apart from CatchupDb so that the stale-plan test can build a fresh database for each case
// without a gtest fixture.
class Catchup : public ::testing::Test, protected CatchupDb { };

TEST_F(Catchup, PreviewOffersEveryOpenOccurrenceUpToToday)
{
    create({});
    // For an outflow the effective date is the first of the period, whatever the billing day, so
    // both texts derive from `period`.
    auto occurrence = [](const std::string& period, const std::string& date) {
        return R"({"recurring_id":1,"name":"Huur","period":")" + period + R"(","date":")" + date
            + R"(","effective_date":")" + period + R"(-01","account_id":1,"category_id":3,"flow_type":"outflow",)"
            + R"("amount":95000})";
    };
    // Day 31 is cut to the last day of shorter months: 28 February and 30 April. The April
    // occurrence falls on today and is already offered.
    EXPECT_EQ(preview(),
        ok(R"({"ready":[)" + occurrence("2025-01", "2025-01-31") + "," + occurrence("2025-02", "2025-02-28") + ","
            + occurrence("2025-03", "2025-03-31") + "," + occurrence("2025-04", "2025-04-30") + R"(],"blocked":[]})"));
    // The one event comes from create(); the preview adds none.
    EXPECT_EQ(events(), std::vector<std::string> { "recurring:changed null" });

    // Today ends the plan on the day: the 31st of May is not due on the 30th.
    clock.set(2025, 5, 30);
    EXPECT_EQ(ready().size(), 4u);
    EXPECT_EQ(count("SELECT count(*) FROM transactions"), 0);
}

TEST_F(Catchup, PreviewFollowsEachItemsCycleAndListsItemsByName)
{
    clock.set(2026, 2, 1);
    // Day 10 of January lies before the start on the 15th, so the first quarterly occurrence is 10
    // April 2025, followed by July, October and January 2026.
    create({ { "name", "Verzekering" }, { "billingCycle", "quarterly" }, { "billingDay", 10 },
        { "startDate", "2025-01-15" } });
    // The start day itself counts, giving 5 March 2024 and 2025. The one in March 2026 is still
    // ahead of the clock.
    create({ { "name", "Contributie" }, { "billingCycle", "yearly" }, { "billingDay", 5 },
        { "startDate", "2024-03-05" } });
    // November has 30 days, so day 31 becomes the 30th, which is also the start date and is
    // offered. February's would be the 28th, after today.
    create({ { "name", "Huur" }, { "billingDay", 31 }, { "startDate", "2025-11-30" } });
    // Starts one day after today, so it has no occurrence and must not appear.
    create({ { "name", "Later" }, { "startDate", "2026-02-02" } });

    std::vector<std::string> offered;
    for (const auto& item : ready())
        offered.push_back(item["name"].get<std::string>() + " " + item["date"].get<std::string>());
    // Grouped by item name and then by date. Contributie comes first although it was created
    // second.
    EXPECT_EQ(offered,
        (std::vector<std::string> { "Contributie 2024-03-05", "Contributie 2025-03-05", "Huur 2025-11-30",
            "Huur 2025-12-31", "Huur 2026-01-31", "Verzekering 2025-04-10", "Verzekering 2025-07-10",
            "Verzekering 2025-10-10", "Verzekering 2026-01-10" }));
}

TEST_F(Catchup, PreviewBlocksItemsThatCannotGenerateWithTheFirstReason)
{
    // Items get ids 1 to 11 in order of creation, and the SQL below relies on those numbers. They
    // are created valid and broken afterwards, and the letters in the names fix the order of the
    // answer.
    auto no_account = create({ { "name", "A zonder rekening" } });
    update(no_account, { { "accountId", nullptr } });
    create({ { "name", "B oude categorie" }, { "categoryId", 5 } });
    create({ { "name", "C gesloten rekening" }, { "accountId", 2 } });
    create({ { "name", "D slapende rekening" }, { "accountId", 3 } });
    create({ { "name", "E kapotte start" } });
    create({ { "name", "F kapot einde" } });
    // Has both a deleted category and a deleted account. Only one reason is reported, and the
    // category is checked before the account.
    create({ { "name", "G meerdere problemen" }, { "categoryId", 5 }, { "accountId", 2 } });
    // A paused item is in neither list, even without an account: being inactive takes it out
    // before any reason is looked for.
    auto paused = create({ { "name", "H gepauzeerd" } });
    update(paused, { { "isActive", false }, { "accountId", nullptr } });
    // With auto-create off, or a start after today, an item is not blocked but simply absent from
    // both lists.
    create({ { "name", "I handmatig" }, { "autoCreate", false } });
    create({ { "name", "J toekomst" }, { "startDate", "2025-05-01" } });
    create({ { "name", "K klaar" }, { "startDate", "2025-04-01" } });
    // '2025-02-30' has the right shape but is no calendar day, while 'ooit' is no date at all;
    // both block their item instead of failing the preview.
    sql("UPDATE categories SET deleted_at = datetime('now') WHERE id = 5;"
        "UPDATE accounts SET deleted_at = datetime('now') WHERE id = 2;"
        "UPDATE accounts SET is_active = 0 WHERE id = 3;"
        "UPDATE recurring_items SET start_date = '2025-02-30' WHERE id = 5;"
        "UPDATE recurring_items SET end_date = 'ooit' WHERE id = 6;");

    EXPECT_EQ(preview(),
        ok(R"({"ready":[{"recurring_id":11,"name":"K klaar","period":"2025-04","date":"2025-04-30",)"
           R"("effective_date":"2025-04-01","account_id":1,"category_id":3,"flow_type":"outflow","amount":95000}],)"
           R"("blocked":[{"recurring_id":1,"name":"A zonder rekening","reason":"no_account"},)"
           R"({"recurring_id":2,"name":"B oude categorie","reason":"invalid_category"},)"
           R"({"recurring_id":3,"name":"C gesloten rekening","reason":"account_unusable"},)"
           R"({"recurring_id":4,"name":"D slapende rekening","reason":"account_unusable"},)"
           R"({"recurring_id":5,"name":"E kapotte start","reason":"invalid_start_date"},)"
           R"({"recurring_id":6,"name":"F kapot einde","reason":"invalid_end_date"},)"
           R"({"recurring_id":7,"name":"G meerdere problemen","reason":"invalid_category"}]})"));
    // The run counts the same seven blocked items even when nothing is confirmed.
    EXPECT_EQ(run(nlohmann::json::array()), result(0, 7, false));
}

TEST_F(Catchup, AStoredDateWithoutAFourDigitYearBlocksTheItem)
{
    create({ { "name", "Oeroud" } });
    create({ { "name", "Eeuwig" } });
    // These parse as years only with a sign and five digits. They must block their item like any
    // unreadable date, each with the reason of its own field.
    sql("UPDATE recurring_items SET start_date = '-32767-01-01' WHERE id = 1;"
        "UPDATE recurring_items SET end_date = '+12025-01-01' WHERE id = 2;");
    // Sorted by name, so Eeuwig comes first although its id is higher.
    EXPECT_EQ(preview(),
        ok(R"({"ready":[],"blocked":[{"recurring_id":2,"name":"Eeuwig","reason":"invalid_end_date"},)"
           R"({"recurring_id":1,"name":"Oeroud","reason":"invalid_start_date"}]})"));
}

TEST_F(Catchup, InflowOnOrAfterTheLateIncomeDayCountsForTheNextMonth)
{
    struct Case {
        std::string flow_type;
        std::int64_t category_id;
        std::int64_t billing_day;
        std::string start_date;
        std::string late_income_shift;
        std::string date;
        std::string effective_date;
    };
    // The first two cases sit on either side of the limit: the 27th moves to May, the 26th stays
    // in April. 31 December must also carry the year over to 2025-01-01. The last two show that an
    // inactive setting or an outflow leaves the date in its own month.
    const std::vector<Case> cases = {
        { "inflow", 1, 27, "2025-04-01", "active", "2025-04-27", "2025-05-01" },
        { "inflow", 1, 26, "2025-04-01", "active", "2025-04-26", "2025-04-01" },
        { "inflow", 1, 31, "2024-12-01", "active", "2024-12-31", "2025-01-01" },
        { "inflow", 1, 28, "2025-04-01", "inactive", "2025-04-28", "2025-04-01" },
        { "outflow", 3, 28, "2025-04-01", "active", "2025-04-28", "2025-04-01" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date + " " + c.flow_type + " " + c.late_income_shift);
        // Set in each round because the cases share one database, and the previous case's value
        // would otherwise still apply.
        ASSERT_EQ(
            call("update_setting", { { "key", "late_income_shift" }, { "value", c.late_income_shift } }), ok("null"));
        auto id = create({ { "flowType", c.flow_type }, { "categoryId", c.category_id },
            { "billingDay", c.billing_day }, { "startDate", c.start_date } });
        auto offered = ready();
        // Fatal on purpose, since offered[0] below needs at least one element.
        ASSERT_FALSE(offered.empty());
        // Some cases start months back and offer several occurrences; the first is the earliest
        // and the one described by the case.
        EXPECT_EQ(offered[0]["date"], c.date);
        EXPECT_EQ(offered[0]["effective_date"], c.effective_date);
        // Removes the item so that offered[0] in the next round belongs to that round's item.
        ASSERT_EQ(call("delete_recurring", { { "id", id } }), ok("null"));
    }
}

TEST_F(Catchup, ConfirmedRunGeneratesTheOccurrencesOnceAndTheSecondRunIsAlreadyApplied)
{
    create({});
    // A second, blocked item runs along to show that it is counted in the answer but neither stops
    // the run nor gets transactions.
    auto blocked = create({ { "name", "Zonder rekening" } });
    update(blocked, { { "accountId", nullptr } });
    f.app.events.clear();
    auto plan = ready();
    ASSERT_EQ(plan.size(), 4u);

    EXPECT_EQ(run(plan), result(4, 1, false));
    // One event for the whole run, carrying the number of transactions, rather than one for each.
    EXPECT_EQ(events(), std::vector<std::string> { R"(transactions:created {"recurring_catchup":4})" });
    EXPECT_EQ(generated(),
        (std::vector<std::string> { "1 2025-01 2025-01-31 2025-01-01", "1 2025-02 2025-02-28 2025-02-01",
            "1 2025-03 2025-03-31 2025-03-01", "1 2025-04 2025-04-30 2025-04-01" }));
    // Transaction 2 is February's. Comparing the full record checks that name, amount and category
    // come from the item and that the row keeps its link to item and period.
    EXPECT_EQ(call("get_transaction", { { "id", 2 } }),
        ok(stored_transaction_text({ .id = 2,
            .date = "2025-02-28",
            .effective_date = "2025-02-01",
            .category_id = 3,
            .amount = 95000,
            .description = "Huur",
            .recurring_id = 1,
            .generated_for_period = "2025-02" })));
    auto listed = nlohmann::json::parse(call("list_recurring", { { "personId", 1 } }))["value"];
    EXPECT_EQ(listed[0]["name"], "Huur");
    EXPECT_EQ(listed[0]["last_generated_at"], "2025-04-30");
    // The blocked item generated nothing, so its last_generated_at stays unset.
    EXPECT_EQ(text("SELECT COALESCE(last_generated_at, 'NULL') FROM recurring_items WHERE id = 2"), "NULL");
    EXPECT_EQ(catch_up_audit_rows(),
        std::vector<std::string> { R"(0 NULL {"date":"2025-04-30","person_id":1,"transactions_created":4} 1)" });
    // The generated rows have no audit rows of their own.
    EXPECT_EQ(count("SELECT count(*) FROM audit_log WHERE table_name = 'transactions'"), 0);

    // The same plan again is not refused as stale: its occurrences exist already, so the run
    // inserts none and sets already_applied. The checks below show that no event, transaction or
    // audit row was added.
    EXPECT_EQ(run(plan), result(0, 1, true));
    EXPECT_EQ(events().size(), 1u);
    EXPECT_EQ(generated().size(), 4u);
    EXPECT_EQ(catch_up_audit_rows().size(), 1u);
    EXPECT_EQ(preview(),
        ok(R"({"ready":[],"blocked":[{"recurring_id":2,"name":"Zonder rekening",)"
           R"("reason":"no_account"}]})"));
}

TEST_F(Catchup, OnlyTheConfirmedOccurrencesAreGenerated)
{
    clock.set(2025, 3, 31);
    create({});
    auto plan = ready();
    ASSERT_EQ(plan.size(), 3u);

    // Leaves out February on purpose, so the confirmed list has a gap in the middle.
    EXPECT_EQ(run(nlohmann::json::array({ plan[0], plan[2] })), result(2, 0, false));
    EXPECT_EQ(generated(),
        (std::vector<std::string> { "1 2025-01 2025-01-31 2025-01-01", "1 2025-03 2025-03-31 2025-03-01" }));
    // February is still offered although March has been generated: whether an occurrence is open
    // depends on its own period, not on last_generated_at.
    EXPECT_EQ(ready(), nlohmann::json::array({ plan[1] }));
}

TEST_F(Catchup, OccurrencesGeneratedMeanwhileAreSkippedAndTheRestInserted)
{
    create({});
    auto plan = ready();
    ASSERT_EQ(run(nlohmann::json::array({ plan[0], plan[1] })), result(2, 0, false));

    // Two of the four confirmed occurrences exist by now. They are skipped without a conflict, and
    // already_applied stays false because two others were inserted.
    EXPECT_EQ(run(plan), result(2, 0, false));
    EXPECT_EQ(generated().size(), 4u);
    // The list was not cleared, so the event from create() comes first, followed by one for each
    // run.
    EXPECT_EQ(events(),
        (std::vector<std::string> { "recurring:changed null", R"(transactions:created {"recurring_catchup":2})",
            R"(transactions:created {"recurring_catchup":2})" }));
}

TEST_F(Catchup, DeletingAGeneratedTransactionOpensItsPeriodAgain)
{
    create({});
    ASSERT_EQ(run(ready()), result(4, 0, false));
    // Transaction 2 is February's, as ids follow the order of the plan.
    ASSERT_EQ(call("delete_transaction", { { "id", 2 } }), ok("null"));

    // By 2 May the next occurrence, on the 31st, is not due, so the reopened February is the only
    // one on offer.
    clock.set(2025, 5, 2);
    auto plan = ready();
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0]["period"], "2025-02");
    EXPECT_EQ(run(plan), result(1, 0, false));
    // Exactly one row for the period: the deleted transaction doesn't linger beside the new one.
    EXPECT_EQ(
        count("SELECT count(*) FROM transactions WHERE recurring_id = 1 AND generated_for_period = '2025-02'"), 1);
    // Takes the day of the run, not the date or period of the generated occurrence, which lies in
    // February.
    EXPECT_EQ(text("SELECT last_generated_at FROM recurring_items WHERE id = 1"), "2025-05-02");
    EXPECT_EQ(catch_up_audit_rows().back(), R"(0 NULL {"date":"2025-05-02","person_id":1,"transactions_created":1} 1)");
}

TEST_F(Catchup, EmptyConfirmationWritesNothing)
{
    create({});
    auto blocked = create({ { "name", "Zonder rekening" } });
    update(blocked, { { "accountId", nullptr } });
    f.app.events.clear();

    // Nothing confirmed is not the same as already applied, so the flag stays false; blocked items
    // are still counted.
    EXPECT_EQ(run(nlohmann::json::array()), result(0, 1, false));
    EXPECT_EQ(generated().size(), 0u);
    EXPECT_EQ(catch_up_audit_rows().size(), 0u);
    EXPECT_EQ(events(), std::vector<std::string> {});
}

TEST_F(Catchup, AnOccurrenceConfirmedTwiceFailsTheWholeRun)
{
    create({});
    auto plan = ready();
    // Each entry matches the plan, so the list is not refused as stale; the repeat fails as a
    // database error instead. The occurrences before it must be undone as well, so no transaction
    // may remain.
    auto answer = nlohmann::json::parse(run(nlohmann::json::array({ plan[0], plan[1], plan[0] })));
    EXPECT_FALSE(answer["ok"].get<bool>());
    EXPECT_EQ(answer["error"]["kind"], "database");
    EXPECT_EQ(generated().size(), 0u);
    EXPECT_EQ(text("SELECT COALESCE(last_generated_at, 'NULL') FROM recurring_items"), "NULL");
    EXPECT_EQ(catch_up_audit_rows().size(), 0u);
    // The one event left over is from create(); a failed run must not announce transactions.
    EXPECT_EQ(events(), std::vector<std::string> { "recurring:changed null" });
}

// Each case changes the item, the settings or the confirmed list between the preview and the run. The plan
// holds Abonnement (1), Huur (2) and Salaris (3), two occurrences each, in that order.
TEST(CatchupStalePlan, AChangedPlanIsRefusedAsAWholeNamingTheFirstAffectedOccurrence)
{
    // `change` runs after the preview and may alter the database, the confirmed list or both; `id`
    // and `period` are what the refusal must name.
    struct Case {
        std::string name;
        std::function<void(CatchupDb&, nlohmann::json& confirmed)> change;
        std::int64_t id;
        std::string period;
    };
    // A change of the item "Huur" (2) through update_recurring.
    auto updating
        = [](nlohmann::json change) { return [change](CatchupDb& t, nlohmann::json&) { t.update(2, change); }; };
    // Confirmed positions 0 and 1 are Abonnement, 2 and 3 Huur, 4 and 5 Salaris, March before
    // April. A change to Huur leaves positions 0 and 1 intact, so position 2, Huur of March, is
    // named. Cases that edit a single position expect the id and period found there after the
    // edit.
    const std::vector<Case> cases = {
        { "renamed", updating({ { "name", "Huur nieuw" } }), 2, "2025-03" },
        { "amount changed", updating({ { "amount", 96000 } }), 2, "2025-03" },
        { "account changed", updating({ { "accountId", 1 } }), 2, "2025-03" },
        { "category changed", updating({ { "categoryId", 5 } }), 2, "2025-03" },
        { "billing day changed", updating({ { "billingDay", 2 } }), 2, "2025-03" },
        { "paused", updating({ { "isActive", false } }), 2, "2025-03" },
        { "auto_create off", updating({ { "autoCreate", false } }), 2, "2025-03" },
        { "account archived",
            [](CatchupDb& t, nlohmann::json&) {
                ASSERT_EQ(t.call("delete_account", { { "id", 2 } }), ok("null"));
            },
            2, "2025-03" },
        { "item deleted",
            [](CatchupDb& t, nlohmann::json&) {
                ASSERT_EQ(t.call("delete_recurring", { { "id", 2 } }), ok("null"));
            },
            2, "2025-03" },
        { "late income shift switched off",
            [](CatchupDb& t, nlohmann::json&) {
                // Only Salaris is an inflow on the 27th. With the shift off, its March occurrence
                // counts for March instead of April and no longer matches.
                ASSERT_EQ(
                    t.call("update_setting", { { "key", "late_income_shift" }, { "value", "inactive" } }), ok("null"));
            },
            3, "2025-03" },
        { "late income day moved",
            [](CatchupDb& t, nlohmann::json&) {
                // Moving the limit to 28 puts the 27th before it, so the shift no longer applies
                // to Salaris.
                ASSERT_EQ(t.call("update_setting", { { "key", "late_income_day" }, { "value", "28" } }), ok("null"));
            },
            3, "2025-03" },
        { "list order decides which is named",
            [](CatchupDb& t, nlohmann::json& confirmed) {
                // Both Huur occurrences are stale now. Reversed, the list reaches April's before
                // March's, so April is named: the confirmed order decides, not the plan's.
                t.update(2, { { "amount", 96000 } });
                std::reverse(confirmed.begin(), confirmed.end());
            },
            2, "2025-04" },
        { "effective date altered by the page",
            [](CatchupDb&, nlohmann::json& confirmed) { confirmed[5]["effective_date"] = "2025-04-01"; }, 3,
            "2025-04" },
        { "name altered by the page",
            [](CatchupDb&, nlohmann::json& confirmed) { confirmed[1]["name"] = "abonnement"; }, 1, "2025-04" },
        { "an occurrence the plan does not offer",
            [](CatchupDb&, nlohmann::json& confirmed) { confirmed[2]["recurring_id"] = 99; }, 99, "2025-03" },
        { "a period the plan does not offer",
            [](CatchupDb&, nlohmann::json& confirmed) { confirmed[0]["period"] = "2025-05"; }, 1, "2025-05" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh database for each case, so no change carries over and the ids start at 1 again.
        CatchupDb t;
        t.create({ { "name", "Abonnement" }, { "categoryId", 4 }, { "amount", 1399 }, { "billingDay", 5 },
            { "startDate", "2025-03-01" } });
        // Uses account 2, which the other two items don't, so archiving that account affects Huur
        // alone.
        t.create({ { "name", "Huur" }, { "billingDay", 1 }, { "startDate", "2025-03-01" }, { "accountId", 2 } });
        t.create({ { "name", "Salaris" }, { "flowType", "inflow" }, { "categoryId", 1 }, { "amount", 320000 },
            { "billingDay", 27 }, { "startDate", "2025-03-01" } });
        auto confirmed = t.ready();
        ASSERT_EQ(confirmed.size(), 6u);
        // Makes sure the late income shift is active before the change; otherwise the two setting
        // cases would alter nothing.
        ASSERT_EQ(confirmed[4]["effective_date"], "2025-04-01");
        c.change(t, confirmed);
        // The change itself may emit events; the check below is about the run alone.
        t.f.app.events.clear();

        EXPECT_EQ(t.run(confirmed), plan_changed(c.id, c.period));
        // Entries ahead of the stale one were still valid, yet they must not be inserted either:
        // the refusal covers the whole list.
        EXPECT_EQ(t.generated().size(), 0u);
        EXPECT_EQ(t.count("SELECT count(*) FROM recurring_items WHERE last_generated_at IS NOT NULL"), 0);
        EXPECT_EQ(t.catch_up_audit_rows().size(), 0u);
        EXPECT_EQ(t.events(), std::vector<std::string> {});
    }
}

TEST_F(Catchup, AnotherProfilesPlanIsNotCarriedOut)
{
    create({});
    ASSERT_TRUE(call("create_person", { { "name", "Bo" } }).starts_with(R"({"ok":true)"));
    auto plan = ready();
    // Bo is profile 2 and has no items, so the very first confirmed entry finds no match. It gets
    // the same answer as a stale plan.
    EXPECT_EQ(call("run_recurring_catchup", { { "personId", 2 }, { "confirmed", plan } }), plan_changed(1, "2025-01"));
    EXPECT_EQ(generated().size(), 0u);
}

}
