#include "services/commitment_schedule.hpp"

#include <cstdio>
#include <string>

#include "db/dates.hpp"
#include "db/format.hpp"
#include "db/json_writer.hpp"
#include "db/money.hpp"
#include "repositories/commitment_payment_repo.hpp"

namespace commitment_schedule {

namespace {

std::int64_t month_index(std::int32_t year, std::int32_t month)
{
    return static_cast<std::int64_t>(year) * 12 + month - 1;
}

// The rows (date, amount) that count as payments, in three variants: linked payments, the recurring item's
// transactions and the estimate by category and band. `{bound}` is the condition on the booking date that
// paid_to_date and monthly_actuals differ in; its parameter is ?3 for linked payments and ?4 otherwise.
constexpr std::string_view LINKED_PARTS = R"(
    SELECT t.date AS date, t.amount AS amount
    FROM commitment_payments cp JOIN transactions t ON t.id = cp.transaction_id
    WHERE cp.commitment_id = ?1 AND t.person_id = ?2 AND {})";

constexpr std::string_view RECURRING_PARTS = R"(
    SELECT t.date AS date, t.amount AS amount FROM transactions t
    WHERE t.person_id = ?1 AND t.recurring_id = ?2 AND t.is_refund = 0 AND t.date >= ?3 AND {}
      AND (?5 IS NULL OR t.date <= ?5)
      AND NOT EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id)
    UNION ALL
    SELECT t.date, s.amount FROM transaction_splits s JOIN transactions t ON t.id = s.transaction_id
    WHERE t.person_id = ?1 AND t.recurring_id = ?2 AND t.is_refund = 0 AND t.date >= ?3 AND {}
      AND (?5 IS NULL OR t.date <= ?5) AND s.category_id = ?6)";

constexpr std::string_view ESTIMATE_PARTS = R"(
    SELECT t.date AS date, t.amount AS amount FROM transactions t
    WHERE t.person_id = ?1 AND t.category_id = ?2 AND t.is_refund = 0 AND t.date >= ?3 AND {}
      AND (?5 IS NULL OR t.date <= ?5) AND t.amount BETWEEN ?6 AND ?7
      AND NOT EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id)
    UNION ALL
    SELECT t.date, s.amount FROM transaction_splits s JOIN transactions t ON t.id = s.transaction_id
    WHERE t.person_id = ?1 AND s.category_id = ?2 AND t.is_refund = 0 AND t.date >= ?3 AND {}
      AND (?5 IS NULL OR t.date <= ?5) AND s.amount BETWEEN ?6 AND ?7)";

enum class Source { Linked, Recurring, Estimate };
enum class Bound { UpTo, InYear };

std::string bound_condition(Source source, Bound bound)
{
    std::string_view parameter = source == Source::Linked ? "?3" : "?4";
    if (bound == Bound::UpTo)
        return text::format("t.date <= {}", parameter);
    return text::format("substr(t.date, 1, length({})) = {}", parameter, parameter);
}

std::string parts_sql(Source source, Bound bound)
{
    auto condition = bound_condition(source, bound);
    switch (source) {
    case Source::Linked:
        return text::format(LINKED_PARTS, condition);
    case Source::Recurring:
        return text::format(RECURRING_PARTS, condition, condition);
    case Source::Estimate:
        return text::format(ESTIMATE_PARTS, condition, condition);
    }
    return {};
}

std::string sum_sql(Source source)
{
    return text::format("SELECT COALESCE(SUM(amount), 0) FROM ({})", parts_sql(source, Bound::UpTo));
}

std::string month_sums_sql(Source source)
{
    return text::format("SELECT CAST(substr(date, 6, 2) AS INTEGER) AS month, SUM(amount) FROM ({}) GROUP BY month",
        parts_sql(source, Bound::InYear));
}

const std::string& cached_sum_sql(Source source)
{
    static const std::string linked = sum_sql(Source::Linked);
    static const std::string recurring = sum_sql(Source::Recurring);
    static const std::string estimate = sum_sql(Source::Estimate);
    return source == Source::Linked ? linked : source == Source::Recurring ? recurring : estimate;
}

const std::string& cached_month_sums_sql(Source source)
{
    static const std::string linked = month_sums_sql(Source::Linked);
    static const std::string recurring = month_sums_sql(Source::Recurring);
    static const std::string estimate = month_sums_sql(Source::Estimate);
    return source == Source::Linked ? linked : source == Source::Recurring ? recurring : estimate;
}

// Any payment link, of any date, makes the links the only source: the user has said which transactions pay it.
Result<Source> source_of(db::Connection& connection, const PeriodicCommitment& commitment)
{
    if (TRY(commitment_payment_repo::has_links(connection, commitment.id)))
        return Source::Linked;
    if (commitment.recurring_item_id)
        return Source::Recurring;
    return Source::Estimate;
}

}

std::optional<std::int64_t> parse_month_index(std::string_view date)
{
    if (date.size() < 7)
        return std::nullopt;
    // Stored terms are any text of ten characters or more, so the fields are read by position, each a number
    // with an optional sign.
    auto year = db::parse_decimal(date.substr(0, 4), true, -999, 9999);
    auto month = db::parse_decimal(date.substr(5, 2), true, -9, 99);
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
        auto end = commitment.end_date ? parse_month_index(*commitment.end_date) : std::nullopt;
        bool spread = rule == SpreadRule::ForceSpread || commitment.allocation_mode == "spread";
        for (std::int32_t month = 1; month <= 12; ++month) {
            auto index = month_index(year, month);
            if (index < *start || (end && index > *end))
                continue;
            std::int64_t planned = 0;
            if (spread)
                planned = monthly_share(commitment.amount, *step);
            else if ((index - *start) % *step == 0)
                planned = commitment.amount;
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
    if (upto < *start)
        return 0;
    return money::multiply(monthly_share(commitment.amount, *step), upto - *start + 1);
}

Result<PaidToDate> paid_to_date(
    db::Connection& connection, std::int64_t person_id, const PeriodicCommitment& commitment, std::string_view up_to)
{
    auto source = TRY(source_of(connection, commitment));
    const auto& sql = cached_sum_sql(source);
    switch (source) {
    case Source::Linked: {
        auto paid = TRY(db::query_value<std::int64_t>(connection, sql, commitment.id, person_id, up_to));
        return PaidToDate { .paid = paid, .exact = true };
    }
    case Source::Recurring: {
        auto paid = TRY(db::query_value<std::int64_t>(connection, sql, person_id, *commitment.recurring_item_id,
            commitment.start_date, up_to, commitment.end_date, commitment.category_id));
        return PaidToDate { .paid = paid, .exact = true };
    }
    case Source::Estimate: {
        auto band = commitment_repo::amount_band(commitment.amount);
        auto paid = TRY(db::query_value<std::int64_t>(connection, sql, person_id, commitment.category_id,
            commitment.start_date, up_to, commitment.end_date, band.low, band.high));
        return PaidToDate { .paid = paid, .exact = false };
    }
    }
    return PaidToDate { .paid = 0, .exact = false };
}

Result<MonthSums> monthly_actuals(
    db::Connection& connection, std::int64_t person_id, const PeriodicCommitment& commitment, std::int32_t year)
{
    MonthSums sums {};
    auto source = TRY(source_of(connection, commitment));
    auto statement = TRY(db::Statement::prepare(connection, cached_month_sums_sql(source)));
    auto prefix = db::year_prefix(year);
    switch (source) {
    case Source::Linked:
        TRY(collect_month_sums(statement, sums, commitment.id, person_id, prefix));
        break;
    case Source::Recurring:
        TRY(collect_month_sums(statement, sums, person_id, *commitment.recurring_item_id, commitment.start_date, prefix,
            commitment.end_date, commitment.category_id));
        break;
    case Source::Estimate: {
        auto band = commitment_repo::amount_band(commitment.amount);
        TRY(collect_month_sums(statement, sums, person_id, commitment.category_id, commitment.start_date, prefix,
            commitment.end_date, band.low, band.high));
        break;
    }
    }
    return sums;
}

}
