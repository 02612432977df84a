/*
 * Pins down how strictly dates are read and how they are written back. The ISO parser refuses
 * other spellings of a date, so each accepted text comes back unchanged from naive_date_to_string,
 * while the short-field parser also takes one-digit months and days. The digit and decimal readers
 * are checked at their width and range limits, the prefix and shift helpers on exact text.
 */
#include "core/dates.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(Dates, IsoDatesHaveFourDigitYearsAndTwoDigitMonthsAndDays)
{
    for (const char* text : { "2025-01-31", "2024-02-29", "0001-01-01", "9999-12-31", "2000-02-29" }) {
        SCOPED_TRACE(text);
        auto date = dates::parse_iso_date(text);
        // Ends the test if parsing failed, because the next line dereferences the optional.
        ASSERT_TRUE(date);
        EXPECT_EQ(dates::naive_date_to_string(*date), text);
    }
    // 1900 divides by 100 but not by 400, so it has no 29 February, unlike 2000 above.
    for (const char* text : { "", "2025-02-29", "1900-02-29", "2025-13-01", "2025-00-01", "2025-01-00", "2025-1-05",
             "2025-01-5", "825-03-01", "02025-03-01", "+2025-03-01", "-2025-03-01", "-32767-01-01", "+12025-03-01",
             "2025/01/01", " 2025-01-01", "2025-01-01 ", "2025-01-01T00:00", "２０２５-01-01", "2025-+1-01" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(dates::parse_iso_date(text));
    }
}

TEST(Dates, ShortFieldsAreReadOnlyAfterAFourDigitYear)
{
    EXPECT_EQ(dates::parse_date_with_short_fields("2025-3-1"), dates::parse_iso_date("2025-03-01"));
    for (const char* text : { "825-3-1", "+2025-3-1", "02025-3-1", "2025-003-01", "2025-3-1x" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(dates::parse_date_with_short_fields(text));
    }
}

TEST(Dates, FixedWidthDigitRunsAndBoundedDecimals)
{
    EXPECT_EQ(dates::read_fixed_digits("0042", 4), 42);
    EXPECT_EQ(dates::read_fixed_digits("042", 4), std::nullopt);
    EXPECT_EQ(dates::read_fixed_digits("+042", 4), std::nullopt);
    EXPECT_EQ(dates::read_fixed_digits("4 2", 3), std::nullopt);
    // Nineteen digits are refused although this number would fit in 64 bits.
    EXPECT_EQ(dates::read_fixed_digits("1234567890123456789", 19), std::nullopt);

    constexpr auto low = std::numeric_limits<std::int64_t>::min();
    constexpr auto high = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(dates::parse_decimal("-9223372036854775808", true, low, high), low);
    EXPECT_EQ(dates::parse_decimal("9223372036854775807", true, low, high), high);
    EXPECT_EQ(dates::parse_decimal("9223372036854775808", true, low, high), std::nullopt);
    // The flag governs the minus sign: -1 is within the range but refused, while +7 below passes
    // with the flag off.
    EXPECT_EQ(dates::parse_decimal("-1", false, low, high), std::nullopt);
    EXPECT_EQ(dates::parse_decimal("+7", false, 0, 10), 7);
    EXPECT_EQ(dates::parse_decimal("11", false, 0, 10), std::nullopt);
    EXPECT_EQ(dates::parse_decimal("+", true, low, high), std::nullopt);
}

TEST(Dates, PrefixesAndShifts)
{
    EXPECT_EQ(dates::year_prefix(2025), "2025-");
    // Padded to four digits, so the prefix matches the start of a written date.
    EXPECT_EQ(dates::year_prefix(825), "0825-");
    EXPECT_EQ(dates::month_prefix(2025, 3), "2025-03");
    // 31 days reach 2025-01-31, 28 more reach 2025-02-28, and the 60th is 1 March.
    EXPECT_EQ(dates::shift_days(*dates::parse_iso_date("2024-12-31"), 60), "2025-03-01");
    EXPECT_EQ(dates::shift_days(*dates::parse_iso_date("2025-03-01"), -1), "2025-02-28");
}

}
