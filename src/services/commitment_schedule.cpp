/*
 * Answers two questions about a commitment: what it plans and should have set aside, worked out by
 * arithmetic on month numbers alone, and what was paid towards it, read from the database. Date
 * texts become month indexes and period texts become a step; when the start or the period yields
 * nothing, the schedule stays empty and the reserve is 0 instead of an error. The paid side builds
 * one PaymentQuery per commitment, its source chosen by precedence, so the total to date and the
 * monthly sums count by the same rules.
 */
#include "services/commitment_schedule.hpp"

#include "core/dates.hpp"
#include "core/json_writer.hpp"
#include "core/money.hpp"
#include "repositories/commitment_paid_repo.hpp"
#include "repositories/commitment_payment_repo.hpp"
#include "services/commitment_rules.hpp"

namespace commitment_schedule {

namespace {

std::int64_t month_index(std::int32_t year, std::int32_t month)
{
    // Widened before the multiplication, so that no year can overflow. December 2025 gives 24311
    // and January 2026 gives 24312, so a term crossing the new year needs no special case.
    return static_cast<std::int64_t>(year) * 12 + month - 1;
}

// Any payment link, of any date, makes the links the only source: the user has said which transactions pay it.
Result<PaymentSource> source_of(db::Connection& connection, const PeriodicCommitment& commitment)
{
    if (TRY(commitment_payment_repo::has_links(connection, commitment.id)))
        return PaymentSource::Linked;
    if (commitment.recurring_item_id)
        return PaymentSource::Recurring;
    return PaymentSource::Estimate;
}

// The estimate counts the transactions within the commitment's amount band; the exact sources ignore the range.
Result<PaymentQuery> payment_query(
    db::Connection& connection, std::int64_t person_id, const PeriodicCommitment& commitment)
{
    auto source = TRY(source_of(connection, commitment));
    auto band = commitment_rules::amount_band(commitment.amount);
    return PaymentQuery {
        .source = source,
        .person_id = person_id,
        .commitment = commitment,
        .amount_low = band.low,
        .amount_high = band.high,
    };
}

}

std::optional<std::int64_t> parse_month_index(std::string_view date)
{
    if (date.size() < 7)
        return std::nullopt;
    // Stored terms are any text of ten characters or more, so the fields are read by position, each a number
    // with an optional sign.
    auto year = dates::parse_decimal(date.substr(0, 4), true, -999, 9999);
    auto month = dates::parse_decimal(date.substr(5, 2), true, -9, 99);
    // The parse lets 0, 13 to 99 and signed months through, so the range is tested here; otherwise
    // "2025-13-01" would slide into January 2026.
    if (!year || !month || *month < 1 || *month > 12)
        return std::nullopt;
    return *year * 12 + *month - 1;
}

std::optional<std::int64_t> billing_step(std::string_view period)
{
    if (period == "monthly")
        return 1;
    if (period == "quarterly")
        return 3;
    if (period == "yearly")
        return 12;
    return std::nullopt;
}

std::int64_t monthly_share(std::int64_t amount, std::int64_t step)
{
    // Divided first and the remainder rounded on its own, so that the largest amounts cannot overflow.
    if (amount < 0)
        return (amount + step / 2) / step;
    // 8000 over 12 is 666 with remainder 8, and 8 + 6 reaches 12, so 667; 100 over 3 is 33 with
    // remainder 1, and 1 + 1 stays below 3, so 33.
    return amount / step + (amount % step + step / 2 >= step ? 1 : 0);
}

std::vector<CommitmentAllocation> allocation_schedule(
    const std::vector<PeriodicCommitment>& commitments, std::int32_t year, SpreadRule rule)
{
    std::vector<CommitmentAllocation> entries;
    for (const auto& commitment : commitments) {
        if (!commitment.is_active || commitment.deleted_at)
            continue;
        auto step = billing_step(commitment.period);
        auto start = parse_month_index(commitment.start_date);
        if (!step || !start)
            continue;
        // An end date that cannot be read leaves the term open, whereas an unreadable start has
        // already dropped the commitment.
        auto end = commitment.end_date ? parse_month_index(*commitment.end_date) : std::nullopt;
        bool spread = rule == SpreadRule::ForceSpread || commitment.allocation_mode == "spread";
        for (std::int32_t month = 1; month <= 12; ++month) {
            auto index = month_index(year, month);
            if (index < *start || (end && index > *end))
                continue;
            // The rhythm is counted from the start month, across years: a quarterly bill starting
            // in November 2024 (24298) falls due in February 2025 (24301, distance 3) but not in
            // March (distance 4).
            std::int64_t planned = 0;
            if (spread)
                planned = monthly_share(commitment.amount, *step);
            else if ((index - *start) % *step == 0)
                planned = commitment.amount;
            // A small bill can round down to nothing: 5 cents a year gives a share of 0.
            if (planned == 0)
                continue;
            entries.push_back(CommitmentAllocation {
                .commitment_id = commitment.id,
                .category_id = commitment.category_id,
                .month = month,
                .amount = planned,
            });
        }
    }
    return entries;
}

Result<std::int64_t> accrued_reserve(const PeriodicCommitment& commitment, std::int32_t year, std::int32_t month)
{
    auto step = billing_step(commitment.period);
    auto start = parse_month_index(commitment.start_date);
    if (!step || !start)
        return 0;
    auto upto = month_index(year, month);
    if (commitment.end_date) {
        if (auto end = parse_month_index(*commitment.end_date); end && *end < upto)
            upto = *end;
    }
    // A commitment that starts after the month asked for has saved nothing yet; without this test
    // the month count below could turn negative.
    if (upto < *start)
        return 0;
    // Both end months count, hence the + 1: 12000 a year from January to March 2025 is 1000 ×
    // (24302 − 24300 + 1) = 3000. The share is rounded before it is multiplied, so 8000 a year has
    // grown to 8004 after twelve months.
    return money::multiply(monthly_share(commitment.amount, *step), upto - *start + 1);
}

Result<PaidToDate> paid_to_date(
    db::Connection& connection, std::int64_t person_id, const PeriodicCommitment& commitment, std::string_view up_to)
{
    auto query = TRY(payment_query(connection, person_id, commitment));
    auto paid = TRY(commitment_paid_repo::paid_up_to(connection, query, up_to));
    return PaidToDate { .paid = paid, .exact = query.source != PaymentSource::Estimate };
}

Result<MonthSums> monthly_actuals(
    db::Connection& connection, std::int64_t person_id, const PeriodicCommitment& commitment, std::int32_t year)
{
    auto query = TRY(payment_query(connection, person_id, commitment));
    return commitment_paid_repo::paid_per_month(connection, query, year);
}

}
