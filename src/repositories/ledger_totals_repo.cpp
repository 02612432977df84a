#include "repositories/ledger_totals_repo.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <unordered_map>

#include "db/dates.hpp"
#include "db/json_writer.hpp"
#include "db/money.hpp"
#include "db/text_helpers.hpp"
#include "repositories/transaction_repo.hpp"

namespace ledger_totals_repo {

// One pass over the transactions: an unsplit transaction meets no split row and keeps its own category and
// amount; a split one yields one row per part, with the part's category and amount (both NOT NULL in the
// schema, so COALESCE never falls back to the parent for a part). This selects the same rows as taking the
// unsplit transactions and the parts separately and appending the two lists, at half the cost: each transaction
// is read once and its splits looked up once.
const std::string_view SIGNED_CATEGORY_ROWS
    = "SELECT t.person_id AS person_id, COALESCE(s.category_id, t.category_id) AS category_id, "
      "t.effective_date AS effective_date, "
      "CASE WHEN t.is_refund=1 THEN -COALESCE(s.amount, t.amount) ELSE COALESCE(s.amount, t.amount) END AS signed "
      "FROM transactions t LEFT JOIN transaction_splits s ON s.transaction_id = t.id";

namespace {

// A budget month or year is a prefix of the effective date. The range beside the LIKE selects exactly the same
// rows (every text with the prefix lies in it, and the prefixes hold no wildcard or letter) but lets SQLite walk
// the (person_id, effective_date) index instead of every row of the profile. SQLite flattens the category row
// source into the outer query, so the category sums use the index as well.
constexpr std::string_view PERIOD_CONDITION
    = "WHERE person_id = ?1 AND effective_date LIKE ?2 || '%' AND effective_date >= ?2 AND effective_date < ?3";

struct FlowTypeSum {
    std::string flow_type;
    std::int64_t sum;
};

}

const std::string& monthly_totals_sql()
{
    static const std::string sql
        = "SELECT flow_type, SUM(CASE WHEN is_refund=1 THEN -amount ELSE amount END) FROM transactions "
        + std::string(PERIOD_CONDITION) + " GROUP BY flow_type";
    return sql;
}

const std::string& category_totals_sql()
{
    static const std::string sql = "SELECT category_id, SUM(signed) FROM (" + std::string(SIGNED_CATEGORY_ROWS) + ") "
        + std::string(PERIOD_CONDITION) + " GROUP BY category_id";
    return sql;
}

const std::string& category_totals_for_year_sql()
{
    // The signed rows of the year one by one rather than grouped: summing them in one pass below spares SQLite
    // the sort that a GROUP BY over a computed month needs. The range alone selects exactly the rows that begin
    // with the year's prefix.
    static const std::string sql
        = "SELECT COALESCE(s.category_id, t.category_id), CAST(substr(t.effective_date, 6, 2) AS INTEGER), "
          "CASE WHEN t.is_refund=1 THEN -COALESCE(s.amount, t.amount) ELSE COALESCE(s.amount, t.amount) END "
          "FROM transactions t LEFT JOIN transaction_splits s ON s.transaction_id = t.id "
          "WHERE t.person_id = ?1 AND t.effective_date >= ?2 AND t.effective_date < ?3";
    return sql;
}

const std::string& typical_monthly_sql()
{
    static const std::string sql = "SELECT category_id, substr(effective_date, 1, 7) AS ym, SUM(signed) AS total "
                                   "FROM ("
        + std::string(SIGNED_CATEGORY_ROWS)
        + ") WHERE person_id = ?1 AND effective_date >= ?2 AND effective_date < ?3 "
          "GROUP BY category_id, ym HAVING total <> 0";
    return sql;
}

Result<MonthlyTotals> get_monthly_totals(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    auto prefix = db::month_prefix(year, month);
    auto sums = TRY(db::query_all(
        connection, monthly_totals_sql(),
        [](db::Row& row) {
            return FlowTypeSum { .flow_type = row.get<std::string>(0), .sum = row.get<std::int64_t>(1) };
        },
        person_id, prefix, transaction_repo::prefix_upper_bound(prefix)));

    MonthlyTotals totals { .income = 0, .expenses = 0, .savings = 0, .debt_payments = 0 };
    for (const FlowTypeSum& sum : sums) {
        if (sum.flow_type == "inflow")
            totals.income = sum.sum;
        else if (sum.flow_type == "outflow")
            totals.expenses = sum.sum;
        else if (sum.flow_type == "savings_transfer")
            totals.savings = sum.sum;
        else if (sum.flow_type == "debt_payment")
            totals.debt_payments = sum.sum;
    }
    return totals;
}

Result<YearlyTotals> get_yearly_totals(db::Connection& connection, std::int64_t person_id, std::int32_t year)
{
    YearlyTotals totals { .year = year, .months = {} };
    totals.months.reserve(12);
    for (std::int32_t month = 1; month <= 12; ++month) {
        auto monthly = TRY(get_monthly_totals(connection, person_id, year, month));
        totals.months.push_back(YearlyTotalsMonth { .month = month,
            .income = monthly.income,
            .expenses = monthly.expenses,
            .savings = monthly.savings,
            .debt_payments = monthly.debt_payments });
    }
    return totals;
}

Result<std::vector<CategoryTotal>> get_category_totals(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    auto prefix = db::month_prefix(year, month);
    return db::query_all(
        connection, category_totals_sql(),
        [](db::Row& row) {
            return CategoryTotal { .category_id = row.get<std::int64_t>(0), .total = row.get<std::int64_t>(1) };
        },
        person_id, prefix, transaction_repo::prefix_upper_bound(prefix));
}

Result<std::vector<CategoryMonthTotal>> get_category_totals_for_year(
    db::Connection& connection, std::int64_t person_id, std::int32_t year)
{
    auto prefix = db::year_prefix(year);
    auto statement = TRY(db::Statement::prepare(connection, category_totals_for_year_sql()));
    TRY(statement.bind(person_id, prefix, transaction_repo::prefix_upper_bound(prefix)));
    // Ordered by category, then month, as the page has always received the groups.
    std::map<std::pair<std::int64_t, std::int32_t>, std::int64_t> sums;
    while (TRY(statement.step())) {
        db::Row row = statement.row();
        auto key = std::pair { row.get<std::int64_t>(0), row.get<std::int32_t>(1) };
        auto amount = row.get<std::int64_t>(2);
        if (row.error())
            return std::unexpected(*row.error());
        auto& sum = sums[key];
        sum = TRY(money::add(sum, amount));
    }
    std::vector<CategoryMonthTotal> totals;
    totals.reserve(sums.size());
    for (const auto& [key, total] : sums)
        totals.push_back(CategoryMonthTotal { .category_id = key.first, .month = key.second, .total = total });
    return totals;
}

Result<std::vector<DuplicateCandidate>> duplicate_candidates(db::Connection& connection, std::int64_t person_id,
    std::int64_t amount, std::string_view flow_type, const DuplicateWindow& window, std::int64_t exclude_id)
{
    return db::query_all(
        connection,
        "SELECT id, date, amount, counterparty, description, flow_type, import_batch_id FROM transactions "
        "WHERE person_id = ?1 AND amount = ?2 AND flow_type = ?3 AND date >= ?4 AND date <= ?5 AND id != ?6 "
        "AND effective_date >= ?7 AND effective_date <= ?8",
        [](db::Row& row) {
            return DuplicateCandidate { .id = row.get<std::int64_t>(0),
                .date = row.get<std::string>(1),
                .amount = row.get<std::int64_t>(2),
                .counterparty = row.get<std::optional<std::string>>(3),
                .description = row.get<std::optional<std::string>>(4),
                .flow_type = row.get<std::string>(5),
                .imported = !row.is_null(6) };
        },
        person_id, amount, flow_type, window.booked_from, window.booked_to, exclude_id, window.effective_from,
        window.effective_to);
}

Result<std::vector<CategoryMonthNet>> category_month_nets(
    db::Connection& connection, std::int64_t person_id, std::string_view period_start, std::string_view period_end)
{
    return db::query_all(
        connection, typical_monthly_sql(),
        [](db::Row& row) {
            return CategoryMonthNet { .category_id = row.get<std::int64_t>(0), .total = row.get<std::int64_t>(2) };
        },
        person_id, period_start, period_end);
}

Result<std::optional<std::string>> query_target_category_group(
    db::Connection& connection, std::int64_t category_id, std::int64_t person_id)
{
    return db::query_optional(
        connection, "SELECT flow_type_group FROM categories WHERE id = ?1 AND person_id = ?2 AND deleted_at IS NULL",
        [](db::Row& row) { return row.get<std::string>(0); }, category_id, person_id);
}

Result<std::vector<std::int64_t>> find_counterparty_matches(db::Connection& connection, std::int64_t person_id,
    std::string_view flow_type, std::int64_t excluded_category_id, std::string_view match_key)
{
    auto statement = TRY(db::Statement::prepare(connection,
        "SELECT id, counterparty FROM transactions "
        "WHERE person_id = ?1 AND flow_type = ?2 AND category_id != ?3 AND counterparty IS NOT NULL"));
    TRY(statement.bind(person_id, flow_type, excluded_category_id));
    std::vector<std::int64_t> ids;
    while (TRY(statement.step())) {
        db::Row row = statement.row();
        auto id = row.get<std::int64_t>(0);
        auto counterparty = row.get<std::string>(1);
        if (row.error())
            return std::unexpected(*row.error());
        if (db::normalize_match_key(counterparty) == match_key)
            ids.push_back(id);
    }
    return ids;
}

Result<std::int64_t> set_transaction_category(
    db::Connection& connection, std::int64_t transaction_id, std::int64_t category_id)
{
    return db::execute(
        connection, "UPDATE transactions SET category_id = ?1 WHERE id = ?2", category_id, transaction_id);
}

}
