/*
 * Turns a billing rule into concrete dates. A walk numbers months consecutively, fixes its first
 * and last month on construction, and each call to next() steps forward until a month yields a
 * date that passes both the date limits and the billing cycle. The position lives in the walk
 * object, so a second pass needs a new walk.
 */
#include "services/recurring_schedule.hpp"

#include <algorithm>

#include "core/text_helpers.hpp"

namespace recurring_schedule {

namespace {

using namespace std::chrono;

std::int64_t month_number(Date date)
{
    return std::int64_t { static_cast<int>(date.year()) } * 12 + static_cast<unsigned>(date.month()) - 1;
}

// The year and the month (1 to 12) of a month number; years before 0 count downwards.
std::pair<std::int64_t, std::uint32_t> split_month_number(std::int64_t number)
{
    // Rounds towards minus infinity, which plain division would not: number -1 gives -(12 / 12) =
    // year -1, and then month -1 + 12 + 1 = 12, the December of that year.
    auto year = number >= 0 ? number / 12 : -((-number + 11) / 12);
    return { year, static_cast<std::uint32_t>(number - year * 12 + 1) };
}

// The last month number whose year the calendar can still represent.
constexpr std::int64_t LAST_REPRESENTABLE_MONTH = std::int64_t { static_cast<int>(year::max()) } * 12 + 11;

}

std::optional<Date> parse_calendar_date(std::string_view text)
{
    return dates::parse_calendar_date(text);
}

std::string date_text(Date date)
{
    return dates::naive_date_to_string(date);
}

std::string period_text(Date date)
{
    auto text = dates::naive_date_to_string(date);
    text.resize(text.size() - 3);
    return text;
}

Date occurrence_date(std::int32_t year_value, std::uint32_t month_value, std::int64_t billing_day)
{
    year_month_day_last last { year(year_value), month_day_last(month(month_value)) };
    auto last_day = static_cast<std::int64_t>(static_cast<unsigned>(last.day()));
    auto day_value = std::clamp<std::int64_t>(billing_day, 1, last_day);
    return Date { year(year_value), month(month_value), day(static_cast<unsigned>(day_value)) };
}

bool cycle_matches(std::string_view billing_cycle, std::uint32_t month_value, std::uint32_t start_month)
{
    if (billing_cycle == "monthly")
        return true;
    if (billing_cycle == "quarterly") {
        auto difference = static_cast<int>(month_value) - static_cast<int>(start_month);
        // The difference is negative when the month comes before the start month in the year:
        // start month 11 and month 2 give -9, a multiple of 3, so February is covered.
        return ((difference % 3) + 3) % 3 == 0;
    }
    if (billing_cycle == "yearly")
        return month_value == start_month;
    return false;
}

OccurrenceWalk::OccurrenceWalk(
    const Schedule& schedule, std::optional<Date> until, std::optional<std::int64_t> month_limit)
    : m_schedule(schedule)
    , m_until(until)
    , m_month(month_number(schedule.start))
    , m_last_month(LAST_REPRESENTABLE_MONTH)
{
    if (schedule.end)
        m_last_month = std::min(m_last_month, month_number(*schedule.end));
    if (until)
        m_last_month = std::min(m_last_month, month_number(*until));
    // The start month counts as the first, hence the minus one: a limit of 1 leaves only that
    // month.
    if (month_limit)
        m_last_month = std::min(m_last_month, m_month + *month_limit - 1);
}

std::optional<Date> OccurrenceWalk::next()
{
    auto start_month = static_cast<unsigned>(m_schedule.start.month());
    while (m_month <= m_last_month) {
        auto [year_value, month_value] = split_month_number(m_month++);
        auto occurrence = occurrence_date(static_cast<std::int32_t>(year_value), month_value, m_schedule.billing_day);
        // The month bounds are coarse, so the days are compared here: a start on 20 March with
        // billing day 5 drops 5 March and goes on to April.
        if (occurrence < m_schedule.start || (m_schedule.end && occurrence > *m_schedule.end)
            || (m_until && occurrence > *m_until))
            continue;
        if (!cycle_matches(m_schedule.billing_cycle, month_value, start_month))
            continue;
        return occurrence;
    }
    return std::nullopt;
}

}
