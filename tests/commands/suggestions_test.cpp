/*
 * Runs `suggest_recurring` against a seeded ledger and checks which counterparties it proposes,
 * with what figures and in what order. Tx values go in through add() and add_monthly(), which
 * write rows with the repository, and answers come back through call() as raw text or suggest() as
 * parsed JSON. The result depends on today's date, so a FixedClock is set before the database is
 * built, in the fixture as in the table tests. Table tests build a new History for each case, so
 * rows of one case cannot count in the next.
 */
#include "commands/suggestions.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "repositories/transaction_repo.hpp"
#include "support/dispatch.hpp"
#include "support/fixed_clock.hpp"
#include "support/ledger_rows.hpp"

namespace {

// One transaction to be entered; a test names just the fields it is about. Tests fill it with
// designated initialisers, which C++ accepts only in declaration order, so moving a field breaks
// calls that name it. `date` has no usable default and must be set by the test or by
// add_monthly().
struct Tx {
    std::string date = {};
    std::int64_t amount = 1000;
    std::optional<std::string> counterparty = "Energie Noord";
    std::string flow_type = "outflow";
    std::int64_t category_id = 2;
    bool is_refund = false;
    std::int64_t person_id = 1;
    // Empty: the first day of the booking month.
    std::string effective_date = {};
};

// A seeded database with a second profile "Sam" (category 7, account 2) beside profile 1 (account 1).
class History : public DispatchDb {
public:
    History()
    {
        sql(TWO_PROFILES_WITH_ACCOUNTS);
        sql("INSERT INTO categories (id, person_id, name, flow_type_group) VALUES (7, 2, 'Energie', 'outflow');");
    }

    // Enters the row through the repository and returns its id. The lock is a local, so it is
    // given up on return and the command that follows starts without it. A failed insert is
    // reported and answered with 0 instead of ending the test here.
    std::int64_t add(const Tx& tx)
    {
        auto lock = f.state().lock();
        EXPECT_TRUE(lock);
        auto transaction = entered_transaction(tx.person_id, tx.person_id, tx.date,
            tx.effective_date.empty() ? first_of_month_text(tx.date) : tx.effective_date, tx.flow_type, tx.category_id,
            tx.amount);
        transaction.counterparty = tx.counterparty;
        transaction.is_refund = tx.is_refund;
        auto id = transaction_repo::insert_transaction(lock->connection(), transaction);
        EXPECT_TRUE(id) << id.error().message();
        return id.value_or(0);
    }

    // One row per amount, on the fifth of consecutive months from October 2025 on.
    void add_monthly(const std::vector<std::int64_t>& amounts, Tx pattern = {})
    {
        // `pattern` is a copy whose date and amount are overwritten on each round, so values a
        // caller gives for them are ignored. Its `effective_date` is left alone: empty, it follows
        // each row's own month; filled, all rows would share one date. With the clock at
        // 2026-03-14 six amounts still fit, the sixth falling on 2026-03-05; a seventh would be
        // booked in April, after today.
        for (std::size_t i = 0; i < amounts.size(); ++i) {
            pattern.date = month_day(i, 5);
            pattern.amount = amounts[i];
            add(pattern);
        }
    }

    // The i-th month from October 2025 on, as "YYYY-MM-DD" of the given day.
    static std::string month_day(std::size_t i, int day)
    {
        // Nine is October counted from zero. For i = 0 that gives 9 / 12 = 0 and 9 % 12 + 1 = 10,
        // so 2025-10; for i = 3 it gives 12 / 12 = 1 and 0 + 1 = 1, so 2026-01.
        int year = 2025 + static_cast<int>((9 + i) / 12);
        int month = static_cast<int>((9 + i) % 12) + 1;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
        return buffer;
    }

    std::string call(std::int64_t person_id = 1)
    {
        return f.call("suggest_recurring", nlohmann::json { { "personId", person_id } }.dump());
    }

    // Checks for success with EXPECT, since ASSERT macros work only in functions that return void.
    // After an error answer the look-up of `value` yields null, which has size 0 and differs from
    // an empty array, so the caller's own checks fail as well.
    nlohmann::json suggest(std::int64_t person_id = 1)
    {
        auto answer = nlohmann::json::parse(call(person_id));
        EXPECT_TRUE(answer["ok"].get<bool>()) << answer;
        return answer["value"];
    }
};

// Reduces a list to "counterparty/flow_type" in answer order, so one comparison checks which
// groups came back, in which direction and in what sequence.
std::vector<std::string> counterparties(const nlohmann::json& list)
{
    std::vector<std::string> names;
    for (const auto& entry : list)
        names.push_back(entry["counterparty"].get<std::string>() + "/" + entry["flow_type"].get<std::string>());
    return names;
}

class SuggestRecurring : public ::testing::Test {
protected:
    // The window runs from 2025-10-01 (effective date) to 2026-03-14 (booking date) included.
    FixedClock clock { 2026, 3, 14 };
    // Declared after `clock`, so built after it and destroyed before it: the date is fixed for the
    // whole life of the database.
    History h;
};

// The outflow amounts 900, 1100, 900, 1100 have the middle pair 900 and 1100, so the typical
// amount is 1000; each lies 100 from the mean, so the spread is 100 / 1000 = 0.1. `first_seen` is
// a booking date, `last_seen` an effective date: the row booked on 2026-02-27 shows as 2026-02-01.
// Category 7 belongs to profile 2, hence its null name.
TEST_F(SuggestRecurring, AnswersEachSuggestionWithItsMembersInOrder)
{
    h.add_monthly({ 250000, 250000, 250000 },
        { .counterparty = "Werkgever BV", .flow_type = "inflow", .category_id = 7, .effective_date = "" });
    h.sql("INSERT INTO recurring_items (person_id, name, flow_type, category_id, amount, start_date, account_id) "
          "VALUES (1, 'werkgever bv', 'inflow', 1, 250000, '2025-01-25', 1)");
    for (auto [date, amount] : std::vector<std::pair<std::string, std::int64_t>> {
             { "2025-11-28", 900 }, { "2025-12-29", 1100 }, { "2026-01-28", 900 }, { "2026-02-27", 1100 } })
        h.add({ .date = date, .amount = amount, .category_id = 4 });

    EXPECT_EQ(h.call(),
        R"({"ok":true,"value":[)"
        R"({"counterparty":"Energie Noord","flow_type":"outflow","suggested_category_id":4,"suggested_category_name":"Abonnementen","typical_amount":1000,"min_amount":900,"max_amount":1100,"months_seen":4,"occurrences":4,"last_seen":"2026-02-01","first_seen":"2025-11-28","already_tracked":false,"amount_cv":0.1,"is_high_variance":false},)"
        R"({"counterparty":"Werkgever BV","flow_type":"inflow","suggested_category_id":7,"suggested_category_name":null,"typical_amount":250000,"min_amount":250000,"max_amount":250000,"months_seen":3,"occurrences":3,"last_seen":"2025-12-01","first_seen":"2025-10-05","already_tracked":true,"amount_cv":0.0,"is_high_variance":false}]})");
    EXPECT_TRUE(h.f.app.events.empty());
}

// A profile that does not exist gets the same successful empty list as one without rows, not an
// error.
TEST_F(SuggestRecurring, NoHistoryAndUnknownProfileAnswerAnEmptyList)
{
    EXPECT_EQ(h.call(), R"({"ok":true,"value":[]})");
    EXPECT_EQ(h.call(99), R"({"ok":true,"value":[]})");
}

// A group needs rows in at least three months of the window, and the middle one of its sorted
// monthly row counts must be 1. Counts 2, 1, 1 sort to 1, 1, 2 with 1 in the middle and pass; 1,
// 2, 2 has 2 there and fails. With an even number of months the upper of the two middle counts is
// taken: 1, 1, 2, 2 gives 2 and fails, 1, 1, 1, 2 gives 1 and passes.
TEST(SuggestRecurringRegularity, KeepsGroupsSeenInThreeMonthsMostlyOnceAMonth)
{
    FixedClock clock(2026, 3, 14);
    struct Case {
        const char* name;
        // (month "YYYY-MM", rows booked in it)
        std::vector<std::pair<const char*, int>> months;
        bool suggested;
        std::int64_t months_seen = 0;
        std::int64_t occurrences = 0;
    };
    const std::vector<Case> cases = {
        { "once in each of three months", { { "2025-10", 1 }, { "2025-11", 1 }, { "2025-12", 1 } }, true, 3, 3 },
        { "once in each of the six window months",
            { { "2025-10", 1 }, { "2025-11", 1 }, { "2025-12", 1 }, { "2026-01", 1 }, { "2026-02", 1 },
                { "2026-03", 1 } },
            true, 6, 6 },
        { "months with gaps between them", { { "2025-10", 1 }, { "2026-01", 1 }, { "2026-03", 1 } }, true, 3, 3 },
        { "two months only", { { "2025-10", 1 }, { "2025-11", 1 } }, false },
        { "one month only", { { "2026-02", 1 } }, false },
        { "the third month lies before the window", { { "2025-09", 1 }, { "2025-10", 1 }, { "2025-11", 1 } }, false },
        { "hit counts 2, 2, 2", { { "2025-10", 2 }, { "2025-11", 2 }, { "2025-12", 2 } }, false },
        { "hit counts 1, 1, 2", { { "2025-10", 1 }, { "2025-11", 1 }, { "2025-12", 2 } }, true, 3, 4 },
        { "hit counts 2, 1, 1 (order does not matter)", { { "2025-10", 2 }, { "2025-11", 1 }, { "2025-12", 1 } }, true,
            3, 4 },
        { "hit counts 3, 1, 1", { { "2025-10", 3 }, { "2025-11", 1 }, { "2025-12", 1 } }, true, 3, 5 },
        { "hit counts 1, 2, 2", { { "2025-10", 1 }, { "2025-11", 2 }, { "2025-12", 2 } }, false },
        { "four months with hit counts 1, 1, 2, 2: the upper middle count decides",
            { { "2025-10", 1 }, { "2025-11", 2 }, { "2025-12", 1 }, { "2026-01", 2 } }, false },
        { "four months with hit counts 1, 1, 1, 2",
            { { "2025-10", 1 }, { "2025-11", 1 }, { "2025-12", 2 }, { "2026-01", 1 } }, true, 4, 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        History h;
        // Rows of a month fall on the 3rd, 13th and 23rd. For March 2026 that leaves room for two,
        // since the 23rd comes after the clock's 14 March. The amounts are all 1000, so the spread
        // is zero and cannot be what drops a group.
        for (auto [month, rows] : c.months) {
            for (int i = 0; i < rows; ++i)
                h.add({ .date = std::string(month) + (i == 0 ? "-03" : i == 1 ? "-13" : "-23") });
        }
        auto list = h.suggest();
        if (!c.suggested) {
            EXPECT_EQ(list, nlohmann::json::array());
            continue;
        }
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["months_seen"], c.months_seen);
        EXPECT_EQ(list[0]["occurrences"], c.occurrences);
    }
}

// The spread is the population standard deviation divided by the mean. For 700, 1300, 700, 1300
// each amount is 300 from the mean 1000, giving 0.3, which is not yet high; 500 and 1500 give 0.5,
// which is high but kept. The amounts 1000, 1000, 1000, 5000 have mean 2000 and deviation about
// 1732, so 0.87, and the group is dropped. Three amounts stay even at 0.81, marked as high.
TEST(SuggestRecurringAmounts, TypicalAmountIsTheIntegerMedianAndUnevenGroupsOfMoreThanThreeAreDropped)
{
    FixedClock clock(2026, 3, 14);
    struct Expected {
        std::int64_t typical;
        std::int64_t min;
        std::int64_t max;
        double cv;
        bool high_variance = false;
    };
    struct Case {
        const char* name;
        std::vector<std::int64_t> amounts;
        std::optional<Expected> expected;
    };
    // The signed 64-bit maximum is about 9.22 * E18, so 8 * E18 and 9 * E18 fit alone but their
    // sum does not. The median must be reached without such a sum and still come out as exactly
    // 8.5 * E18.
    const std::int64_t E18 = 1'000'000'000'000'000'000;
    const std::vector<Case> cases = {
        { "odd count: the middle one", { 1250, 1260, 1250 }, Expected { 1250, 1250, 1260, 0.0037612062829071673 } },
        { "odd count, unsorted", { 4, 1, 2 }, Expected { 2, 1, 4, 0.5345224838248487, true } },
        { "even count: the two middle ones' mean", { 1003, 1000, 1002, 1001 },
            Expected { 1001, 1000, 1003, 0.0011163594495755317 } },
        { "even count: the half cent is truncated", { 1000, 1001, 1000, 1001 },
            Expected { 1000, 1000, 1001, 0.0004997501249375312 } },
        { "equal amounts have no spread", { 1000, 1000, 1000, 1000, 1000 }, Expected { 1000, 1000, 1000, 0.0 } },
        { "spread of exactly 0.3 is not high", { 700, 1300, 700, 1300 }, Expected { 1000, 700, 1300, 0.3 } },
        { "spread of exactly 0.5 is kept, and high", { 500, 1500, 500, 1500 },
            Expected { 1000, 500, 1500, 0.5, true } },
        { "three amounts are never dropped for their spread", { 1000, 5000, 1000 },
            Expected { 1000, 1000, 5000, 0.8081220356417685, true } },
        { "four uneven amounts are dropped", { 1000, 1000, 1000, 5000 }, std::nullopt },
        { "amounts near the top of the range do not overflow", { 8 * E18, 9 * E18, 8 * E18, 9 * E18 },
            Expected { 8'500'000'000'000'000'000, 8 * E18, 9 * E18, 0.058823529411764705 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        History h;
        h.add_monthly(c.amounts);
        auto list = h.suggest();
        if (!c.expected) {
            EXPECT_EQ(list, nlohmann::json::array());
            continue;
        }
        ASSERT_EQ(list.size(), 1u);
        const auto& s = list[0];
        EXPECT_EQ(s["typical_amount"], c.expected->typical);
        EXPECT_EQ(s["min_amount"], c.expected->min);
        EXPECT_EQ(s["max_amount"], c.expected->max);
        EXPECT_EQ(s["occurrences"], static_cast<std::int64_t>(c.amounts.size()));
        EXPECT_NEAR(s["amount_cv"].get<double>(), c.expected->cv, 1e-12);
        EXPECT_EQ(s["is_high_variance"], c.expected->high_variance);
    }
}

// The mark is decided per name key and direction. A recurring item carries its own flow type, a
// commitment's name counts as an outflow, and a commitment's linked payment counts under that
// payment's counterparty and flow type. Rows that are inactive, deleted or owned by another
// profile cover nothing.
TEST(SuggestRecurringTracking, MarksCounterpartiesThatALiveActiveItemOrCommitmentCovers)
{
    FixedClock clock(2026, 3, 14);
    const std::string recurring = "INSERT INTO recurring_items (person_id, name, flow_type, category_id, amount, "
                                  "start_date, account_id, is_active, deleted_at) VALUES ";
    const std::string commitment = "INSERT INTO periodic_commitments (id, person_id, name, category_id, amount, "
                                   "period, start_date, is_active, deleted_at) VALUES ";
    struct Case {
        const char* name;
        std::string setup;
        bool outflow_tracked;
        bool inflow_tracked = false;
    };
    // A paid transaction long before the window, linked to commitment 1 as its payment.
    const std::string linked_payment
        = "INSERT INTO transactions (id, person_id, account_id, date, effective_date, flow_type, category_id, amount, "
          "counterparty) VALUES (900, 1, 1, '2024-01-05', '2024-01-01', '{}', 2, 1000, ' ENERGIE  noord');"
          "INSERT INTO commitment_payments (commitment_id, transaction_id) VALUES (1, 900);";
    // Works on a copy and replaces the first `{}`, two characters long, by the flow type, so the
    // template keeps its placeholder for the next case. The result goes after the commitment it
    // refers to, whose id must be 1.
    auto payment = [&](const char* flow_type) {
        std::string text = linked_payment;
        text.replace(text.find("{}"), 2, flow_type);
        return text;
    };
    const std::vector<Case> cases = {
        { "nothing tracked", "", false },
        { "an active recurring outflow with the same key",
            recurring + "(1, '  energie   NOORD ', 'outflow', 3, 1000, '2025-01-01', 1, 1, NULL)", true },
        { "a paused recurring item", recurring + "(1, 'Energie Noord', 'outflow', 3, 1000, '2025-01-01', 1, 0, NULL)",
            false },
        { "a deleted recurring item",
            recurring + "(1, 'Energie Noord', 'outflow', 3, 1000, '2025-01-01', 1, 1, '2026-01-01 10:00:00')", false },
        { "a recurring inflow covers only the inflow",
            recurring + "(1, 'Energie Noord', 'inflow', 1, 1000, '2025-01-01', 1, 1, NULL)", false, true },
        { "another profile's recurring item",
            recurring + "(2, 'Energie Noord', 'outflow', 7, 1000, '2025-01-01', 2, 1, NULL)", false },
        { "an active commitment counts as an outflow",
            commitment + "(1, 1, 'energie noord', 3, 1000, 'monthly', '2025-01-01', 1, NULL)", true },
        { "an inactive commitment", commitment + "(1, 1, 'Energie Noord', 3, 1000, 'monthly', '2025-01-01', 0, NULL)",
            false },
        { "a deleted commitment",
            commitment + "(1, 1, 'Energie Noord', 3, 1000, 'monthly', '2025-01-01', 1, '2026-01-01 10:00:00')", false },
        { "another profile's commitment",
            commitment + "(1, 2, 'Energie Noord', 7, 1000, 'monthly', '2025-01-01', 1, NULL)", false },
        { "a payment of an active commitment under another name",
            commitment + "(1, 1, 'Stroom', 3, 1000, 'monthly', '2025-01-01', 1, NULL);" + payment("outflow"), true },
        { "an inflow payment covers only the inflow",
            commitment + "(1, 1, 'Stroom', 3, 1000, 'monthly', '2025-01-01', 1, NULL);" + payment("inflow"), false,
            true },
        { "a payment of an inactive commitment",
            commitment + "(1, 1, 'Stroom', 3, 1000, 'monthly', '2025-01-01', 0, NULL);" + payment("outflow"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        History h;
        h.sql(c.setup);
        // The same counterparty in both directions. Both groups have three months and no spread,
        // so the larger amount, 1000 against 500, puts the outflow first and the two entries can
        // be checked by position.
        h.add_monthly({ 1000, 1000, 1000 });
        h.add_monthly({ 500, 500, 500 }, { .flow_type = "inflow", .category_id = 1 });
        // Tracked groups are still answered, only marked.
        auto list = h.suggest();
        ASSERT_EQ(counterparties(list), (std::vector<std::string> { "Energie Noord/outflow", "Energie Noord/inflow" }));
        EXPECT_EQ(list[0]["already_tracked"], c.outflow_tracked);
        EXPECT_EQ(list[1]["already_tracked"], c.inflow_tracked);
    }
}

// Taken together the "Energie Noord" rows cover five months; split by profile they are two and
// three, so only profile 2 reaches the minimum of three.
TEST_F(SuggestRecurring, OnlyTheProfilesOwnRowsAndCategoryNamesCount)
{
    // Profile 1 pays in two months, profile 2 in three others: neither adds to the other's months.
    h.add({ .date = "2025-10-05" });
    h.add({ .date = "2025-11-05" });
    for (const char* date : { "2025-12-05", "2026-01-05", "2026-02-05" })
        h.add({ .date = date, .amount = 4000, .category_id = 7, .person_id = 2 });
    // A row of profile 1 in a category of profile 2 shows the category id without a name.
    h.add_monthly({ 2000, 2000, 2000 }, { .counterparty = "Buurman", .category_id = 7 });

    auto mine = h.suggest(1);
    ASSERT_EQ(counterparties(mine), std::vector<std::string> { "Buurman/outflow" });
    EXPECT_EQ(mine[0]["suggested_category_id"], 7);
    EXPECT_EQ(mine[0]["suggested_category_name"], nullptr);

    auto theirs = h.suggest(2);
    ASSERT_EQ(counterparties(theirs), std::vector<std::string> { "Energie Noord/outflow" });
    EXPECT_EQ(theirs[0]["occurrences"], 3);
    EXPECT_EQ(theirs[0]["suggested_category_name"], "Energie");
}

TEST_F(SuggestRecurring, RefundsTransfersAndRowsWithoutCounterpartyNeverCount)
{
    // Counted, these rows would give "Energie Noord" two rows a month and drop it.
    h.add_monthly({ 1000, 1000, 1000 });
    h.add_monthly({ 300, 300, 300 }, { .is_refund = true });
    // Only inflows and outflows form groups. Counted, each of these flow types would show up as a
    // group of its own, and the comparison with a single entry would fail.
    for (const char* flow_type : { "internal_transfer", "savings_transfer", "debt_payment" })
        h.add_monthly({ 1000, 1000, 1000 }, { .flow_type = flow_type, .category_id = 6 });
    // Without a usable counterparty there is nothing to group by; the last is blank only to Unicode.
    for (std::optional<std::string> blank : { std::optional<std::string>(), std::optional<std::string>(""),
             std::optional<std::string>("   "), std::optional<std::string>("\u00A0\u2003") })
        h.add_monthly({ 1000, 1000, 1000 }, { .counterparty = blank });

    auto list = h.suggest();
    ASSERT_EQ(counterparties(list), std::vector<std::string> { "Energie Noord/outflow" });
    EXPECT_EQ(list[0]["occurrences"], 3);
    EXPECT_EQ(list[0]["min_amount"], 1000);
}

// The matching key ignores case, outer blanks, the kind and number of inner blanks and the way an
// accent is encoded. Each outflow spelling appears in one month only, so one that failed to join
// its group would leave it with two months and the group would vanish from the list.
TEST_F(SuggestRecurring, GroupsByMatchingKeyAndFlowTypeShownAsTheFirstRowTrimmed)
{
    h.add({ .date = "2025-10-05", .counterparty = "  ACME BV \t" });
    h.add({ .date = "2025-11-05", .counterparty = "acme   bv" });
    h.add({ .date = "2025-12-05", .counterparty = "Acme\u00A0BV" });
    // Canonically equal spellings of one name: precomposed and decomposed.
    h.add({ .date = "2025-10-07", .counterparty = "Caf\u00E9 Noord" });
    h.add({ .date = "2025-11-07", .counterparty = "Cafe\u0301 noord" });
    h.add({ .date = "2025-12-07", .counterparty = "CAF\u00C9 NOORD" });
    // The same counterparty in the other direction is a group of its own.
    h.add_monthly({ 800, 800, 800 }, { .counterparty = "acme bv", .flow_type = "inflow", .category_id = 1 });

    auto list = h.suggest();
    std::vector<std::string> names = counterparties(list);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string> { "ACME BV/outflow", "Caf\u00E9 Noord/outflow", "acme bv/inflow" }));
}

// The window starts on the first day of the month five before the current one. For 2024-02-29 that
// is 2023-09-01, across a year boundary and from a leap day.
TEST(SuggestRecurringWindow, SpansTheCurrentMonthAndTheFiveBeforeTodayIncluded)
{
    // `inside` must start with its earliest date, because `first_seen` is compared with the front,
    // and must cover three different months to give a suggestion at all.
    struct Case {
        int year;
        unsigned month;
        unsigned day;
        std::vector<const char*> inside;
        std::vector<const char*> outside;
    };
    const std::vector<Case> cases = {
        { 2026, 3, 14, { "2025-10-01", "2025-12-15", "2026-03-14" }, { "2025-09-30", "2026-03-15" } },
        { 2026, 12, 31, { "2026-07-01", "2026-09-10", "2026-12-31" }, { "2026-06-30", "2027-01-01" } },
        { 2024, 2, 29, { "2023-09-01", "2023-12-24", "2024-02-29" }, { "2023-08-31", "2024-03-01" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
        FixedClock clock(c.year, c.month, c.day);
        History h;
        for (const char* date : c.inside)
            h.add({ .date = date });
        // A single 9999 let in beside three amounts of 1000 would bring the spread to about 1.2
        // and drop the group, so the size check below would already notice it.
        for (const char* date : c.outside)
            h.add({ .date = date, .amount = 9999 });
        auto list = h.suggest();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["occurrences"], 3);
        EXPECT_EQ(list[0]["max_amount"], 1000);
        EXPECT_EQ(list[0]["first_seen"], c.inside.front());
    }
}

TEST_F(SuggestRecurring, ReadsTheEffectiveDateAtTheStartAndTheBookingDateAtTheEnd)
{
    // Income booked the day before the window that counts for its first month takes part; a row booked on
    // the window's first day but budgeted in the month before does not.
    auto salary = [&](const char* date, std::int64_t amount, const char* effective_date) {
        h.add({ .date = date,
            .amount = amount,
            .counterparty = "Werkgever BV",
            .flow_type = "inflow",
            .category_id = 1,
            .effective_date = effective_date });
    };
    salary("2025-09-30", 250000, "2025-10-01");
    salary("2025-10-01", 9999, "2025-09-01");
    salary("2025-11-28", 250000, "2025-12-01");
    salary("2026-02-27", 250000, "2026-03-01");
    // Booked tomorrow, budgeted in the window's last month: not yet.
    salary("2026-03-15", 9999, "2026-03-01");

    auto list = h.suggest();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["occurrences"], 3);
    EXPECT_EQ(list[0]["max_amount"], 250000);
    // The booking date of the earliest counted row, and so a day before the window opens, while
    // `last_seen` is an effective date, later than that row's booking on 2026-02-27.
    EXPECT_EQ(list[0]["first_seen"], "2025-09-30");
    EXPECT_EQ(list[0]["last_seen"], "2026-03-01");
}

// In the tie 5, 3, 5, 3 category 5 comes first in time and 3 is still suggested, so the order of
// use does not decide.
TEST(SuggestRecurringCategory, SuggestsTheMostUsedCategoryAndTheSmallestIdOnATie)
{
    FixedClock clock(2026, 3, 14);
    struct Case {
        const char* name;
        std::vector<std::int64_t> categories;
        std::int64_t id;
        const char* category_name;
    };
    const std::vector<Case> cases = {
        { "one category", { 3, 3, 3 }, 3, "Huur" },
        { "the majority", { 2, 4, 4, 4 }, 4, "Abonnementen" },
        { "a tie of two rows each", { 5, 3, 5, 3 }, 3, "Huur" },
        { "an archived category keeps its name", { 5, 5, 5 }, 5, "Vervoer" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        History h;
        h.sql("UPDATE categories SET is_active = 0, deleted_at = '2026-01-01 10:00:00' WHERE id = 5");
        for (std::size_t i = 0; i < c.categories.size(); ++i)
            h.add({ .date = History::month_day(i, 5), .category_id = c.categories[i] });
        auto list = h.suggest();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]["suggested_category_id"], c.id);
        EXPECT_EQ(list[0]["suggested_category_name"], c.category_name);
    }
}

// Four months with a spread of 0.1 come before three steady ones, so months weigh first; the
// uneven group has the typical amount 1250, above the steady 1000, and still ends last, so
// steadiness weighs before the amount.
TEST_F(SuggestRecurring, SortsByMonthsSeenThenSteadinessThenTheLargerAmount)
{
    h.add_monthly({ 1250, 1250, 1260 }, { .counterparty = "Three months, a little uneven" });
    h.add_monthly({ 1000, 1000, 1000 }, { .counterparty = "Three months, steady, smaller" });
    h.add_monthly({ 900, 1100, 900, 1100 }, { .counterparty = "Four months" });
    h.add_monthly({ 2000, 2000, 2000 }, { .counterparty = "Three months, steady, larger" });
    h.add_monthly({ 10, 10, 10, 10, 10 }, { .counterparty = "Five months" });

    EXPECT_EQ(counterparties(h.suggest()),
        (std::vector<std::string> { "Five months/outflow", "Four months/outflow",
            "Three months, steady, larger/outflow", "Three months, steady, smaller/outflow",
            "Three months, a little uneven/outflow" }));
}

// The "Goed" rows alone would give a suggestion, yet the answer is the error without a partial
// list. The bad row is dated inside the window so that it is among the rows read.
TEST_F(SuggestRecurring, AnUnreadableRowFailsTheWholeList)
{
    h.add_monthly({ 1000, 1000, 1000 }, { .counterparty = "Goed" });
    // The column's affinity keeps a word as text, and text passes the amount check.
    h.sql("INSERT INTO transactions (person_id, account_id, date, effective_date, flow_type, category_id, amount, "
          "counterparty) VALUES (1, 1, '2026-01-05', '2026-01-01', 'outflow', 2, 'veel', 'Fout')");

    EXPECT_EQ(h.call(),
        R"({"ok":false,"error":{"code":null,"kind":"database","message":"Invalid column type Text at index 3 (amount), expected Integer"}})");
}

// Calls the command directly, since call() fills in `personId`. The error is then a plain text
// about the arguments, not an object with a kind as for database errors.
TEST_F(SuggestRecurring, AMissingProfileIdStopsTheCommand)
{
    EXPECT_EQ(h.f.call("suggest_recurring"),
        R"({"ok":false,"error":"invalid args `personId` for command `suggest_recurring`: command suggest_recurring missing required key personId"})");
}

}
