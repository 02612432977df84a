/*
 * Sends the budget commands through the dispatcher as JSON text and checks both the answer and
 * what the call left behind: rows, audit entries and events. The fixture's helpers build the
 * arguments, while its readers go back through list_budgets for amounts and straight to the
 * database for ids and audit rows. Answers are mostly compared as whole text, so member order and
 * error wording count too. Events pile up in f.app.events during a test, so a test that cares
 * about later ones empties the list first. CopyForward builds on the same fixture with a planned
 * source and destination month.
 */
#include "commands/budgets.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/dispatch.hpp"

namespace {

// Profile 1 ("Me", seeded, categories 1 to 6) and profile 2 ("Sam") with category 7 of its own.
class BudgetCommands : public ::testing::Test, public DispatchDb {
protected:
    // Gtest runs this before each test. A derived fixture that overrides it has to call it itself,
    // or profile 2 and category 7 are missing.
    void SetUp() override { sql(SAM_WITH_OWN_CATEGORY); }

    // Returns the raw answer, so a test can compare a refusal as well as a success. Use plan()
    // where the write is merely preparation.
    std::string set_budget(std::int64_t person, std::int64_t category, int year, int month, std::int64_t amount)
    {
        return f.call("set_budget",
            nlohmann::json({ { "personId", person }, { "categoryId", category }, { "year", year }, { "month", month },
                               { "plannedAmount", amount } })
                .dump());
    }

    // The ASSERT sits in a void helper, so a failure ends this helper but not the test that called
    // it; later checks then run without the row.
    void plan(std::int64_t category, int year, int month, std::int64_t amount, std::int64_t person = 1)
    {
        ASSERT_EQ(set_budget(person, category, year, month, amount), OK_NULL);
    }

    // One command both locks and unlocks: `locked` picks the direction, and the audit action
    // follows it as "lock" or "unlock".
    std::string lock_month(int year, int month, bool locked, std::int64_t person = 1)
    {
        return f.call("lock_month",
            nlohmann::json({ { "personId", person }, { "year", year }, { "month", month }, { "locked", locked } })
                .dump());
    }

    // Works for profile 1 only. The answer's value is the number of rows written to the
    // destination, counting replaced ones when `overwrite` is true.
    std::string copy(int src_year, int src_month, int dst_year, int dst_month, bool overwrite)
    {
        return f.call("copy_budgets_forward",
            nlohmann::json({ { "personId", 1 }, { "srcYear", src_year }, { "srcMonth", src_month },
                               { "dstYear", dst_year }, { "dstMonth", dst_month }, { "overwrite", overwrite } })
                .dump());
    }

    // Answers a pair: source categories the destination lacks, then source categories it already
    // plans. Source {2, 3} against destination {3, 4} gives [1,1]; category 4 counts in neither.
    std::string preview(int src_year, int src_month, int dst_year, int dst_month)
    {
        return f.call("preview_budgets_forward",
            nlohmann::json({ { "personId", 1 }, { "srcYear", src_year }, { "srcMonth", src_month },
                               { "dstYear", dst_year }, { "dstMonth", dst_month } })
                .dump());
    }

    // The profile's month as the planner reads it.
    nlohmann::json month_rows(int year, int month, std::int64_t person = 1)
    {
        auto answer = nlohmann::json::parse(f.call(
            "list_budgets", nlohmann::json({ { "personId", person }, { "year", year }, { "month", month } }).dump()));
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a
        // refusal the missing "value" reads as null, which callers loop over zero times.
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        return answer["value"];
    }

    // "category:amount" for each row of the month, in category order.
    std::string amounts(int year, int month)
    {
        // Keeps the order of the command's answer instead of sorting here, so comparing the text
        // also checks the ordering. Two rows read "2:100 3:200", an empty month reads "".
        std::string out;
        for (const auto& row : month_rows(year, month))
            out += (out.empty() ? "" : " ") + std::to_string(row["category_id"].get<std::int64_t>()) + ":"
                + std::to_string(row["planned_amount"].get<std::int64_t>());
        return out;
    }

    // Looks at profile 1 only. Comparing ids before and after a call tells a row updated in place
    // from one deleted and inserted again, which amounts alone can't show.
    std::int64_t id_of(std::int64_t category, int year, int month)
    {
        return f.query<std::int64_t>(text_of("SELECT id FROM budgets WHERE person_id = 1 AND category_id = ", category,
            " AND year = ", year, " AND month = ", month));
    }

    // Taken before and after a refused call, an equal count shows that the refusal left no audit
    // row.
    std::int64_t budget_audit_rows()
    {
        return f.query<std::int64_t>("SELECT count(*) FROM audit_log WHERE table_name = 'budgets'");
    }

    // The newest budget audit row: record id, action, old values (or NULL), new values and profile.
    std::string last_audit()
    {
        // In SQL, joining NULL with || makes the whole text NULL, hence the COALESCE around
        // old_values, which the budget commands tested here leave NULL.
        return f.query<std::string>(
            "SELECT record_id || '|' || action || '|' || COALESCE(old_values, 'NULL') || '|' || new_values || '|' || "
            "person_id FROM audit_log WHERE table_name = 'budgets' ORDER BY id DESC LIMIT 1");
    }

    // Streams the parts one after another with no quoting or escaping, so in SQL it suits numbers
    // and fixed fragments only.
    template <class... Parts> static std::string text_of(const Parts&... parts)
    {
        std::ostringstream out;
        (out << ... << parts);
        return out.str();
    }

    // Ends each event with a newline, so one comparison covers number, order and payload. No
    // events gives "".
    std::string events()
    {
        std::string out;
        for (const auto& event : f.app.events)
            out += event.name + " " + event.payload + "\n";
        return out;
    }
};

TEST_F(BudgetCommands, BudgetJsonHasItsMembersInRecordOrder)
{
    // The answers below are compared as text because nlohmann::json sorts object members by key
    // when parsing, which would hide the record order this test is about.
    plan(2, 2025, 3, 1500);
    EXPECT_EQ(f.call("list_budgets", R"({"personId":1,"year":2025,"month":3})"),
        R"({"ok":true,"value":[{"id":1,"person_id":1,"category_id":2,"year":2025,"month":3,"planned_amount":1500,)"
        R"("is_locked":false}]})");
    // The column holds 0 or 1, but the JSON must show a boolean. The lock flips it from false to
    // true, read this time through the yearly list.
    ASSERT_EQ(lock_month(2025, 3, true), OK_NULL);
    EXPECT_EQ(f.call("list_budgets_for_year", R"({"personId":1,"year":2025})"),
        R"({"ok":true,"value":[{"id":1,"person_id":1,"category_id":2,"year":2025,"month":3,"planned_amount":1500,)"
        R"("is_locked":true}]})");
}

TEST_F(BudgetCommands, SettingTwiceKeepsOneRowWithTheLastAmount)
{
    plan(3, 2025, 3, 1500);
    // The id must survive both later calls: setting a planned category again updates its row in
    // place.
    auto id = id_of(3, 2025, 3);
    plan(3, 2025, 3, 2500);
    EXPECT_EQ(amounts(2025, 3), "3:2500");
    EXPECT_EQ(id_of(3, 2025, 3), id);
    // Zero is a planned amount like any other: the row stays.
    plan(3, 2025, 3, 0);
    EXPECT_EQ(amounts(2025, 3), "3:0");
    EXPECT_EQ(id_of(3, 2025, 3), id);
    EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM budgets"), 1);
}

TEST_F(BudgetCommands, SettingWritesItsAuditRowAndEvent)
{
    // The category's flow group plays no part: an inflow category can be planned too.
    plan(1, 2025, 3, 420000);
    // The audit row has record id 0 and no old values; the budget is identified by the members of
    // the new values. The event carries month, profile and year but no amount or category.
    EXPECT_EQ(last_audit(),
        R"(0|update|NULL|{"category_id":1,"month":3,"person_id":1,"planned_amount":420000,"year":2025}|1)");
    EXPECT_EQ(events(), "budgets:updated {\"month\":3,\"person_id\":1,\"year\":2025}\n");
}

TEST_F(BudgetCommands, SettingRefusesBadInputBeforeAnyWrite)
{
    // Soft-deletes category 5, so the last case below meets a category that still has a row but
    // may no longer be planned.
    sql("UPDATE categories SET deleted_at = datetime('now') WHERE id = 5");
    const std::string wrong_category = "Category does not belong to this profile or has been deleted";
    struct Case {
        std::int64_t category;
        int month;
        std::int64_t amount;
        std::string answer;
    };
    // Cases with several faults pin the order of the checks: { 99, 13, -5 } is wrong in all three
    // and must answer for the amount. Category 99 doesn't exist, 7 is Sam's and 5 is deleted, yet
    // the three share one message.
    const Case cases[] = {
        { 2, 3, -1, error_answer("validation", "Planned amount cannot be negative") },
        // The amount is checked before the month, and the month before the category.
        { 99, 13, -5, error_answer("validation", "Planned amount cannot be negative") },
        { 99, 0, 100, error_answer("validation", "Invalid month: 0") },
        { 99, 13, 100, error_answer("validation", "Invalid month: 13") },
        { 99, -2, 100, error_answer("validation", "Invalid month: -2") },
        { 99, 3, 100, error_answer("validation", wrong_category) },
        { 7, 3, 100, error_answer("validation", wrong_category) },
        { 5, 3, 100, error_answer("validation", wrong_category) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text_of("category ", c.category, " month ", c.month, " amount ", c.amount));
        EXPECT_EQ(set_budget(1, c.category, 2025, c.month, c.amount), c.answer);
    }
    // Checked once after the loop: a write by any of the refused cases would show up here.
    EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM budgets"), 0);
    EXPECT_EQ(budget_audit_rows(), 0);
    EXPECT_EQ(events(), "");
}

TEST_F(BudgetCommands, ListsAreOrderedAndScopedToTheProfile)
{
    // Rows go in out of order, so insertion order can't pass for sorted order. The 2024 row and
    // Sam's row are there to be left out of the 2025 list of profile 1.
    plan(4, 2025, 2, 40);
    plan(2, 2025, 2, 20);
    plan(3, 2025, 1, 30);
    plan(5, 2025, 1, 50);
    plan(2, 2024, 1, 99);
    plan(7, 2025, 1, 70, 2);
    std::string order;
    auto year = nlohmann::json::parse(f.call("list_budgets_for_year", R"({"personId":1,"year":2025})"));
    for (const auto& row : year["value"])
        order += text_of(row["month"].get<int>(), "/", row["category_id"].get<int>(), " ");
    // Month comes first, then category: January's 3 and 5 precede February's 2 and 4.
    EXPECT_EQ(order, "1/3 1/5 2/2 2/4 ");
    EXPECT_EQ(amounts(2025, 2), "2:20 4:40");
    // An unknown profile or an empty month is no error.
    EXPECT_EQ(f.call("list_budgets", R"({"personId":42,"year":2025,"month":2})"), R"({"ok":true,"value":[]})");
    // Listing does not range-check the month; 13 simply matches no rows, unlike set_budget, which
    // refuses it.
    EXPECT_EQ(f.call("list_budgets", R"({"personId":1,"year":2025,"month":13})"), R"({"ok":true,"value":[]})");
    EXPECT_EQ(f.call("list_budgets_for_year", R"({"personId":1,"year":2030})"), R"({"ok":true,"value":[]})");
}

TEST_F(BudgetCommands, LockedMonthRefusesChangesUntilUnlocked)
{
    plan(2, 2025, 3, 100);
    plan(2, 2025, 4, 100);
    ASSERT_EQ(lock_month(2025, 3, true), OK_NULL);
    EXPECT_EQ(last_audit(), R"(0|lock|NULL|{"locked":true,"month":3,"person_id":1,"year":2025}|1)");
    // April was planned before the lock on March, so a lock reaching past its own month would show
    // here.
    EXPECT_EQ(f.query<std::int64_t>("SELECT is_locked FROM budgets WHERE month = 4"), 0);
    // Planning and locking above already left events and audit rows. Emptying the one and counting
    // the other makes the checks below speak for the refused calls alone.
    f.app.events.clear();
    auto audits = budget_audit_rows();

    // Also a category the month does not plan yet is refused.
    for (std::int64_t category : { 2, 3 }) {
        SCOPED_TRACE(category);
        EXPECT_EQ(set_budget(1, category, 2025, 3, 500), error_answer("conflict", "Budget for 2025-03 is locked"));
    }
    EXPECT_EQ(amounts(2025, 3), "2:100");
    EXPECT_EQ(budget_audit_rows(), audits);
    EXPECT_EQ(events(), "");
    // Other months and other profiles' same month are not locked.
    plan(2, 2025, 4, 300);
    plan(7, 2025, 3, 300, 2);

    ASSERT_EQ(lock_month(2025, 3, false), OK_NULL);
    EXPECT_EQ(last_audit(), R"(0|unlock|NULL|{"locked":false,"month":3,"person_id":1,"year":2025}|1)");
    // Category 3 was refused while the month was locked; the same call now succeeds, so unlocking
    // fully reopens the month.
    plan(3, 2025, 3, 500);
    EXPECT_EQ(amounts(2025, 3), "2:100 3:500");
}

TEST_F(BudgetCommands, LockingAMonthWithoutRowsLeavesItUnlocked)
{
    // The lock is kept on budget rows, so a month without rows has nothing to mark, yet the call
    // succeeds and leaves its audit row and event. Month 13 gets the same answer: lock_month has
    // no range check.
    for (int month : { 6, 13 }) {
        SCOPED_TRACE(month);
        f.app.events.clear();
        ASSERT_EQ(lock_month(2025, month, true), OK_NULL);
        EXPECT_EQ(
            last_audit(), text_of(R"(0|lock|NULL|{"locked":true,"month":)", month, R"(,"person_id":1,"year":2025}|1)"));
        EXPECT_EQ(events(), text_of("budgets:locked {\"month\":", month, ",\"person_id\":1,\"year\":2025}\n"));
    }
    EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM budgets"), 0);
    // June was "locked" above, but planning it still works, since no row carried the flag.
    plan(2, 2025, 6, 100);
}

// Values outside 1 to 12 reach the command function, which refuses them; only the JSON kind is the wrapper's.
TEST_F(BudgetCommands, MonthsAreReadAsThirtyTwoBitIntegers)
{
    // 13 fits the integer type, so the command itself answers, with a validation error. Here the
    // message leaves out the number, unlike set_budget's "Invalid month: 13".
    EXPECT_EQ(
        f.call("preview_budgets_forward", R"({"personId":1,"srcYear":2025,"srcMonth":13,"dstYear":2025,"dstMonth":4})"),
        error_answer("validation", "Invalid month"));
    // 12.0 has a whole value but is a floating point number in JSON, so it is refused before the
    // command runs, and the error is a plain string naming the argument.
    EXPECT_EQ(f.call("preview_budgets_forward",
                  R"({"personId":1,"srcYear":2025,"srcMonth":12.0,"dstYear":2025,"dstMonth":4})"),
        R"({"ok":false,"error":"invalid args `srcMonth` for command `preview_budgets_forward`: invalid type: floating point `12.0`, expected i32"})");
    EXPECT_EQ(f.call("lock_month", R"({"personId":1,"year":2025,"month":3,"locked":1})"),
        R"({"ok":false,"error":"invalid args `locked` for command `lock_month`: invalid type: integer `1`, expected a boolean"})");
    // lock_month writes an audit row even when nothing is locked, so zero rows shows that the
    // command was never reached.
    EXPECT_EQ(budget_audit_rows(), 0);
}

// Source March: A (2) 100 and B (3) 200; destination April: B 50 and C (4) 70.
class CopyForward : public BudgetCommands {
protected:
    void SetUp() override
    {
        // Must come first: the last plan below needs Sam's category 7.
        BudgetCommands::SetUp();
        plan(2, 2025, 3, 100);
        plan(3, 2025, 3, 200);
        plan(3, 2025, 4, 50);
        plan(4, 2025, 4, 70);
        // Another profile's rows of the source month are never copied.
        plan(7, 2025, 3, 700, 2);
        // The five plans above each emitted an event; tests start from an empty list. Their audit
        // rows remain, so counts need a baseline.
        f.app.events.clear();
    }
};

TEST_F(CopyForward, WithoutOverwriteFillsOnlyMissingCategories)
{
    EXPECT_EQ(preview(2025, 3, 2025, 4), R"({"ok":true,"value":[1,1]})");
    // Category 3 is planned in both months. Without overwrite its April row keeps both its id and
    // its 50, and only category 2 is inserted, hence the answer 1.
    auto kept = id_of(3, 2025, 4);
    EXPECT_EQ(copy(2025, 3, 2025, 4, false), R"({"ok":true,"value":1})");
    EXPECT_EQ(amounts(2025, 4), "2:100 3:50 4:70");
    EXPECT_EQ(id_of(3, 2025, 4), kept);
    EXPECT_EQ(last_audit(),
        R"(0|copy_forward|NULL|{"dst":"2025-04","overwrite":false,"person_id":1,"rows_copied":1,"src":"2025-03"}|1)");
    EXPECT_EQ(events(), "budgets:updated {\"month\":4,\"person_id\":1,\"year\":2025}\n");
    EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM budgets WHERE person_id = 2"), 1);
}

TEST_F(CopyForward, WithOverwriteReplacesPlannedCategories)
{
    // Category 3 is replaced by a new row with a new id and March's 200. Category 4 has no source
    // row, so overwriting leaves it alone. The answer 2 counts one new and one replaced category.
    auto replaced = id_of(3, 2025, 4);
    auto untouched = id_of(4, 2025, 4);
    EXPECT_EQ(copy(2025, 3, 2025, 4, true), R"({"ok":true,"value":2})");
    EXPECT_EQ(amounts(2025, 4), "2:100 3:200 4:70");
    EXPECT_NE(id_of(3, 2025, 4), replaced);
    EXPECT_EQ(id_of(4, 2025, 4), untouched);
    EXPECT_EQ(last_audit(),
        R"(0|copy_forward|NULL|{"dst":"2025-04","overwrite":true,"person_id":1,"rows_copied":2,"src":"2025-03"}|1)");
    EXPECT_EQ(amounts(2025, 3), "2:100 3:200");
}

TEST_F(CopyForward, IntoAnEmptyMonthOfAnotherYearAndFromAnEmptyMonth)
{
    EXPECT_EQ(preview(2025, 3, 2026, 1), R"({"ok":true,"value":[2,0]})");
    EXPECT_EQ(copy(2025, 3, 2026, 1, false), R"({"ok":true,"value":2})");
    EXPECT_EQ(amounts(2026, 1), "2:100 3:200");
    f.app.events.clear();

    // Nothing to copy still records the attempt and tells the page.
    EXPECT_EQ(preview(2025, 9, 2025, 4), R"({"ok":true,"value":[0,0]})");
    // Overwrite replaces category by category and doesn't clear the destination first: with an
    // empty source, April keeps both rows.
    EXPECT_EQ(copy(2025, 9, 2025, 4, true), R"({"ok":true,"value":0})");
    EXPECT_EQ(amounts(2025, 4), "3:50 4:70");
    EXPECT_EQ(last_audit(),
        R"(0|copy_forward|NULL|{"dst":"2025-04","overwrite":true,"person_id":1,"rows_copied":0,"src":"2025-09"}|1)");
    EXPECT_EQ(events(), "budgets:updated {\"month\":4,\"person_id\":1,\"year\":2025}\n");
}

TEST_F(CopyForward, OntoItself)
{
    auto first = id_of(2, 2025, 3);
    EXPECT_EQ(preview(2025, 3, 2025, 3), R"({"ok":true,"value":[0,2]})");
    EXPECT_EQ(copy(2025, 3, 2025, 3, false), R"({"ok":true,"value":0})");
    EXPECT_EQ(id_of(2, 2025, 3), first);
    // With overwrite, source and destination are the same rows. The amounts survive under new ids,
    // which holds only if they are read before the old rows go.
    EXPECT_EQ(copy(2025, 3, 2025, 3, true), R"({"ok":true,"value":2})");
    EXPECT_EQ(amounts(2025, 3), "2:100 3:200");
    EXPECT_NE(id_of(2, 2025, 3), first);
}

TEST_F(CopyForward, LockedDestinationRefusesLockedSourceDoesNot)
{
    ASSERT_EQ(lock_month(2025, 4, true), OK_NULL);
    f.app.events.clear();
    auto audits = budget_audit_rows();
    // The lock refuses both modes, even the one that would merely add category 2 and leave the
    // existing rows alone.
    for (bool overwrite : { false, true }) {
        SCOPED_TRACE(overwrite);
        EXPECT_EQ(copy(2025, 3, 2025, 4, overwrite), error_answer("conflict", "Budget for 2025-04 is locked"));
    }
    EXPECT_EQ(amounts(2025, 4), "3:50 4:70");
    EXPECT_EQ(budget_audit_rows(), audits);
    EXPECT_EQ(events(), "");
    // The preview does not look at the lock.
    EXPECT_EQ(preview(2025, 3, 2025, 4), R"({"ok":true,"value":[1,1]})");

    // Swaps the locks: the destination opens and the source closes. Copying only reads the source,
    // so its lock must not matter.
    ASSERT_EQ(lock_month(2025, 4, false), OK_NULL);
    ASSERT_EQ(lock_month(2025, 3, true), OK_NULL);
    EXPECT_EQ(copy(2025, 3, 2025, 4, true), R"({"ok":true,"value":2})");
    // Copied rows start unlocked, whatever the source's flag.
    EXPECT_EQ(f.query<std::int64_t>("SELECT count(*) FROM budgets WHERE month = 4 AND is_locked = 1"), 0);
}

TEST_F(CopyForward, MonthOutsideTheYearIsRefusedInEitherPosition)
{
    auto audits = budget_audit_rows();
    // Each pair has one bad month, first as source and then as destination, just below and just
    // above the valid range.
    const std::pair<int, int> months[] = { { 0, 4 }, { 13, 4 }, { 3, 0 }, { 3, 13 } };
    for (auto [src, dst] : months) {
        SCOPED_TRACE(text_of(src, " -> ", dst));
        EXPECT_EQ(preview(2025, src, 2025, dst), error_answer("validation", "Invalid month"));
        EXPECT_EQ(copy(2025, src, 2025, dst, true), error_answer("validation", "Invalid month"));
    }
    EXPECT_EQ(budget_audit_rows(), audits);
    EXPECT_EQ(events(), "");
}

}
