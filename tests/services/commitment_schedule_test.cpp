/*
 * Checks how a periodic commitment becomes planned months and amounts, and how much reserve it has
 * built up by a given month. The helpers build one commitment, run it through allocation_schedule
 * for one year and reduce the entries to (month, amount) pairs, so a test compares a whole year in
 * one expression. Each test builds its own commitments, so none depends on another. Month indexes
 * and amount bands are checked directly, without a schedule.
 */
#include "services/commitment_schedule.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "repositories/commitment_repo.hpp"
#include "services/commitment_rules.hpp"

namespace {

// With only the three required arguments the result is active, open-ended and in cadence mode, so
// a test states just what differs from that.
PeriodicCommitment commitment(std::int64_t amount, std::string period, std::string start_date,
    std::optional<std::string> end_date = std::nullopt, std::string mode = "cadence")
{
    // The stored record builds on the entry, and a base cannot be named in a designated initialiser.
    PeriodicCommitment commitment {};
    commitment.id = 1;
    commitment.person_id = 1;
    commitment.name = "Verzekering";
    commitment.category_id = 4;
    commitment.amount = amount;
    commitment.period = std::move(period);
    commitment.start_date = std::move(start_date);
    commitment.end_date = std::move(end_date);
    commitment.is_active = true;
    commitment.created_at = "2025-01-01 00:00:00";
    commitment.allocation_mode = std::move(mode);
    commitment.auto_link = false;
    return commitment;
}

// (month, amount) of every entry, in schedule order.
std::vector<std::pair<int, std::int64_t>> months_of(const std::vector<CommitmentAllocation>& entries)
{
    std::vector<std::pair<int, std::int64_t>> months;
    for (const auto& entry : entries)
        months.emplace_back(entry.month, entry.amount);
    return months;
}

std::vector<std::pair<int, std::int64_t>> every_month(int first, int last, std::int64_t amount)
{
    std::vector<std::pair<int, std::int64_t>> months;
    for (int month = first; month <= last; ++month)
        months.emplace_back(month, amount);
    return months;
}

// The commitment is alone in its list, so every pair returned belongs to it and an empty result
// means nothing was planned that year.
std::vector<std::pair<int, std::int64_t>> schedule(
    const PeriodicCommitment& c, std::int32_t year, SpreadRule rule = SpreadRule::OwnMode)
{
    return months_of(commitment_schedule::allocation_schedule({ c }, year, rule));
}

TEST(CommitmentSchedule, MonthIndexReadsYearAndMonthByPosition)
{
    struct Case {
        std::string text;
        std::optional<std::int64_t> index;
    };
    // An index is year × 12 + month − 1, so January 2025 is 2025 × 12 = 24300 and March adds 2.
    // The first four characters are the year and the sixth and seventh the month, whatever stands
    // between or after them. A plus sign may take a digit's place, but "2025-3" is one character
    // short and "-3" is no month from 1 to 12.
    const std::vector<Case> cases = {
        { "2025-01-01", 24300 },
        { "2025-12-31", 24311 },
        { "2025-03-15", 24302 },
        { "2025-03", 24302 },
        { "2025x03 and more", 24302 },
        { "+025-03", 25 * 12 + 2 },
        { "2025-+3", 24302 },
        { "2025-3", std::nullopt },
        { "2025-13-01", std::nullopt },
        { "2025-00-01", std::nullopt },
        { "2025--3-01", std::nullopt },
        { "20a5-03-01", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(commitment_schedule::parse_month_index(c.text), c.index);
    }
}

TEST(CommitmentSchedule, AmountBandRoundsEachProductHalfAwayFromZero)
{
    struct Case {
        std::int64_t amount;
        std::int64_t low;
        std::int64_t high;
    };
    // 0.85 × 50 is 42.5 in double precision (rounds up to 43), 1.15 × 50 lies just below 57.5 (rounds to 57).
    const std::vector<Case> cases = { { 8000, 6800, 9200 }, { 10, 9, 12 }, { 50, 43, 57 }, { 1, 1, 1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        auto band = commitment_rules::amount_band(c.amount);
        EXPECT_EQ(band.low, c.low);
        EXPECT_EQ(band.high, c.high);
    }
    // Both ends belong to the band, so 42 and 58 are the nearest amounts outside it.
    auto band = commitment_rules::amount_band(50);
    EXPECT_FALSE(band.contains(42));
    EXPECT_TRUE(band.contains(43));
    EXPECT_TRUE(band.contains(57));
    EXPECT_FALSE(band.contains(58));
}

TEST(CommitmentSchedule, SpreadPlansMonthlySharesAndCadenceTheWholeBillInBillingMonths)
{
    // One twelfth of 8000 is 666.67, rounded to 667 for each month, so a full year plans 8004 and
    // not 8000. The start month already carries a share, which gives ten entries in 2025.
    auto spread = commitment(8000, "yearly", "2025-03-10", std::nullopt, "spread");
    EXPECT_EQ(schedule(spread, 2025), every_month(3, 12, 667));
    EXPECT_EQ(schedule(spread, 2026), every_month(1, 12, 667));
    EXPECT_TRUE(schedule(spread, 2024).empty());

    auto cadence = commitment(8000, "yearly", "2025-03-10");
    EXPECT_EQ(schedule(cadence, 2025), (std::vector<std::pair<int, std::int64_t>> { { 3, 8000 } }));
    EXPECT_EQ(schedule(cadence, 2026), (std::vector<std::pair<int, std::int64_t>> { { 3, 8000 } }));

    // The day of the month plays no part: due in the start month and every three months after it.
    auto quarterly = commitment(3000, "quarterly", "2024-11-15");
    EXPECT_EQ(schedule(quarterly, 2025),
        (std::vector<std::pair<int, std::int64_t>> { { 2, 3000 }, { 5, 3000 }, { 8, 3000 }, { 11, 3000 } }));

    // Forcing the spread gives every commitment its monthly share, whatever its mode.
    EXPECT_EQ(schedule(cadence, 2025, SpreadRule::ForceSpread), every_month(3, 12, 667));
}

TEST(CommitmentSchedule, EndDateAndUnplannableCommitments)
{
    // The end month still gets its share: February to June is five entries. An end date that
    // cannot be read, as in the next check, sets no end and the schedule runs on to December.
    EXPECT_EQ(schedule(commitment(100, "monthly", "2025-02-01", "2025-06-30", "spread"), 2025), every_month(2, 6, 100));
    EXPECT_EQ(schedule(commitment(100, "monthly", "2025-02-01", "June", "spread"), 2025), every_month(2, 12, 100));
    // A share of 0 adds no entry; the bill itself still falls due in cadence mode.
    EXPECT_TRUE(schedule(commitment(5, "yearly", "2025-04-01", std::nullopt, "spread"), 2025).empty());
    // A twelfth of 5 is 0.42 and rounds to 0, but cadence does not divide the bill and plans all 5
    // in April.
    EXPECT_EQ(schedule(commitment(5, "yearly", "2025-04-01"), 2025),
        (std::vector<std::pair<int, std::int64_t>> { { 4, 5 } }));

    // Each commitment in the loop below has a single reason to plan nothing: inactive, deleted, an
    // unknown period or an unreadable start date. A plain monthly one from January would fill all
    // twelve months.
    auto paused = commitment(100, "monthly", "2025-01-01");
    paused.is_active = false;
    auto archived = commitment(100, "monthly", "2025-01-01");
    archived.deleted_at = "2025-02-01 10:00:00";
    for (const auto& c :
        { paused, archived, commitment(100, "weekly", "2025-01-01"), commitment(100, "monthly", "soon") }) {
        SCOPED_TRACE(c.period + " " + c.start_date);
        EXPECT_TRUE(schedule(c, 2025).empty());
    }
}

TEST(CommitmentSchedule, ScheduleKeepsTheGivenCommitmentOrder)
{
    // The ids run 2, 1 in the list, so a schedule sorted by id would fail here. Each commitment
    // gives one entry in 2025, because the quarter after October falls in January 2026.
    auto second = commitment(1200, "yearly", "2025-05-01");
    second.id = 2;
    second.category_id = 5;
    auto first = commitment(300, "quarterly", "2025-10-01");
    auto entries = commitment_schedule::allocation_schedule({ second, first }, 2025, SpreadRule::OwnMode);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].commitment_id, 2);
    EXPECT_EQ(entries[0].category_id, 5);
    EXPECT_EQ(entries[0].month, 5);
    EXPECT_EQ(entries[1].commitment_id, 1);
    EXPECT_EQ(entries[1].month, 10);
}

TEST(CommitmentSchedule, AccruedReserveCountsMonthlySharesUpToTheEarlierOfMonthAndEnd)
{
    // A quarterly bill of 1200 accrues 400 a month from its start month on: one share by January,
    // three by March, none in the year before.
    auto quarterly = commitment(1200, "quarterly", "2025-01-01");
    EXPECT_EQ(commitment_schedule::accrued_reserve(quarterly, 2025, 3), 1200);
    EXPECT_EQ(commitment_schedule::accrued_reserve(quarterly, 2025, 1), 400);
    EXPECT_EQ(commitment_schedule::accrued_reserve(quarterly, 2024, 12), 0);

    // Accrual stops with the end month, so December still shows the two shares of January and
    // February, 2 × 400.
    auto ended = commitment(1200, "quarterly", "2025-01-01", "2025-02-28");
    EXPECT_EQ(commitment_schedule::accrued_reserve(ended, 2025, 2), 800);
    EXPECT_EQ(commitment_schedule::accrued_reserve(ended, 2025, 12), 800);

    // Neither the mode nor the active flag matters; an unknown period accrues nothing.
    auto paused_spread = commitment(8000, "yearly", "2025-03-10", std::nullopt, "spread");
    paused_spread.is_active = false;
    EXPECT_EQ(commitment_schedule::accrued_reserve(paused_spread, 2025, 4), 2 * 667);
    EXPECT_EQ(commitment_schedule::accrued_reserve(commitment(100, "weekly", "2025-01-01"), 2025, 6), 0);
}

}
