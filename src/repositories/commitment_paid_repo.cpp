/*
 * Answers how much was paid towards a commitment, either as one total up to a date or as twelve
 * sums for a year. Both queries wrap the same per-source SELECT and differ only in the condition
 * put on the booking date. The payment source picks the SQL text and also the numbering of its
 * parameters, so the text and the bindings of a source have to change together. The texts are
 * built on first use and then kept, while the values are bound anew on each call.
 */
#include "repositories/commitment_paid_repo.hpp"

#include <string>

#include "core/dates.hpp"
#include "core/format.hpp"

namespace commitment_paid_repo {

namespace {

// The rows (date, amount) that count as payments, one variant per source. `{bound}` is the condition on the
// booking date that the sum up to a date and the sums per month differ in; its parameter is ?3 for linked
// payments and ?4 otherwise.
constexpr std::string_view LINKED_PARTS = R"(
    SELECT t.date AS date, t.amount AS amount
    FROM commitment_payments cp JOIN transactions t ON t.id = cp.transaction_id
    WHERE cp.commitment_id = ?1 AND t.person_id = ?2 AND {})";

// The first half takes transactions without splits at their full amount, whatever their category;
// the second takes only the split parts of category ?6. The NOT EXISTS keeps the halves apart:
// 10000 split into 6000 of the category and 4000 of another counts as 6000, not 16000. A NULL ?5
// leaves the term open at its end.
constexpr std::string_view RECURRING_PARTS = R"(
    SELECT t.date AS date, t.amount AS amount FROM transactions t
    WHERE t.person_id = ?1 AND t.recurring_id = ?2 AND t.is_refund = 0 AND t.date >= ?3 AND {}
      AND (?5 IS NULL OR t.date <= ?5)
      AND NOT EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id)
    UNION ALL
    SELECT t.date, s.amount FROM transaction_splits s JOIN transactions t ON t.id = s.transaction_id
    WHERE t.person_id = ?1 AND t.recurring_id = ?2 AND t.is_refund = 0 AND t.date >= ?3 AND {}
      AND (?5 IS NULL OR t.date <= ?5) AND s.category_id = ?6)";

// The category and the amount range are tested on the split part itself, not on its transaction.
// With a range of 2500 to 3500, a transaction of 10000 split into 3000 and 7000 of the category
// counts as 3000.
constexpr std::string_view ESTIMATE_PARTS = R"(
    SELECT t.date AS date, t.amount AS amount FROM transactions t
    WHERE t.person_id = ?1 AND t.category_id = ?2 AND t.is_refund = 0 AND t.date >= ?3 AND {}
      AND (?5 IS NULL OR t.date <= ?5) AND t.amount BETWEEN ?6 AND ?7
      AND NOT EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id)
    UNION ALL
    SELECT t.date, s.amount FROM transaction_splits s JOIN transactions t ON t.id = s.transaction_id
    WHERE t.person_id = ?1 AND s.category_id = ?2 AND t.is_refund = 0 AND t.date >= ?3 AND {}
      AND (?5 IS NULL OR t.date <= ?5) AND s.amount BETWEEN ?6 AND ?7)";

// UpTo compares with a whole date, InYear with the beginning of one. Both use the same parameter
// number, so the other bindings of a source stay the same.
enum class Bound { UpTo, InYear };

std::string bound_condition(PaymentSource source, Bound bound)
{
    // Linked payments have no term, so the bound follows the two ids directly; the other sources
    // have the start date at ?3.
    std::string_view parameter = source == PaymentSource::Linked ? "?3" : "?4";
    if (bound == Bound::UpTo)
        return text::format("t.date <= {}", parameter);
    // The length comes from the parameter itself, so the SQL does not depend on how long the bound
    // prefix is.
    return text::format("substr(t.date, 1, length({})) = {}", parameter, parameter);
}

std::string parts_sql(PaymentSource source, Bound bound)
{
    auto condition = bound_condition(source, bound);
    switch (source) {
    case PaymentSource::Linked:
        return text::format(LINKED_PARTS, condition);
    case PaymentSource::Recurring:
        // Each half of the UNION has its own placeholder, so the condition is passed twice; its
        // numbered parameter is still bound once.
        return text::format(RECURRING_PARTS, condition, condition);
    case PaymentSource::Estimate:
        return text::format(ESTIMATE_PARTS, condition, condition);
    }
    return {};
}

std::string sum_sql(PaymentSource source)
{
    // SUM over no rows is NULL in SQL; COALESCE turns it into the 0 that callers get.
    return text::format("SELECT COALESCE(SUM(amount), 0) FROM ({})", parts_sql(source, Bound::UpTo));
}

std::string month_sums_sql(PaymentSource source)
{
    // Characters 6 and 7 of the date are the month: "2024-03-15" gives "03", cast to 3. A month
    // without payments yields no row at all.
    return text::format("SELECT CAST(substr(date, 6, 2) AS INTEGER) AS month, SUM(amount) FROM ({}) GROUP BY month",
        parts_sql(source, Bound::InYear));
}

const std::string& cached_sum_sql(PaymentSource source)
{
    // The first call builds all three texts, and the returned reference stays valid for later
    // calls.
    static const std::string linked = sum_sql(PaymentSource::Linked);
    static const std::string recurring = sum_sql(PaymentSource::Recurring);
    static const std::string estimate = sum_sql(PaymentSource::Estimate);
    return source == PaymentSource::Linked ? linked : source == PaymentSource::Recurring ? recurring : estimate;
}

const std::string& cached_month_sums_sql(PaymentSource source)
{
    static const std::string linked = month_sums_sql(PaymentSource::Linked);
    static const std::string recurring = month_sums_sql(PaymentSource::Recurring);
    static const std::string estimate = month_sums_sql(PaymentSource::Estimate);
    return source == PaymentSource::Linked ? linked : source == PaymentSource::Recurring ? recurring : estimate;
}

// Binds the parameters of a prepared query that yields (month, sum) rows and stores each sum in its month's
// slot; rows of months outside 1 to 12 are ignored.
template <class... Args>
[[nodiscard]] Result<void> collect_month_sums(db::Statement& statement, MonthSums& sums, const Args&... args)
{
    TRY(statement.bind(args...));
    while (TRY(statement.step())) {
        auto row = statement.row();
        auto month = row.get<std::int64_t>(0);
        auto sum = row.get<std::int64_t>(1);
        if (row.error())
            return std::unexpected(*row.error());
        // The check keeps the array index within 0 to 11; a date without a readable month casts to
        // 0 and is skipped here.
        if (month >= 1 && month <= 12)
            sums[static_cast<std::size_t>(month - 1)] = sum;
    }
    return {};
}

}

Result<std::int64_t> paid_up_to(db::Connection& connection, const PaymentQuery& query, std::string_view up_to)
{
    const auto& sql = cached_sum_sql(query.source);
    const auto& commitment = query.commitment;
    switch (query.source) {
    case PaymentSource::Linked:
        return db::query_value<std::int64_t>(connection, sql, commitment.id, query.person_id, up_to);
    case PaymentSource::Recurring:
        return db::query_value<std::int64_t>(connection, sql, query.person_id, commitment.recurring_item_id,
            commitment.start_date, up_to, commitment.end_date, commitment.category_id);
    case PaymentSource::Estimate:
        return db::query_value<std::int64_t>(connection, sql, query.person_id, commitment.category_id,
            commitment.start_date, up_to, commitment.end_date, query.amount_low, query.amount_high);
    }
    return 0;
}

Result<MonthSums> paid_per_month(db::Connection& connection, const PaymentQuery& query, std::int32_t year)
{
    // Starts at zero, since the query returns rows only for months that have payments.
    MonthSums sums {};
    auto statement = TRY(db::Statement::prepare(connection, cached_month_sums_sql(query.source)));
    auto prefix = dates::year_prefix(year);
    const auto& commitment = query.commitment;
    switch (query.source) {
    case PaymentSource::Linked:
        // The prefix takes the position that `up_to` has in `paid_up_to`; the order must follow
        // the parameter numbers of the source's SQL.
        TRY(collect_month_sums(statement, sums, commitment.id, query.person_id, prefix));
        break;
    case PaymentSource::Recurring:
        TRY(collect_month_sums(statement, sums, query.person_id, commitment.recurring_item_id, commitment.start_date,
            prefix, commitment.end_date, commitment.category_id));
        break;
    case PaymentSource::Estimate:
        TRY(collect_month_sums(statement, sums, query.person_id, commitment.category_id, commitment.start_date, prefix,
            commitment.end_date, query.amount_low, query.amount_high));
        break;
    }
    return sums;
}

}
