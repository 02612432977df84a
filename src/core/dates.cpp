/*
 * Reads dates and decimal numbers from text and writes dates and date prefixes back. The strict
 * reader checks fixed positions, while the two looser ones consume the text from the front, piece
 * by piece, and share the reading of month and day. All three end in checked_date, which refuses
 * days the calendar lacks. Unreadable input gives an empty optional, never a partial value.
 */
#include "core/dates.hpp"

#include <cstdio>
#include <limits>

namespace dates {

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads between `min_digits` and `max_digits` ASCII digits at the front of the text.
std::optional<std::int64_t> take_number(std::string_view& text, std::size_t min_digits, std::size_t max_digits)
{
    std::size_t length = 0;
    // Stops at the maximum even if more digits follow; the leftover digit then fails the caller's
    // next check. In "2025-123-1" the month takes 12 and the dash test meets 3.
    while (length < text.size() && length < max_digits && is_digit(text[length]))
        ++length;
    // The caller's view is left untouched on failure and shortened only after a successful read.
    if (length < min_digits)
        return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < length; ++i)
        value = value * 10 + (text[i] - '0');
    text.remove_prefix(length);
    return value;
}

bool take_dash(std::string_view& text)
{
    if (text.empty() || text.front() != '-')
        return false;
    text.remove_prefix(1);
    return true;
}

// The year must already lie in the range of std::chrono::year, or the conversion would not keep
// it. Months and days come from two digits at most, so they are kept exactly for ok() to judge:
// 2024-02-29 passes, 2025-02-29 does not.
std::optional<Date> checked_date(std::int64_t year, std::int64_t month, std::int64_t day)
{
    Date date { std::chrono::year(static_cast<int>(year)), std::chrono::month(static_cast<unsigned>(month)),
        std::chrono::day(static_cast<unsigned>(day)) };
    if (!date.ok())
        return std::nullopt;
    return date;
}

// The rest of a date after its year and dash: a month of one or two digits, a dash, a day of one or two digits and
// nothing more.
std::optional<Date> take_month_and_day(std::int64_t year, std::string_view text)
{
    auto month = take_number(text, 1, 2);
    if (!month || !take_dash(text))
        return std::nullopt;
    auto day = take_number(text, 1, 2);
    if (!day || !text.empty())
        return std::nullopt;
    return checked_date(year, *month, *day);
}

}

std::optional<Date> parse_iso_date(std::string_view text)
{
    // The length is tested first, which keeps the two index reads and the substr calls below
    // within the text.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    auto year = read_fixed_digits(text.substr(0, 4), 4);
    auto month = read_fixed_digits(text.substr(5, 2), 2);
    auto day = read_fixed_digits(text.substr(8, 2), 2);
    if (!year || !month || !day)
        return std::nullopt;
    return checked_date(*year, *month, *day);
}

std::optional<Date> parse_date_with_short_fields(std::string_view text)
{
    auto year = take_number(text, 4, 4);
    if (!year || !take_dash(text))
        return std::nullopt;
    return take_month_and_day(*year, text);
}

std::optional<Date> parse_calendar_date(std::string_view text)
{
    std::optional<std::int64_t> year_value;
    // Only a sign opens the way to more than four digits: "+12025-3-1" gives year 12025, while
    // "12025-3-1" takes 1202 and then fails at the 5.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        bool negative = text.front() == '-';
        text.remove_prefix(1);
        year_value = take_number(text, 1, 9);
        if (year_value && negative)
            year_value = -*year_value;
    } else {
        year_value = take_number(text, 1, 4);
    }
    // Nine digits fit an int but not a std::chrono::year, so "+40000-1-1" has to be refused before
    // checked_date converts it.
    if (!year_value || *year_value < static_cast<int>(std::chrono::year::min())
        || *year_value > static_cast<int>(std::chrono::year::max()) || !take_dash(text))
        return std::nullopt;
    return take_month_and_day(*year_value, text);
}

std::string naive_date_to_string(Date date)
{
    int year = static_cast<int>(date.year());
    unsigned month = static_cast<unsigned>(date.month());
    unsigned day = static_cast<unsigned>(date.day());
    char buffer[32];
    // The width of five counts the sign, so year -1 is padded to -0001.
    int length = (year >= 0 && year <= 9999)
        ? std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", year, month, day)
        : std::snprintf(buffer, sizeof buffer, "%+05d-%02u-%02u", year, month, day);
    return std::string(buffer, static_cast<std::size_t>(length));
}

// Goes through a count of days, so month ends and leap days carry over: 2024-02-28 moved by 2
// gives 2024-03-01.
std::string shift_days(Date date, std::int64_t days)
{
    return naive_date_to_string(Date { std::chrono::sys_days { date } + std::chrono::days { days } });
}

std::string year_prefix(std::int32_t year)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-", static_cast<int>(year));
    return text;
}

std::string month_prefix(std::int32_t year, std::int32_t month)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d", static_cast<int>(year), static_cast<int>(month));
    return text;
}

std::optional<std::int64_t> read_fixed_digits(std::string_view text, std::size_t width)
{
    // Eighteen digits always fit in 64 bits, so the loop needs no overflow test. Width 0 is
    // refused, or an empty text would read as 0.
    if (width == 0 || width > 18 || text.size() != width)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (!is_digit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<std::int64_t> parse_decimal(std::string_view text, bool allow_minus, std::int64_t min, std::int64_t max)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Also catches a lone sign. Only one sign is removed, so "+-5" fails at the digit test.
    if (text.empty())
        return std::nullopt;
    // Accumulated as a negative number so that the least value of the range needs no special case.
    std::int64_t value = 0;
    for (char c : text) {
        if (!is_digit(c))
            return std::nullopt;
        // Tests the step before taking it; the division rounds towards zero, which makes the limit
        // exact. With value -922337203685477580, a digit 8 reaches the least 64-bit number and is
        // accepted, while 9 moves the limit to -922337203685477579 and is refused.
        if (value < (std::numeric_limits<std::int64_t>::min() + (c - '0')) / 10)
            return std::nullopt;
        value = value * 10 - (c - '0');
    }
    if (!negative) {
        // The least 64-bit number has no positive counterpart, so negating it would overflow;
        // 9223372036854775808 without a minus ends here.
        if (value == std::numeric_limits<std::int64_t>::min())
            return std::nullopt;
        value = -value;
    }
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

}
