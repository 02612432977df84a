/*
 * Checks the calendar side of recurring items: reading and writing dates, placing an occurrence in
 * a month, matching months to a billing cycle, and walking through the occurrences of a schedule.
 * The first tests cover these steps one at a time; the walk tests then combine them. Dates are
 * compared as text, so a failure prints readable dates, and the walk results therefore also depend
 * on parse_calendar_date and date_text.
 */
#include "services/recurring_schedule.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using recurring_schedule::Date;
using recurring_schedule::OccurrenceWalk;
using recurring_schedule::Schedule;

// A text that is no date records a failure and yields a default Date, so the test goes on without
// reading an empty optional. EXPECT is needed here because the ASSERT macros only work in
// functions that return void.
Date date(const std::string& text)
{
    auto parsed = recurring_schedule::parse_calendar_date(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Date {});
}

TEST(RecurringDates, ParseAcceptsCalendarDatesAsTheStoredPatternReadsThem)
{
    struct Case {
        std::string text;
        std::string read_as;
    };
    // Output is padded whatever the input looked like: year 825 becomes "0825". A sign lifts the
    // limit of four year digits, so "+12025" is read while "20250" without one is refused below.
    const std::vector<Case> accepted = {
        { "2025-01-31", "2025-01-31" },
        { "2024-02-29", "2024-02-29" },
        { "2000-02-29", "2000-02-29" },
        // The pattern reads one or two digits for month and day, and up to four for an unsigned year.
        { "2025-1-5", "2025-01-05" },
        { "825-03-01", "0825-03-01" },
        { "+12025-03-01", "+12025-03-01" },
    };
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        auto parsed = recurring_schedule::parse_calendar_date(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(recurring_schedule::date_text(*parsed), c.read_as);
    }
}

TEST(RecurringDates, ParseRefusesTextsThatAreNoCalendarDate)
{
    // The whole text has to match, so a space at either end or a time after the date is enough to
    // refuse it. The right shape is not enough either: 1900 is divisible by 100 but not by 400, so
    // it has no 29 February.
    const std::vector<std::string> refused = { "", "2025-02-30", "2025-02-29", "1900-02-29", "2025-13-01", "2025-00-10",
        "2025-04-31", "2025/01/01", "2025-01-01T00:00", " 2025-01-01", "2025-01-01 ", "20250-01-01", "2025-001-01",
        "2025-01", "abcd-ef-gh", "2025-01-1x" };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(recurring_schedule::parse_calendar_date(text));
    }
}

TEST(RecurringDates, OccurrenceFallsOnTheBillingDayOrTheMonthsLastDay)
{
    struct Case {
        int year;
        unsigned month;
        std::int64_t billing_day;
        std::string expected;
    };
    // A billing day past the end of the month moves back to its last day: day 31 gives 28 February
    // in 2025 and 29 February in 2024. Day 30 shows the century rule, with 28 days in February
    // 2100 and 29 in February 2000.
    const std::vector<Case> cases = {
        { 2025, 1, 31, "2025-01-31" },
        { 2025, 2, 31, "2025-02-28" },
        { 2024, 2, 31, "2024-02-29" },
        { 2024, 2, 29, "2024-02-29" },
        { 2023, 2, 29, "2023-02-28" },
        { 2100, 2, 30, "2100-02-28" },
        { 2000, 2, 30, "2000-02-29" },
        { 2025, 4, 31, "2025-04-30" },
        { 2025, 12, 31, "2025-12-31" },
        { 2025, 2, 15, "2025-02-15" },
        { 2025, 6, 1, "2025-06-01" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(recurring_schedule::date_text(recurring_schedule::occurrence_date(c.year, c.month, c.billing_day)),
            c.expected);
    }
}

TEST(RecurringDates, CyclesAreAnchoredOnTheStartMonth)
{
    // Collects the months of one year that match, so each expectation shows the full pattern of a
    // cycle.
    auto months_matching = [](const std::string& cycle, unsigned start_month) {
        std::vector<unsigned> months;
        for (unsigned month = 1; month <= 12; ++month) {
            if (recurring_schedule::cycle_matches(cycle, month, start_month))
                months.push_back(month);
        }
        return months;
    };
    EXPECT_EQ(months_matching("monthly", 7), (std::vector<unsigned> { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
    EXPECT_EQ(months_matching("quarterly", 1), (std::vector<unsigned> { 1, 4, 7, 10 }));
    // November as anchor also matches months before it in the year: February, May and August lie
    // nine, six and three months earlier.
    EXPECT_EQ(months_matching("quarterly", 11), (std::vector<unsigned> { 2, 5, 8, 11 }));
    EXPECT_EQ(months_matching("yearly", 3), (std::vector<unsigned> { 3 }));
    // Cycle names are compared exactly; an unknown name or another case matches no month and
    // raises no error.
    EXPECT_EQ(months_matching("weekly", 3), (std::vector<unsigned> {}));
    EXPECT_EQ(months_matching("Monthly", 3), (std::vector<unsigned> {}));
}

// An empty end means the item is open-ended, and until is the last date the walk may reach. Each
// case sets at least one of end, until and month_limit, so that the walk has something to stop it.
struct WalkCase {
    std::string name;
    std::string start;
    std::optional<std::string> end;
    std::string cycle;
    std::int64_t billing_day;
    std::optional<std::string> until;
    std::optional<std::int64_t> month_limit;
    std::vector<std::string> expected;
};

std::vector<std::string> walk(const WalkCase& c)
{
    std::optional<Date> end;
    if (c.end)
        end = date(*c.end);
    std::optional<Date> until;
    if (c.until)
        until = date(*c.until);
    OccurrenceWalk occurrences(
        Schedule { .start = date(c.start), .end = end, .billing_cycle = c.cycle, .billing_day = c.billing_day }, until,
        c.month_limit);
    std::vector<std::string> dates;
    // An empty result from next() marks the end of the walk, so the loop collects exactly the
    // occurrences within the bounds.
    while (auto occurrence = occurrences.next())
        dates.push_back(recurring_schedule::date_text(*occurrence));
    return dates;
}

TEST(RecurringDates, WalkGivesTheOccurrencesWithinTheItemsBounds)
{
    // Each date is worked out from the billing day and not from the previous date, so 29 February
    // is followed by 31 March. With a start on 15 January and billing day 10, January's occurrence
    // comes too early and is dropped, but January stays the anchor: the quarterly dates are in
    // April, July, October and January. End and until are both inclusive; an end on 10 June cuts
    // the occurrence of 15 June, and one on 15 March keeps that day's.
    const std::vector<WalkCase> cases = {
        { "31st through February of a common year", "2025-01-31", {}, "monthly", 31, "2025-04-30", {},
            { "2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30" } },
        { "31st through February of a leap year", "2024-01-31", {}, "monthly", 31, "2024-03-31", {},
            { "2024-01-31", "2024-02-29", "2024-03-31" } },
        { "the clamped day returns to the 31st after February", "2023-12-31", {}, "monthly", 31, "2024-05-31", {},
            { "2023-12-31", "2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31" } },
        { "30th in February of a century that is no leap year", "2100-01-30", {}, "monthly", 30, "2100-03-30", {},
            { "2100-01-30", "2100-02-28", "2100-03-30" } },
        { "start month's occurrence before the start date is skipped", "2025-01-15", {}, "monthly", 10, "2025-03-31",
            {}, { "2025-02-10", "2025-03-10" } },
        { "quarterly anchored on the start month although its occurrence is skipped", "2025-01-15", {}, "quarterly", 10,
            "2026-01-31", {}, { "2025-04-10", "2025-07-10", "2025-10-10", "2026-01-10" } },
        { "quarterly from November crosses the year end", "2024-11-20", {}, "quarterly", 20, "2025-11-30", {},
            { "2024-11-20", "2025-02-20", "2025-05-20", "2025-08-20", "2025-11-20" } },
        { "yearly on the start month", "2024-03-05", {}, "yearly", 5, "2026-02-01", {},
            { "2024-03-05", "2025-03-05" } },
        { "yearly on 29 February falls on the 28th in common years", "2024-02-29", {}, "yearly", 29, "2028-12-31", {},
            { "2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29" } },
        { "an end date inside a month cuts that month's later occurrence", "2025-01-15", "2025-06-10", "monthly", 15,
            {}, {}, { "2025-01-15", "2025-02-15", "2025-03-15", "2025-04-15", "2025-05-15" } },
        { "an end date on the occurrence keeps it", "2025-01-15", "2025-03-15", "monthly", 15, {}, {},
            { "2025-01-15", "2025-02-15", "2025-03-15" } },
        { "an end date equal to the start date", "2025-05-20", "2025-05-20", "monthly", 20, {}, {}, { "2025-05-20" } },
        { "the run date ends the walk on the day", "2025-01-20", {}, "monthly", 20, "2025-03-19", {},
            { "2025-01-20", "2025-02-20" } },
        { "a start after the run date gives nothing", "2025-06-01", {}, "monthly", 1, "2025-05-31", {}, {} },
        { "a month limit counts the start month first", "2025-01-01", {}, "monthly", 1, {}, 3,
            { "2025-01-01", "2025-02-01", "2025-03-01" } },
        { "an unknown cycle gives nothing", "2025-01-01", {}, "weekly", 1, "2025-12-31", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c), c.expected);
    }
}

TEST(RecurringDates, OpenEndedWalkStopsAtItsMonthLimit)
{
    // Neither end nor until is set, so the limit alone stops the walk. 1200 months are 100 years,
    // and counting January 2025 as the first makes December 2124 the last.
    WalkCase open_ended { "", "2025-01-31", {}, "monthly", 31, {}, 1200, {} };
    auto dates = walk(open_ended);
    // The size has to be asserted first, since calling back() on an empty vector is undefined.
    ASSERT_EQ(dates.size(), 1200u);
    EXPECT_EQ(dates.back(), "2124-12-31");
}

TEST(RecurringDates, PeriodIsTheYearAndMonthOfTheDate)
{
    EXPECT_EQ(recurring_schedule::period_text(date("2025-03-09")), "2025-03");
    // The year is padded to four digits here as well, which keeps periods in date order when they
    // are sorted as text.
    EXPECT_EQ(recurring_schedule::period_text(date("825-11-30")), "0825-11");
}

}
