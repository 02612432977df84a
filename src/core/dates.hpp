#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Calendar dates and fixed-width numbers as the backend reads and writes them. Every date a command or a stored
// row gives as a calendar date is read here, so that one rule decides what counts as a date; the bank import
// reads its statement dates and digit runs with the same functions.
namespace dates {

using Date = std::chrono::year_month_day;

// Exactly "YYYY-MM-DD": four ASCII digits for the year, two for the month and two for the day, separated by
// dashes, nothing before or after, and the day must exist in that month. Signs, blanks, short fields and years of
// more or fewer than four digits are refused.
std::optional<Date> parse_iso_date(std::string_view text);

// Like `parse_iso_date`, but the month and the day may be written with one digit ("2025-3-1"), as a date typed
// into the duplicate check may be. The year still has exactly four digits.
std::optional<Date> parse_date_with_short_fields(std::string_view text);

// The loosest reading of "%Y-%m-%d": the year as one to four digits, or signed with more; the month and the day
// as one or two digits; nothing before or after; the date must exist in the calendar. Nothing the backend acts on
// is read this way any more; the recurring schedule keeps it as the reading of its stored pattern.
std::optional<Date> parse_calendar_date(std::string_view text);

// "YYYY-MM-DD". Years 0 to 9999 have exactly four digits; years outside that range carry a sign ("+10000",
// "-0001") so that the text still sorts and reads unambiguously.
std::string naive_date_to_string(Date date);

// The date moved by whole days, written as `naive_date_to_string` writes it.
std::string shift_days(Date date, std::int64_t days);

// "2025-": the year with at least four digits, then the hyphen that every booking date of that year begins with.
std::string year_prefix(std::int32_t year);

// "2025-03": the year with at least four digits and the month with two; months select by this prefix.
std::string month_prefix(std::int32_t year, std::int32_t month);

// Exactly `width` ASCII digits (at most 18), nothing else: "0042" with width 4 gives 42.
std::optional<std::int64_t> read_fixed_digits(std::string_view text, std::size_t width);

// A decimal number: ASCII digits after an optional "+" (and "-" where `allow_minus`), within [min, max]. Any
// other character, an empty run of digits and a value out of range give nothing; no digit count overflows.
std::optional<std::int64_t> parse_decimal(std::string_view text, bool allow_minus, std::int64_t min, std::int64_t max);

}
