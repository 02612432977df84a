/*
 * Checks the transaction rules against tables of inputs and exact answers. The first tests call
 * rules that take plain values: input checks, date format, month arithmetic and the start-year
 * rule. The EffectiveDate fixture adds a test database, because the date an inflow counts for
 * depends on the settings late_income_shift and late_income_day. Refused input must fail with kind
 * "validation", an unreadable stored date or a failed settings read with kind "database".
 */
#include "services/transaction_rules.hpp"

#include <gtest/gtest.h>

#include "core/format.hpp"
#include "repositories/settings_repo.hpp"
#include "support/test_db.hpp"

namespace {

using transaction_rules::compute_effective_date;
using transaction_rules::first_of_month;
using transaction_rules::first_of_next_month;
using transaction_rules::moves_before_start_year;
using transaction_rules::validate_date;
using transaction_rules::validate_transaction_input;
using transaction_rules::year_month_of;

std::string message_of(const Result<void>& result)
{
    return result ? "passes" : std::string(result.error().message());
}

// Some rows break two rules, and the message shows which is checked first: the flow type before
// the amount, the same account before the refund flag. A refund sent from account 7 to account 7
// as internal_transfer must report the account.
TEST(TransactionInputRules, FirstFailingRuleDecides)
{
    struct Case {
        const char* flow_type;
        std::int64_t amount;
        std::optional<std::int64_t> destination;
        bool is_refund;
        const char* expected;
    };
    const Case cases[] = {
        { "Inflow", 100, std::nullopt, false, "Invalid flow type: Inflow" },
        { "inflow ", 100, std::nullopt, false, "Invalid flow type: inflow " },
        { "", 100, std::nullopt, false, "Invalid flow type: " },
        // The flow type is checked before the amount.
        { "transfer", 0, std::nullopt, false, "Invalid flow type: transfer" },
        { "outflow", 0, std::nullopt, false, "Amount must be positive (cents)" },
        { "outflow", -5, std::nullopt, true, "Amount must be positive (cents)" },
        { "internal_transfer", 100, std::nullopt, false, "Internal transfers require a destination account" },
        { "internal_transfer", 100, 7, false, "Source and destination account cannot be the same" },
        { "outflow", 100, 7, false, "Source and destination account cannot be the same" },
        { "internal_transfer", 100, 7, true, "Source and destination account cannot be the same" },
        { "inflow", 100, std::nullopt, true, "Refund flag can only be set on outflow transactions" },
        { "internal_transfer", 100, 8, true, "Refund flag can only be set on outflow transactions" },
        { "outflow", 100, std::nullopt, true, "passes" },
        { "outflow", 100, 8, false, "passes" },
        { "internal_transfer", 100, 8, false, "passes" },
        { "inflow", 1, 8, false, "passes" },
        { "debt_payment", 100, std::nullopt, false, "passes" },
        { "savings_transfer", 100, std::nullopt, false, "passes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.flow_type) + " " + std::to_string(c.amount));
        // The source account is 7 in each row, so destination 7 is a transfer to itself and 8 is
        // another account.
        auto result = validate_transaction_input(c.flow_type, c.amount, c.destination, 7, c.is_refund);
        EXPECT_EQ(message_of(result), c.expected);
        if (!result) {
            EXPECT_EQ(result.error().kind_name(), "validation");
        }
    }
}

TEST(TransactionDateRule, AcceptsOnlyCalendarDatesWrittenInFull)
{
    for (const char* date : { "2024-02-29", "2023-12-31", "0000-01-01", "9999-12-31", "2000-02-29" }) {
        SCOPED_TRACE(date);
        EXPECT_TRUE(validate_date(date));
    }
    // Several rows are ten bytes long, such as "2024/02/05" and "2024-+2-05", so a length check or
    // a number parser that takes signs would let them through. The type is std::string because the
    // last row ends in a NUL byte, which a const char* would lose.
    const std::string refused[] = { "2024-02-30", "2023-02-29", "1900-02-29", "2024-2-05", "24-02-05", "2024-02-05 ",
        " 2024-02-05", "2024-02-5", "2024-13-01", "2024-00-10", "2024-01-00", "2024/02/05", "+024-02-05", "2024-+2-05",
        "", "2024-02-05T00", "２０２４-02-05", std::string("2024-02-0\0", 10) };
    for (const std::string& date : refused) {
        SCOPED_TRACE(date);
        auto result = validate_date(date);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind_name(), "validation");
        EXPECT_EQ(result.error().code(), "invalid_date");
        EXPECT_EQ(result.error().message(), "Not a valid calendar date (YYYY-MM-DD): " + date);
    }
}

// Both functions ignore the day. December rolls into January of the next year, year 999 is padded
// to 0999, and year -24 is written as a minus sign before four digits.
TEST(TransactionDateReadings, FirstOfMonthAndOfTheNextMonth)
{
    using namespace std::chrono;
    struct Case {
        dates::Date date;
        const char* first;
        const char* next;
    };
    const Case cases[] = {
        { 2024y / 3 / 26, "2024-03-01", "2024-04-01" },
        { 2024y / 12 / 31, "2024-12-01", "2025-01-01" },
        { 999y / 9 / 1, "0999-09-01", "0999-10-01" },
        { 2024y / 2 / 29, "2024-02-01", "2024-03-01" },
        { year { -24 } / 5 / 1, "-0024-05-01", "-0024-06-01" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(first_of_month(c.date), c.first);
        EXPECT_EQ(first_of_next_month(c.date), c.next);
    }
}

// Reading also takes a signed year: "-024-05-01" is year -24 and "+10000-01-01" is year 10000. A
// signed month, as in "2024--1-01", is refused.
TEST(TransactionDateReadings, YearAndMonthOfAStoredDate)
{
    struct Case {
        const char* date;
        std::int32_t year;
        std::uint32_t month;
    };
    const Case readable[] = {
        { "2024-03-27", 2024, 3 },
        { "2024-12-31", 2024, 12 },
        { "0999-09-01", 999, 9 },
        { "-024-05-01", -24, 5 },
        { "+10000-01-01", 10000, 1 },
    };
    for (const Case& c : readable) {
        SCOPED_TRACE(c.date);
        auto result = year_month_of(c.date);
        // The streamed text is evaluated only when the assertion fails, so error() is not asked of
        // a successful result.
        ASSERT_TRUE(result) << result.error().debug_text();
        EXPECT_EQ(*result, std::make_pair(c.year, c.month));
    }
    // A stored date that does not read is a damaged row, not a month of its own.
    for (const char* date : { "abcd-xx-01", "2024", "", "2024--1-01", "2024-1\xC3\xA9", "+024-+1-01", "2024-13-01",
             "2024-02-30", "2024-03-01 " }) {
        SCOPED_TRACE(date);
        auto result = year_month_of(date);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind_name(), "database");
        EXPECT_EQ(result.error().message(), "Unreadable stored date " + text::debug_quoted(date));
    }
}

// The answer is true when the new year lies before the start year and the stored year does not.
// With start year 2024, going from 2025 to 2023 counts; going from 2023-01-01 to 2023-05-01 does
// not, because that row was already before it. A new date that does not read gives false, not an
// error.
TEST(StartYearRule, OnlyAMoveFromTheStartYearOrLaterToAnEarlierYearIsStopped)
{
    struct Case {
        const char* new_date;
        const char* stored_date;
        std::optional<std::int32_t> start_year;
        bool moves;
    };
    const Case cases[] = {
        { "2023-05-01", "2024-05-01", std::nullopt, false },
        { "2023-05-01", "2024-05-01", 2024, true },
        { "2023-05-01", "2025-05-01", 2024, true },
        { "2023-05-01", "2023-01-01", 2024, false },
        { "2024-01-01", "2023-01-01", 2024, false },
        { "2024-01-01", "2024-06-01", 2024, false },
        { "garbage", "2024-05-01", 2024, false },
        // The stored date is only read when the new one lies before the start year.
        { "2024-01-01", "garbage", 2024, false },
        { "2023-05-01", "garbage", std::nullopt, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.new_date) + " from " + c.stored_date);
        auto moves = moves_before_start_year(c.new_date, c.stored_date, c.start_year);
        ASSERT_TRUE(moves) << moves.error().debug_text();
        EXPECT_EQ(*moves, c.moves);
    }
    auto unreadable = moves_before_start_year("2023-05-01", "garbage", 2024);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().kind_name(), "database");
}

// GoogleTest builds a new fixture object for each test, so a test can delete settings or drop the
// table in its own m_db. The tests count on a database that starts with the shift on and 27 as the
// late day.
class EffectiveDate : public ::testing::Test {
protected:
    // ASSERT_TRUE leaves this helper only; the calling test goes on after a failed write.
    void set(const char* key, const char* value) { ASSERT_TRUE(settings_repo::set(m_db.connection(), key, value)); }
    void remove(const char* key)
    {
        ASSERT_TRUE(db::execute(m_db.connection(), "DELETE FROM settings WHERE key = ?1", std::string_view(key)));
    }
    // ASSERT_TRUE needs a void function, so a failure is recorded by EXPECT_TRUE and returned as
    // "failed", which matches no expected date.
    std::string effective(const char* date, const char* flow_type = "inflow")
    {
        auto result = compute_effective_date(m_db.connection(), date, flow_type);
        EXPECT_TRUE(result) << result.error().debug_text();
        return result.value_or("failed");
    }

    TestDb m_db;
};

TEST_F(EffectiveDate, SeededSettingsMoveLateInflowsAcrossMonthAndYear)
{
    // Before day 27 an inflow counts for the first of its own month, from day 27 on for the first
    // of the next.
    EXPECT_EQ(effective("2024-03-26"), "2024-03-01");
    EXPECT_EQ(effective("2024-03-27"), "2024-04-01");
    EXPECT_EQ(effective("2024-12-31"), "2025-01-01");
    // The month after the last one a booking date may have is written as every date past year 9999 is.
    EXPECT_EQ(effective("9999-12-31"), "+10000-01-01");
    // As an inflow the 31st would shift to 2024-04-01, so these results show that the late day
    // does not apply here.
    for (const char* flow_type : { "outflow", "debt_payment", "savings_transfer", "internal_transfer" }) {
        SCOPED_TRACE(flow_type);
        EXPECT_EQ(effective("2024-03-31", flow_type), "2024-03-01");
    }
}

TEST_F(EffectiveDate, MissingSettingsMeanTheDefaults)
{
    remove("late_income_shift");
    remove("late_income_day");
    EXPECT_EQ(effective("2024-03-26"), "2024-03-01");
    EXPECT_EQ(effective("2024-03-27"), "2024-04-01");
}

TEST_F(EffectiveDate, OnlyExactlyActiveTurnsTheShiftOn)
{
    // The value is neither trimmed nor case-folded. An empty value turns the shift off, while a
    // missing row leaves it on.
    for (const char* value : { "Active", "ACTIVE", " active", "active ", "", "inactive", "1" }) {
        SCOPED_TRACE(value);
        set("late_income_shift", value);
        EXPECT_EQ(effective("2024-03-30"), "2024-03-01");
    }
}

TEST_F(EffectiveDate, LateIncomeDayVariants)
{
    struct Case {
        const char* setting;
        const char* date;
        const char* expected;
    };
    // An inflow shifts when its day is at least the setting, and the dates are chosen so that a
    // wrong reading shows. If " 5" or "-5" were read as 5, the 26th would shift, as it would if
    // 4294967296 wrapped to 0 in 32 bits. 4294967295 still fits and is used as it is; with the
    // fallback 27 the 31st would shift.
    const Case cases[] = {
        { "0", "2024-03-01", "2024-04-01" },
        { "1", "2024-03-01", "2024-04-01" },
        { "32", "2024-03-31", "2024-03-01" },
        { "25", "2024-03-25", "2024-04-01" },
        { "25", "2024-03-24", "2024-03-01" },
        { "+25", "2024-03-25", "2024-04-01" },
        // Anything that is no unsigned decimal number counts as 27.
        { "soon", "2024-03-26", "2024-03-01" },
        { "soon", "2024-03-27", "2024-04-01" },
        { "", "2024-03-26", "2024-03-01" },
        { " 5", "2024-03-26", "2024-03-01" },
        { "5 ", "2024-03-26", "2024-03-01" },
        { "-5", "2024-03-26", "2024-03-01" },
        { "4294967296", "2024-03-26", "2024-03-01" },
        { "4294967295", "2024-03-31", "2024-03-01" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("day '") + c.setting + "' on " + c.date);
        set("late_income_day", c.setting);
        EXPECT_EQ(effective(c.date), c.expected);
    }
}

// The whole date must read, so "2024-03" fails although it names a month. Outflows fail too,
// although they need no setting.
TEST_F(EffectiveDate, ADateThatDoesNotReadIsTheDatabaseError)
{
    for (const char* flow_type : { "inflow", "outflow" }) {
        for (const char* date : { "2024-03", "2024-0", "", "2024-0\xC3\xA9", "2024-02-30", "abcd-xx-01" }) {
            SCOPED_TRACE(std::string(flow_type) + " " + date);
            auto result = compute_effective_date(m_db.connection(), date, flow_type);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind_name(), "database");
        }
    }
}

TEST_F(EffectiveDate, SettingsReadFailureIsTheDatabaseError)
{
    // A missing row means the default, but a read that fails must be reported and not fall back to
    // day 27.
    ASSERT_TRUE(m_db.connection().execute_batch("DROP TABLE settings"));
    auto result = compute_effective_date(m_db.connection(), "2024-03-27", "inflow");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind_name(), "database");
    // Outflows read no setting at all.
    EXPECT_EQ(compute_effective_date(m_db.connection(), "2024-03-27", "outflow").value_or("failed"), "2024-03-01");
}

}
