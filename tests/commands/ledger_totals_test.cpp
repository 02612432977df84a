/*
 * Runs the commands that total a profile's transactions by month, by year and by category, and
 * checks their JSON answers against totals worked out by hand or by SQLite itself. The fixture
 * seeds two profiles; a test adds rows with `add` and `add_split`, then asks through `monthly`,
 * `category_totals`, `category_totals_for_year` or `f.call`. `monthly` hands back the raw answer,
 * while the two category helpers parse and sort theirs, so a test about order compares the raw
 * text instead. The last two tests call no command: they ask SQLite for the query plans of the
 * repository's statements.
 */
#include "commands/ledger.hpp"

#include <algorithm>
#include <tuple>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "repositories/ledger_totals_repo.hpp"
#include "repositories/transaction_repo.hpp"
#include "support/dispatch.hpp"
#include "support/ledger_rows.hpp"

namespace {

// One transaction in short form. Amounts are written without a sign, also for refunds: `is_refund`
// is what turns 2000 into -2000 in a total. The two defaulted members come last so that most rows
// can leave them out, and a row of profile 2 has to spell out both.
struct Row {
    const char* date;
    const char* effective_date;
    const char* flow_type;
    std::int64_t category_id;
    std::int64_t amount;
    bool is_refund = false;
    std::int64_t person_id = 1;
};

// Profile 1 ("Me", seeded categories 1 to 6, plus a debt and a transfer category) and profile 2 ("Sam").
class LedgerTotals : public ::testing::Test, public DispatchDb {
protected:
    // Runs before each test on a database of its own, so ids and totals do not carry over. The
    // profiles go in first because the categories refer to them by `person_id`.
    void SetUp() override
    {
        sql(TWO_PROFILES_WITH_ACCOUNTS);
        sql(R"(
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (7, 1, 'Lening', 'debt_payment');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (8, 1, 'Overboeken', 'internal_transfer');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (9, 2, 'Eten', 'outflow');
        )");
    }

    // Returns the new row's id, which a test needs to attach parts to the transaction or to alter
    // it later. Nothing here checks that the category belongs to the profile or suits the flow
    // type, so a row has to pair them itself: 7 with debt_payment, 8 with internal_transfer, 9
    // with profile 2.
    std::int64_t add(const Row& row)
    {
        auto transaction = entered_transaction(
            row.person_id, row.person_id, row.date, row.effective_date, row.flow_type, row.category_id, row.amount);
        transaction.is_refund = row.is_refund;
        return f.insert_transaction(transaction);
    }

    // Gives the answer unparsed, so that a comparison also covers the order of the members and the
    // exact error text.
    std::string monthly(std::int32_t year, std::int32_t month, std::int64_t person = 1)
    {
        return f.call("get_monthly_totals",
            nlohmann::json({ { "personId", person }, { "year", year }, { "month", month } }).dump());
    }

    // The category lists come in no set order: sorted here by category and month.
    std::vector<std::tuple<std::int64_t, std::int64_t>> category_totals(std::int32_t year, std::int32_t month)
    {
        auto answer = nlohmann::json::parse(f.call(
            "get_category_totals", nlohmann::json({ { "personId", 1 }, { "year", year }, { "month", month } }).dump()));
        // An ASSERT cannot stand in a function that returns a value, so a failed answer is
        // reported with its text and the function goes on.
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        std::vector<std::tuple<std::int64_t, std::int64_t>> totals;
        for (const auto& entry : answer["value"])
            totals.emplace_back(entry["category_id"].get<std::int64_t>(), entry["total"].get<std::int64_t>());
        std::ranges::sort(totals);
        return totals;
    }

    // Tuples hold category, month and total in that order, so sorting them gives category first,
    // then month. The sort hides the order of the answer itself.
    std::vector<std::tuple<std::int64_t, std::int32_t, std::int64_t>> category_totals_for_year(std::int32_t year)
    {
        auto answer = nlohmann::json::parse(
            f.call("get_category_totals_for_year", nlohmann::json({ { "personId", 1 }, { "year", year } }).dump()));
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        std::vector<std::tuple<std::int64_t, std::int32_t, std::int64_t>> totals;
        for (const auto& entry : answer["value"])
            totals.emplace_back(entry["category_id"].get<std::int64_t>(), entry["month"].get<std::int32_t>(),
                entry["total"].get<std::int64_t>());
        std::ranges::sort(totals);
        return totals;
    }
};

// The member order is part of what is compared. The yearly test also relies on the text starting
// with a single brace, which it cuts off to put a month in front.
std::string month_totals_json(std::int64_t income, std::int64_t expenses, std::int64_t savings, std::int64_t debt)
{
    return R"({"income":)" + std::to_string(income) + R"(,"expenses":)" + std::to_string(expenses) + R"(,"savings":)"
        + std::to_string(savings) + R"(,"debt_payments":)" + std::to_string(debt) + "}";
}

TEST_F(LedgerTotals, MonthTotalsSignRefundsLeaveOutTransfersAndKeepToTheProfileAndMonth)
{
    add({ "2025-03-01", "2025-03-01", "inflow", 1, 300000 });
    add({ "2025-03-05", "2025-03-01", "outflow", 2, 5000 });
    add({ "2025-03-09", "2025-03-01", "outflow", 2, 2000, true });
    add({ "2025-03-10", "2025-03-01", "savings_transfer", 6, 10000 });
    add({ "2025-03-11", "2025-03-01", "debt_payment", 7, 7000 });
    add({ "2025-03-12", "2025-03-01", "internal_transfer", 8, 10000 });
    // Neighbouring months and the other profile count elsewhere.
    add({ "2025-02-28", "2025-02-01", "outflow", 2, 111 });
    add({ "2025-04-01", "2025-04-01", "outflow", 2, 222 });
    // Category 9 belongs to profile 2, so these 999 have to be missing from both answers for
    // profile 1 and be the whole of the expenses in the answer for profile 2.
    add({ "2025-03-15", "2025-03-01", "outflow", 9, 999, false, 2 });

    // Expenses are 5000 - 2000 = 3000. The 10000 of the internal transfer are in none of the four
    // figures; the 10000 shown as savings come from the savings transfer.
    EXPECT_EQ(monthly(2025, 3), ok(month_totals_json(300000, 3000, 10000, 7000)));
    using Totals = std::vector<std::tuple<std::int64_t, std::int64_t>>;
    // By category the internal transfer does count: category 8 has its 10000 here, although the
    // month's totals leave it out.
    EXPECT_EQ(
        category_totals(2025, 3), (Totals { { 1, 300000 }, { 2, 3000 }, { 6, 10000 }, { 7, 7000 }, { 8, 10000 } }));
    EXPECT_EQ(monthly(2025, 3, 2), ok(month_totals_json(0, 999, 0, 0)));
}

// Sums SQLite cannot give as integers fail a month's and a year's totals as they always have, whichever flow type
// holds them, and an overflowing sum is SQLite's own error.
TEST_F(LedgerTotals, MonthTotalsThatCannotBeSummedAsIntegersFailWithTheirOldErrors)
{
    // The two ids are kept because the cases below overwrite one of these amounts at a time, once
    // in the inflow group and otherwise in the outflow group.
    auto income = add({ "2025-03-01", "2025-03-01", "inflow", 1, 300000 });
    auto spent = add({ "2025-03-05", "2025-03-01", "outflow", 2, 5000 });
    // A second outflow row is needed for the overflow case: the largest 64-bit integer fits on its
    // own, and only adding these 2000 takes the sum past the range.
    add({ "2025-03-09", "2025-03-01", "outflow", 2, 2000 });
    // SQLite's SUM gives a Real as soon as one input is neither an integer nor NULL. That holds
    // for 12.5 and also for the text 'twelve', which adds 0 but still changes the type, so both
    // end in the same error. Index 1 is the second column, counted from zero, and the message
    // quotes the expression, so rewording that expression in the query changes this text.
    const std::string real_sum = R"({"ok":false,"error":{"code":null,"kind":"database","message":"Invalid column type )"
                                 R"(Real at index 1 (SUM(CASE WHEN is_refund=1 THEN -amount ELSE amount END)), )"
                                 R"(expected Integer"}})";
    const std::string overflow = R"({"ok":false,"error":{"code":null,"kind":"database","message":"integer overflow"}})";
    // The amount is SQL text rather than a number, so that a fraction, a quoted string and the
    // largest integer can all be put into the statement unchanged.
    const std::tuple<const char*, std::int64_t, std::string> cases[] = {
        { "12.5", income, real_sum },
        { "12.5", spent, real_sum },
        { "'twelve'", spent, real_sum },
        { "9223372036854775807", spent, overflow },
    };
    for (const auto& [amount, id, error] : cases) {
        SCOPED_TRACE(std::string(amount) + " on " + std::to_string(id));
        // Both rows get their sound amounts back first. Without this the value of the case before
        // would remain, and an error could come from the wrong row.
        sql("UPDATE transactions SET amount = 300000 WHERE id = " + std::to_string(income));
        sql("UPDATE transactions SET amount = 5000 WHERE id = " + std::to_string(spent));
        sql(std::string("UPDATE transactions SET amount = ") + amount + " WHERE id = " + std::to_string(id));
        EXPECT_EQ(monthly(2025, 3), error);
        EXPECT_EQ(f.call("get_yearly_totals", R"({"personId":1,"year":2025})"), error);
        // April holds no rows and still answers with zeros while March is broken, so the failure
        // stays with the period that contains the bad amount.
        EXPECT_EQ(monthly(2025, 4), ok(month_totals_json(0, 0, 0, 0)));
    }
}

TEST_F(LedgerTotals, SplitTransactionsCountThroughTheirPartsByCategoryAndOnceByFlowType)
{
    // The parent is booked on category 2 but its parts are on 3 and 4, and 6000 + 4000 make up the
    // full 10000. The refund below is divided in the same way, 1000 + 2000 = 3000.
    auto purchase = add({ "2025-03-05", "2025-03-01", "outflow", 2, 10000 });
    add_split(purchase, 3, 6000);
    add_split(purchase, 4, 4000);
    auto refund = add({ "2025-03-20", "2025-03-01", "outflow", 2, 3000, true });
    add_split(refund, 3, 1000);
    add_split(refund, 5, 2000);

    // The flow type totals take the parents alone: 10000 - 3000 = 7000. Adding the parts as well
    // would count the same money twice.
    EXPECT_EQ(monthly(2025, 3), ok(month_totals_json(0, 7000, 0, 0)));
    // Category 2, the parents' own, gets nothing from them.
    using Totals = std::vector<std::tuple<std::int64_t, std::int64_t>>;
    // Parts carry no refund mark of their own and take the sign of their parent: category 3 gets
    // 6000 - 1000 = 5000, category 4 gets 4000 and category 5 gets -2000. Together that is again
    // 7000.
    EXPECT_EQ(category_totals(2025, 3), (Totals { { 3, 5000 }, { 4, 4000 }, { 5, -2000 } }));
    using YearTotals = std::vector<std::tuple<std::int64_t, std::int32_t, std::int64_t>>;
    EXPECT_EQ(category_totals_for_year(2025), (YearTotals { { 3, 3, 5000 }, { 4, 3, 4000 }, { 5, 3, -2000 } }));
}

// The year's parts are read by the range of the year's transaction ids; parts of other profiles' and other
// years' transactions inside that range count nowhere, and the answer comes by category, then month.
TEST_F(LedgerTotals, YearTotalsCountOnlyTheYearsPartsAndComeByCategoryThenMonth)
{
    // The order of the inserts matters. This row comes before the two foreign transactions and
    // more rows of 2025 follow them, so the foreign ids lie between the lowest and the highest id
    // of the year and a range of ids alone would take in their parts.
    add({ "2025-05-02", "2025-05-01", "outflow", 4, 700 });
    auto other_profile = add({ "2025-05-03", "2025-05-01", "outflow", 9, 5000, false, 2 });
    add_split(other_profile, 9, 5000);
    auto other_year = add({ "2024-05-03", "2024-05-01", "outflow", 2, 8000 });
    add_split(other_year, 3, 8000);
    auto refund = add({ "2025-03-04", "2025-03-01", "outflow", 2, 900, true });
    add_split(refund, 5, 400);
    add_split(refund, 3, 500);
    add({ "2025-03-05", "2025-03-01", "outflow", 3, 1500 });
    add({ "2025-12-06", "2025-12-01", "inflow", 1, 300000 });

    // Compared as raw text because the order is under test here. Category 3 in March is 1500 from
    // a plain row less 500 from the refund's part, which makes 1000. The 8000 of 2024 and the 5000
    // of profile 2 do not appear.
    EXPECT_EQ(f.call("get_category_totals_for_year", R"({"personId":1,"year":2025})"),
        ok(R"([{"category_id":1,"month":12,"total":300000},{"category_id":3,"month":3,"total":1000},)"
           R"({"category_id":4,"month":5,"total":700},{"category_id":5,"month":3,"total":-400}])"));
}

// Months come from the effective date's text; a text that is not a calendar date still counts under the number
// its month digits read as, in order with the others.
TEST_F(LedgerTotals, YearTotalsKeepMonthsOfDatesThatAreNotCalendarDates)
{
    // Month 13 is kept as it stands. The date with month 00 and the one that ends after the hyphen
    // both read as month 0, which gives 200 + 400 = 600 in one entry, sorted before month 3.
    add({ "2025-13-01", "2025-13-01", "outflow", 2, 100 });
    add({ "2025-00-01", "2025-00-01", "outflow", 2, 200 });
    add({ "2025-3", "2025-3", "outflow", 2, 300 });
    add({ "2025-", "2025-", "outflow", 2, 400 });
    add({ "2025-07-01", "2025-07-01", "outflow", 2, 500 });

    EXPECT_EQ(f.call("get_category_totals_for_year", R"({"personId":1,"year":2025})"),
        ok(R"([{"category_id":2,"month":0,"total":600},{"category_id":2,"month":3,"total":300},)"
           R"({"category_id":2,"month":7,"total":500},{"category_id":2,"month":13,"total":100}])"));
}

// The month of a year's row is the integer SQLite reads from the sixth and seventh characters of its effective date,
// whatever those are: the totals agree with SQLite's own grouping of the same rows on every such date.
TEST_F(LedgerTotals, YearTotalsTakeEachMonthAsSQLiteReadsItFromTheDate)
{
    // SQLite's cast skips leading white space, accepts a sign and stops at the first character
    // that is not a digit. So " 4" reads as 4, "+5" as 5, "-1" as -1, "1x" as 1 and "ab" as 0. The
    // accented letter and the euro sign take several bytes but count as one character, which tells
    // reading by characters from reading by bytes.
    const char* const dates[]
        = { "2025-06-01", "2025-6-01", "2025- 4-01", "2025-+5-01", "2025--1-01", "2025-1x-01", "2025-ab-01", "2025-\t9",
              "2025-\u00e93-01", "2025-3\u00e9", "2025-\u20ac\u20ac", "2025-09", "2025-1", "2025-" };
    // Doubling the amount per date gives every set of dates a different sum, so a row counted
    // under a wrong month cannot be hidden by another. The refund in category 3 is one higher,
    // which keeps its figures apart from those of category 2.
    std::int64_t amount = 100;
    for (const char* date : dates) {
        add({ date, date, "outflow", 2, amount });
        add({ date, date, "outflow", 3, amount + 1, true });
        amount *= 2;
    }
    // The lambda is called on the spot, so the lock it takes is given back before the command
    // runs. The query needs no filter on the year and no parts, because every row of this test is
    // unsplit and dated 2025.
    auto expected = [&] {
        auto lock = f.state().lock();
        return db::query_all(lock->connection(),
            "SELECT category_id, CAST(substr(effective_date, 6, 2) AS INTEGER) AS m, "
            "SUM(CASE WHEN is_refund = 1 THEN -amount ELSE amount END) FROM transactions WHERE person_id = 1 "
            "GROUP BY category_id, m ORDER BY category_id, m",
            [](db::Row& row) {
                return std::tuple { row.get<std::int64_t>(0), row.get<std::int32_t>(1), row.get<std::int64_t>(2) };
            });
    }();
    // Has to stop the test on failure, since the next line reads the result.
    ASSERT_TRUE(expected);
    EXPECT_EQ(category_totals_for_year(2025), *expected);
}

TEST_F(LedgerTotals, APurchaseAndItsFullRefundLeaveTheCategoryWithATotalOfZero)
{
    add({ "2025-03-05", "2025-03-01", "outflow", 4, 2500 });
    add({ "2025-03-06", "2025-03-01", "outflow", 4, 2500, true });
    // A category whose rows cancel out, 2500 - 2500, stays in the list with 0; a category without
    // rows is not listed at all.
    EXPECT_EQ(f.call("get_category_totals", R"({"personId":1,"year":2025,"month":3})"),
        ok(R"([{"category_id":4,"total":0}])"));
    EXPECT_EQ(f.call("get_category_totals_for_year", R"({"personId":1,"year":2025})"),
        ok(R"([{"category_id":4,"month":3,"total":0}])"));
}

TEST_F(LedgerTotals, RowsCountForTheMonthOfTheirEffectiveDateNotOfTheirBookingDate)
{
    // Late income: booked in January, budgeted in February.
    add({ "2025-01-28", "2025-02-01", "inflow", 1, 250000 });
    // This row and the next cross a year boundary: one is booked in 2024 and counts for January
    // 2025, the other is booked in 2025 and counts for January 2026. A read by booking date would
    // give both years a wrong figure.
    add({ "2024-12-30", "2025-01-01", "inflow", 1, 1000 });
    add({ "2025-12-29", "2026-01-01", "inflow", 1, 2000 });
    add({ "2025-12-01", "2025-12-01", "outflow", 3, 90000 });

    EXPECT_EQ(monthly(2025, 1), ok(month_totals_json(1000, 0, 0, 0)));
    EXPECT_EQ(monthly(2025, 2), ok(month_totals_json(250000, 0, 0, 0)));
    EXPECT_EQ(monthly(2024, 12), ok(month_totals_json(0, 0, 0, 0)));
    EXPECT_EQ(monthly(2026, 1), ok(month_totals_json(2000, 0, 0, 0)));

    std::string months;
    for (int month = 1; month <= 12; ++month) {
        std::int64_t income = month == 1 ? 1000 : month == 2 ? 250000 : 0;
        std::int64_t expenses = month == 12 ? 90000 : 0;
        // `substr(1)` drops the opening brace of the month's totals, so that the month becomes the
        // first member of the same object. The comma goes before every entry but the first.
        months += std::string(month == 1 ? "" : ",") + R"({"month":)" + std::to_string(month) + ","
            + month_totals_json(income, expenses, 0, 0).substr(1);
    }
    EXPECT_EQ(
        f.call("get_yearly_totals", R"({"personId":1,"year":2025})"), ok(R"({"year":2025,"months":[)" + months + "]}"));

    using YearTotals = std::vector<std::tuple<std::int64_t, std::int32_t, std::int64_t>>;
    EXPECT_EQ(category_totals_for_year(2025), (YearTotals { { 1, 1, 1000 }, { 1, 2, 250000 }, { 3, 12, 90000 } }));
    EXPECT_EQ(category_totals_for_year(2026), (YearTotals { { 1, 1, 2000 } }));
}

TEST_F(LedgerTotals, PeriodsWithoutRowsGiveZerosTwelveEmptyMonthsAndEmptyLists)
{
    // One real row makes sure that the empty answers below come from the period or profile asked
    // for and not from an empty table.
    add({ "2025-03-05", "2025-03-01", "outflow", 2, 5000 });
    std::string empty_year = R"({"year":1999,"months":[)";
    for (int month = 1; month <= 12; ++month)
        empty_year += std::string(month == 1 ? "" : ",") + R"({"month":)" + std::to_string(month)
            + R"(,"income":0,"expenses":0,"savings":0,"debt_payments":0})";
    empty_year += "]}";

    // Neither the month nor the profile is checked: odd values simply find no rows.
    for (const char* arguments : { R"({"personId":1,"year":1999,"month":3})",
             R"({"personId":99,"year":2025,"month":3})", R"({"personId":1,"year":2025,"month":0})",
             R"({"personId":1,"year":2025,"month":-1})", R"({"personId":1,"year":2025,"month":13})" }) {
        SCOPED_TRACE(arguments);
        // Totals and lists treat an empty period differently: the four figures are present as 0,
        // while the category list has no entries.
        EXPECT_EQ(f.call("get_monthly_totals", arguments), ok(month_totals_json(0, 0, 0, 0)));
        EXPECT_EQ(f.call("get_category_totals", arguments), ok("[]"));
    }
    EXPECT_EQ(f.call("get_yearly_totals", R"({"personId":1,"year":1999})"), ok(empty_year));
    EXPECT_EQ(f.call("get_category_totals_for_year", R"({"personId":1,"year":1999})"), ok("[]"));
    EXPECT_EQ(f.call("get_category_totals_for_year", R"({"personId":99,"year":2025})"), ok("[]"));
}

TEST_F(LedgerTotals, ArgumentsAreReadByTheirKindsInOrder)
{
    // 2025.0 is a whole number in value but is refused for being written as a floating point. The
    // error is a plain string here, not the object with code, kind and message that a database
    // failure gives.
    EXPECT_EQ(f.call("get_monthly_totals", R"({"personId":1,"year":2025.0,"month":3})"),
        R"({"ok":false,"error":"invalid args `year` for command `get_monthly_totals`: invalid type: floating point `2025.0`, expected i32"})");
    EXPECT_EQ(f.call("get_category_totals_for_year", R"({"personId":1})"),
        R"({"ok":false,"error":"invalid args `year` for command `get_category_totals_for_year`: command get_category_totals_for_year missing required key year"})");
}

// Month reads must stay fast on a large ledger: every period read walks the profile's effective-date index and
// never every row, and finds every column of the transactions it needs in that index, never reading the rows.
TEST_F(LedgerTotals, PeriodReadsSearchTheProfileDateIndexAlone)
{
    // `low` and `high` are bounds for comparing dates as text. A full stop directly follows the
    // hyphen in ASCII, so every text that starts with "2025-" sorts from "2025-" up to but not
    // including "2025.", also when the rest is no calendar date.
    struct Case {
        const char* name;
        const std::string& sql;
        const char* low;
        const char* high;
    };
    const Case cases[] = {
        { "monthly", ledger_totals_repo::monthly_totals_sql(), "2025-03", "2025-04" },
        { "categories of a month", ledger_totals_repo::category_totals_sql(), "2025-03", "2025-04" },
        { "categories of a year", ledger_totals_repo::category_totals_for_year_sql(), "2025-", "2025." },
        { "typical monthly", ledger_totals_repo::typical_monthly_sql(), "2024-03-01", "2025-03-01" },
    };
    auto lock = f.state().lock();
    ASSERT_TRUE(lock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Column 3 of EXPLAIN QUERY PLAN is the text that describes a step. The statement is
        // planned and not run, so the table needs no rows.
        auto plan = db::query_all(
            lock->connection(), "EXPLAIN QUERY PLAN " + c.sql, [](db::Row& row) { return row.get<std::string>(3); },
            std::int64_t { 1 }, std::string(c.low), std::string(c.high));
        ASSERT_TRUE(plan) << plan.error().message();
        int searches = 0;
        for (const std::string& step : *plan) {
            // The prefix "SCAN t" matches the alias `t` and also any table whose name starts with
            // that letter, so a full walk over the split parts would fail here too.
            EXPECT_FALSE(step.starts_with("SCAN t") || step.starts_with("SCAN transactions")) << step;
            if (step.starts_with("SEARCH t ") || step.starts_with("SEARCH transactions ")) {
                // "SEARCH " is 7 characters long, so the table's name starts at 7 and the first
                // space from 8 on is the one after it: 8 for `t`, 19 for `transactions`. The index
                // has to be named right there, which also rules out a plan that uses it without
                // covering the columns.
                EXPECT_EQ(step.find(" USING COVERING INDEX idx_transactions_person_month_totals ("), step.find(' ', 8))
                    << step;
                ++searches;
            }
        }
        // Without this a plan that names the table in some other way would pass, as the checks in
        // the loop would simply not apply.
        EXPECT_GE(searches, 1);
    }
}

// A bank file's lines are matched against the payments booked by hand in the file's dates, thousands of them on a
// large ledger: each of the reads, by profile (on any account or on one) and by account, walks the index of the rows
// without an import hash and finds every column it takes there, never reading the rows.
TEST_F(LedgerTotals, BookedByHandReadsSearchTheirIndexAlone)
{
    auto lock = f.state().lock();
    ASSERT_TRUE(lock);
    // Binds the arguments in the order given and returns the plan's steps. A failure is reported
    // and gives an empty list, which then fails the count of steps in the loop below.
    auto plan_of = [&](const std::string& sql, auto... arguments) {
        auto plan = db::query_all(
            lock->connection(), "EXPLAIN QUERY PLAN " + sql, [](db::Row& row) { return row.get<std::string>(3); },
            arguments...);
        EXPECT_TRUE(plan) << plan.error().message();
        return plan ? *plan : std::vector<std::string> {};
    };
    const std::string from = "2025-01-01";
    const std::string to = "2025-03-31";
    struct Case {
        const char* name;
        std::vector<std::string> plan;
        const char* index;
    };
    // The window's two dates are bound twice for each statement. For the reads by profile the last
    // argument is the account, where NULL stands for any account; both forms are planned because
    // they have to end up on the same index.
    const Case cases[] = {
        { "profile, any account",
            plan_of(ledger_totals_repo::hashless_in_window_sql(), std::int64_t { 1 }, from, to, from, to, nullptr),
            "idx_transactions_booked_by_hand" },
        { "profile, one account",
            plan_of(ledger_totals_repo::hashless_in_window_sql(), std::int64_t { 1 }, from, to, from, to,
                std::int64_t { 1 }),
            "idx_transactions_booked_by_hand" },
        { "account",
            plan_of(ledger_totals_repo::hashless_on_account_in_window_sql(), std::int64_t { 1 }, from, to, from, to),
            "idx_transactions_booked_by_hand" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> of_transactions;
        for (const std::string& step : c.plan)
            if (step.contains(" transactions "))
                of_transactions.push_back(step);
        // Exactly one step may touch the table. The spaces on both sides in the search keep names
        // that merely contain the word, such as `idx_transactions_booked_by_hand`, from counting.
        ASSERT_EQ(of_transactions.size(), 1u) << testing::PrintToString(c.plan);
        EXPECT_TRUE(
            of_transactions[0].starts_with("SEARCH transactions USING COVERING INDEX " + std::string(c.index) + " ("))
            << testing::PrintToString(c.plan);
    }
}

}
