#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The calendar arithmetic of recurring items: reading their stored dates, the day an occurrence falls on in a
// given month, which months a billing cycle covers, and the walk over an item's occurrences. Nothing here reads
// the database.
namespace recurring_schedule {

using Date = std::chrono::year_month_day;

// A calendar date written "%Y-%m-%d": the year as one to four digits (or signed, with more), the month and the
// day as one or two digits, nothing before or after, and the day must exist in that month.
std::optional<Date> parse_calendar_date(std::string_view text);

// "YYYY-MM-DD" and the period "YYYY-MM" of a date.
std::string date_text(Date date);
std::string period_text(Date date);

// The day of the month the billing day falls on: the billing day itself, or the month's last day when the month
// is shorter (billing day 31 falls on 30 April, and on 28 or 29 February).
Date occurrence_date(std::int32_t year, std::uint32_t month, std::int64_t billing_day);

// Whether a billing cycle has an occurrence in the given month of the year. Quarterly and yearly cycles are
// anchored on the month of the start date, even when the start month's own occurrence lies before the start
// date and is skipped. An unknown cycle has no occurrence in any month.
bool cycle_matches(std::string_view billing_cycle, std::uint32_t month, std::uint32_t start_month);

// What decides where an item's occurrences fall.
struct Schedule {
    Date start;
    std::optional<Date> end;
    std::string_view billing_cycle;
    std::int64_t billing_day;
};

// The item's occurrences, oldest first: one per month the cycle covers, walking from the start date's month on,
// leaving out the occurrences that lie before the start date or after the end date. With `until`, the walk stops
// at that date; with a month limit, after that many months (the start month counting as the first).
class OccurrenceWalk {
public:
    OccurrenceWalk(const Schedule& schedule, std::optional<Date> until, std::optional<std::int64_t> month_limit);

    // The next occurrence, or none once the walk has ended.
    std::optional<Date> next();

private:
    Schedule m_schedule;
    std::optional<Date> m_until;
    // Months counted from year 0, so that stepping across year ends is plain addition.
    std::int64_t m_month;
    std::int64_t m_last_month;
};

}
