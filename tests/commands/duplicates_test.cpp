/*
 * Drives the check_manual_duplicates and category_typical_monthly commands through the dispatcher,
 * JSON text in and JSON text out, over rows stored beforehand. A shared fixture loads two profiles
 * with accounts and turns a short Row into a stored transaction. The duplicate tests use fixed
 * dates, while the monthly command tests count back from the current month, because the request
 * carries no date. Two tests near the end call the ledger service directly, with a day or a window
 * of their own.
 */
#include "commands/ledger.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <tuple>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/text_helpers.hpp"
#include "repositories/ledger_totals_repo.hpp"
#include "repositories/transaction_repo.hpp"
#include "services/ledger_service.hpp"
#include "support/dispatch.hpp"
#include "support/ledger_rows.hpp"

namespace {

// The defaults agree with those of ManualDuplicates::check, so a row given only a date is a
// candidate and a test names just what it varies. Designated initializers must follow the
// declaration order, so moving a field breaks the callers.
struct Row {
    const char* date;
    std::int64_t amount = 1250;
    std::optional<std::string> counterparty = std::nullopt;
    std::optional<std::string> description = std::nullopt;
    const char* flow_type = "outflow";
    std::int64_t category_id = 2;
    bool is_refund = false;
    std::int64_t person_id = 1;
    std::optional<std::string> import_batch_id = std::nullopt;
    // Empty: the first day of the booking month.
    std::string effective_date = {};
};

class LedgerFixture : public ::testing::Test, public DispatchDb {
protected:
    void SetUp() override { sql(TWO_PROFILES_WITH_ACCOUNTS); }

    std::int64_t add(const Row& row)
    {
        std::string date = row.date;
        // A row without an effective date is budgeted in the month it is booked in: 2025-03-04
        // gets 2025-03-01.
        auto transaction = entered_transaction(row.person_id, row.person_id, date,
            row.effective_date.empty() ? first_of_month_text(date) : row.effective_date, row.flow_type, row.category_id,
            row.amount);
        transaction.description = row.description;
        transaction.import_batch_id = row.import_batch_id;
        transaction.counterparty = row.counterparty;
        transaction.is_refund = row.is_refund;
        return f.insert_transaction(transaction);
    }
};

class ManualDuplicates : public LedgerFixture {
protected:
    // Null for the counterparty or the excluded id leaves the key out of the request; a test that
    // wants an explicit null writes the JSON itself.
    nlohmann::json check(const std::string& date, const nlohmann::json& counterparty = nullptr,
        const nlohmann::json& exclude_id = nullptr, std::int64_t amount = 1250, const char* flow_type = "outflow")
    {
        nlohmann::json arguments
            = { { "personId", 1 }, { "date", date }, { "amount", amount }, { "flowType", flow_type } };
        if (!counterparty.is_null())
            arguments["counterparty"] = counterparty;
        if (!exclude_id.is_null())
            arguments["excludeId"] = exclude_id;
        auto answer = nlohmann::json::parse(f.call("check_manual_duplicates", arguments.dump()));
        // EXPECT, since ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        return answer["value"];
    }

    // (id, days_apart) of each reported row, in the answer's order.
    static std::vector<std::pair<std::int64_t, std::int64_t>> found(const nlohmann::json& list)
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> rows;
        for (const auto& entry : list)
            rows.emplace_back(entry["id"].get<std::int64_t>(), entry["days_apart"].get<std::int64_t>());
        return rows;
    }
};

TEST_F(ManualDuplicates, AnswersEachMatchWithItsMembersInOrder)
{
    // Not inserted in date order, so the expected ids 3, 1, 2, 4 differ from the order of
    // insertion.
    add({ .date = "2025-03-02",
        .counterparty = "Corner Bakery",
        .description = "Brood",
        .import_batch_id = "8d0c6c1e-2f0a-4b59-9f55-2f1b8a1c2d3e" });
    add({ .date = "2025-03-03", .counterparty = std::nullopt, .description = "Contant" });
    // An empty counterparty still supplies the name: the answer has an empty one, not Leeg. Only
    // an absent counterparty falls back to the description, as with Contant above.
    add({ .date = "2025-03-01", .counterparty = "", .description = "Leeg" });
    add({ .date = "2025-03-04", .description = std::nullopt });

    // Compared as text, because parsing into nlohmann::json sorts the keys and would hide their
    // order. Row 1 matches despite its capitals, and it is the only row with a batch id, hence the
    // only one imported.
    EXPECT_EQ(
        f.call("check_manual_duplicates",
            R"({"personId":1,"date":"2025-03-01","amount":1250,"flowType":"outflow","counterparty":"corner bakery"})"),
        R"({"ok":true,"value":[)"
        R"({"id":3,"date":"2025-03-01","amount":1250,"name":"","flow_type":"outflow","days_apart":0,"counterparty_match":false,"imported":false},)"
        R"({"id":1,"date":"2025-03-02","amount":1250,"name":"Corner Bakery","flow_type":"outflow","days_apart":1,"counterparty_match":true,"imported":true},)"
        R"({"id":2,"date":"2025-03-03","amount":1250,"name":"Contant","flow_type":"outflow","days_apart":2,"counterparty_match":false,"imported":false},)"
        R"({"id":4,"date":"2025-03-04","amount":1250,"name":"","flow_type":"outflow","days_apart":3,"counterparty_match":false,"imported":false}]})");
}

TEST_F(ManualDuplicates, TheWindowIsThreeBookingDaysEitherSideAcrossMonthAndYearEnds)
{
    add({ .date = "2025-02-25" }); // a day too early
    // February 2025 has 28 days, so the 26th is three days before 1 March.
    auto first = add({ .date = "2025-02-26" });
    auto before = add({ .date = "2025-02-28" });
    auto same = add({ .date = "2025-03-01" });
    auto last = add({ .date = "2025-03-04" });
    add({ .date = "2025-03-05" }); // a day too late
    // The effective date plays no part: this row is budgeted in April but booked inside the window.
    auto shifted = add({ .date = "2025-02-27", .effective_date = "2025-04-01" });

    auto rows = found(check("2025-03-01"));
    // Sorted by id, here the order of insertion, because `first` and `last` are both three days
    // away and this test leaves open which of them comes first.
    std::ranges::sort(rows);
    EXPECT_EQ(rows,
        (std::vector<std::pair<std::int64_t, std::int64_t>> {
            { first, 3 }, { before, 1 }, { same, 0 }, { last, 3 }, { shifted, 2 } }));

    auto new_year = add({ .date = "2025-01-01" });
    auto old_year = add({ .date = "2024-12-29" });
    rows = found(check("2024-12-31"));
    EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, std::int64_t>> { { new_year, 1 }, { old_year, 2 } }));
}

TEST_F(ManualDuplicates, OnlyTheProfilesRowsWithTheSameAmountAndFlowTypeCountAndTheRefundFlagDoesNot)
{
    auto refund = add({ .date = "2025-03-01", .is_refund = true });
    // Each of these three rows differs from the request in one compared value: the amount by 1,
    // the flow type, or the profile.
    add({ .date = "2025-03-01", .amount = 1251 });
    add({ .date = "2025-03-01", .flow_type = "inflow", .category_id = 1 });
    add({ .date = "2025-03-01", .person_id = 2 });
    EXPECT_EQ(found(check("2025-03-01")), (std::vector<std::pair<std::int64_t, std::int64_t>> { { refund, 0 } }));
}

TEST_F(ManualDuplicates, CounterpartiesMatchByTheirKeyAndOnlyADifferentOneRulesARowOut)
{
    add({ .date = "2025-03-01", .counterparty = "Corner Bakery" });
    // Three outcomes: the same key is reported as a match, a different one removes the row, and a
    // blank or absent entry keeps the row without a match.
    struct Case {
        nlohmann::json entered;
        bool reported;
        bool match;
    };
    // The key ignores case, the length of runs of spaces and surrounding space, the no-break space
    // U+00A0 included.
    const Case cases[] = {
        { "corner   BAKERY", true, true },
        { "\u00a0Corner Bakery ", true, true },
        { "Corner Bakery Two", false, false },
        { nullptr, true, false },
        { "   ", true, false },
        { "", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entered.dump());
        auto list = check("2025-03-01", c.entered);
        ASSERT_EQ(list.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(list[0]["counterparty_match"].get<bool>(), c.match);
        }
    }
}

TEST_F(ManualDuplicates, TheEditedTransactionNeverReportsItself)
{
    auto edited = add({ .date = "2025-03-01" });
    auto other = add({ .date = "2025-03-02" });
    EXPECT_EQ(found(check("2025-03-01", nullptr, edited)),
        (std::vector<std::pair<std::int64_t, std::int64_t>> { { other, 1 } }));
    // Without an id, absent or null, every row can be reported.
    EXPECT_EQ(found(check("2025-03-01")).size(), 2u);
    // `check` leaves nulls out, so the explicit nulls are written by hand here and must give the
    // same text as absent keys.
    EXPECT_EQ(
        f.call("check_manual_duplicates",
            R"({"personId":1,"date":"2025-03-01","amount":1250,"flowType":"outflow","counterparty":null,"excludeId":null})"),
        f.call("check_manual_duplicates", R"({"personId":1,"date":"2025-03-01","amount":1250,"flowType":"outflow"})"));
}

TEST_F(ManualDuplicates, OfManyCandidatesTheFiveNearestComeBackNearestFirst)
{
    std::vector<std::int64_t> ids;
    // Distances from 10 March in this order: 3, 2, 0, 1, 2, 4, 1, 3. Seven rows fall inside the
    // window but only five are answered, so both rows at distance 3 are cut.
    for (const char* date : { "2025-03-13", "2025-03-12", "2025-03-10", "2025-03-11", "2025-03-08", "2025-03-14",
             "2025-03-09", "2025-03-07" })
        ids.push_back(add({ .date = date }));
    auto list = check("2025-03-10");
    ASSERT_EQ(list.size(), 5u);
    std::vector<std::int64_t> days;
    for (const auto& entry : list)
        days.push_back(entry["days_apart"].get<std::int64_t>());
    EXPECT_EQ(days, (std::vector<std::int64_t> { 0, 1, 1, 2, 2 }));
    EXPECT_EQ(list[0]["id"].get<std::int64_t>(), ids[2]);
}

TEST_F(ManualDuplicates, ADateThatDoesNotParseFindsNothing)
{
    // These rows sit near where a lenient parser would land: 2025-03-00 rolled back is 28
    // February, and 2025-02-30 rolled forward is 2 March. A date taken that way would find matches
    // instead of nothing.
    add({ .date = "2025-03-01" });
    add({ .date = "2025-02-28" });
    for (const char* date : { "2025-13-01", "2025-02-30", "2025-03-00", "01-03-2025", "2025/03/01", "2025-03-01x",
             " 2025-03-01x", "", "gisteren" }) {
        SCOPED_TRACE(date);
        EXPECT_EQ(
            f.call("check_manual_duplicates",
                nlohmann::json({ { "personId", 1 }, { "date", date }, { "amount", 1250 }, { "flowType", "outflow" } })
                    .dump()),
            R"({"ok":true,"value":[]})");
    }
    // Months and days may be written with one digit, as the pattern reads them.
    EXPECT_EQ(check("2025-3-1").size(), 2u);
}

TEST_F(ManualDuplicates, AYearOfOtherThanFourDigitsFindsNothing)
{
    add({ .date = "2025-03-01" });
    // A sign or an extra zero is refused even where the number is still 2025. The last year is the
    // smallest std::chrono::year holds, so a window starting three days earlier would leave its
    // range.
    for (const char* date : { "+2025-03-01", "-2025-03-01", "02025-03-01", "825-03-01", "-32767-01-01" }) {
        SCOPED_TRACE(date);
        EXPECT_EQ(check(date).size(), 0u);
    }
    EXPECT_EQ(check("2025-03-01").size(), 1u);
}

class TypicalMonthly : public LedgerFixture {
protected:
    void SetUp() override
    {
        LedgerFixture::SetUp();
        std::time_t now = std::time(nullptr);
        std::tm local {};
        localtime_r(&now, &local);
        m_this_month = std::chrono::year(local.tm_year + 1900) / std::chrono::month(local.tm_mon + 1);
        sql(R"(
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (7, 1, 'Uit eten', 'outflow');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (8, 1, 'Lunch', 'outflow');
            INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (9, 1, 'Diner', 'outflow');
        )");
    }

    // The first day of the month `offset` months from the current one; bookings fall on its 10th.
    std::string month_start(int offset) const
    {
        // Month arithmetic carries over the year: from March 2025 an offset of -12 gives
        // 2024-03-01. Dividing by 1 sets the first day.
        return dates::naive_date_to_string((m_this_month + std::chrono::months(offset)) / 1);
    }
    std::string booked(int offset) const { return month_start(offset).substr(0, 8) + "10"; }

    std::int64_t add_in(int offset, std::int64_t category, std::int64_t amount, bool is_refund = false)
    {
        auto date = booked(offset);
        return add({ .date = date.c_str(), .amount = amount, .category_id = category, .is_refund = is_refund });
    }

    std::chrono::year_month m_this_month;
};

TEST_F(TypicalMonthly, AveragesEachCategoryOverTheTwelveFullMonthsBeforeThisOne)
{
    // Category 2 nets to 0 over two different months, so it is still listed, with average 0 and 2
    // active months. Category 3 gives 1200 / 12 = 100.
    add_in(-3, 2, 12000);
    add_in(-2, 2, 12000, true);
    add_in(-5, 3, 1200);
    // Within one month 500 + 500 - 1000 nets to 0, and the expected list has no entry for category
    // 4.
    add_in(-4, 4, 500);
    add_in(-4, 4, 500);
    add_in(-4, 4, 1000, true);
    // -1001 / 12 is about -83.4, expected as -83 and not rounded down to -84.
    add_in(-6, 5, 1001, true);
    // The window's first month counts; this month and the one before the window do not.
    add_in(-12, 6, 2400);
    add_in(0, 6, 9999);
    add_in(-13, 6, 9999);
    // A split transaction counts through its parts only.
    auto split = add_in(-1, 7, 3600);
    // 2400 / 12 and 1200 / 12 give 200 for category 8 and 100 for category 9; category 7, on which
    // the whole is booked, gets no entry.
    sql("INSERT INTO transaction_splits (transaction_id, category_id, amount) VALUES (" + std::to_string(split)
        + ", 8, 2400), (" + std::to_string(split) + ", 9, 1200)");
    // Another profile's booking must not disturb the 0 of category 2. Row keeps only a pointer,
    // and the temporary string lives until the end of this statement, after add has returned.
    add({ .date = booked(-1).c_str(), .amount = 7777, .category_id = 2, .person_id = 2 });

    auto answer = nlohmann::json::parse(f.call("category_typical_monthly", R"({"personId":1})"));
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer;
    std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> entries;
    for (const auto& entry : answer["value"]) {
        entries.emplace_back(entry["category_id"].get<std::int64_t>(), entry["average_monthly"].get<std::int64_t>(),
            entry["active_months"].get<std::int64_t>());
        EXPECT_EQ(entry["period_start"], month_start(-12));
        EXPECT_EQ(entry["period_end"], month_start(0));
        EXPECT_EQ(entry["months"], 12);
    }
    std::ranges::sort(entries);
    EXPECT_EQ(entries,
        (std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> {
            { 2, 0, 2 }, { 3, 100, 1 }, { 5, -83, 1 }, { 6, 200, 1 }, { 8, 200, 1 }, { 9, 100, 1 } }));
}

TEST_F(TypicalMonthly, AnEntryHasItsMembersInOrder)
{
    add_in(-5, 3, 1200);
    EXPECT_EQ(f.call("category_typical_monthly", R"({"personId":1})"),
        R"({"ok":true,"value":[{"category_id":3,"average_monthly":100,"period_start":")" + month_start(-12)
            + R"(","period_end":")" + month_start(0) + R"(","months":12,"active_months":1}]})");
    EXPECT_EQ(f.call("category_typical_monthly", R"({"personId":2})"), R"({"ok":true,"value":[]})");
}

TEST(TypicalMonthlyWindow, SpansTheTwelveCalendarMonthsBeforeTheMonthOfToday)
{
    using namespace std::chrono;
    struct Case {
        year_month_day today;
        const char* start;
        const char* end;
    };
    // The day within the month plays no part. 29 February 2024 shows why the window starts from
    // the first of the month: 2023 has no such day.
    const Case cases[] = {
        { 2026y / March / 15, "2025-03-01", "2026-03-01" },
        { 2026y / January / 1, "2025-01-01", "2026-01-01" },
        { 2024y / February / 29, "2023-02-01", "2024-02-01" },
        { 2025y / December / 31, "2024-12-01", "2025-12-01" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        auto window = ledger_service::typical_monthly_window(c.today);
        EXPECT_EQ(window.period_start, c.start);
        EXPECT_EQ(window.period_end, c.end);
        EXPECT_EQ(window.months, 12);
    }
}

TEST_F(TypicalMonthly, AWindowOfNoMonthsAveragesToZero)
{
    add_in(-1, 3, 1200);
    auto lock = f.state().lock();
    ASSERT_TRUE(lock);
    // Zero would divide by zero and -3 would turn the sign of the average; both must give 0. The
    // booking is still found, as the period's dates select it, and the month count is handed back
    // as given.
    for (std::int64_t months : { 0, -3 }) {
        SCOPED_TRACE(months);
        auto typical = ledger_service::category_typical_monthly(lock->connection(), 1,
            ledger_service::MonthWindow {
                .period_start = month_start(-12), .period_end = month_start(0), .months = months });
        ASSERT_TRUE(typical) << typical.error().message();
        ASSERT_EQ(typical->size(), 1u);
        EXPECT_EQ((*typical)[0].average_monthly, 0);
        EXPECT_EQ((*typical)[0].months, months);
        EXPECT_EQ((*typical)[0].active_months, 1);
    }
}

}
