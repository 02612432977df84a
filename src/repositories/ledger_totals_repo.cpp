#include "repositories/ledger_totals_repo.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <chrono>
#include <cstdlib>
#include <map>
#include <ranges>
#include <span>
#include <unordered_map>

#include "core/dates.hpp"
#include "core/json_writer.hpp"
#include "core/money.hpp"
#include "core/text_helpers.hpp"
#include "repositories/transaction_repo.hpp"

namespace ledger_totals_repo {

// One pass over the transactions: an unsplit transaction meets no split row and keeps its own category and
// amount; a split one yields one row per part, with the part's category and amount (both NOT NULL in the
// schema, so COALESCE never falls back to the parent for a part). This selects the same rows as taking the
// unsplit transactions and the parts separately and appending the two lists, at half the cost: each transaction
// is read once and its splits looked up once.
const std::string_view SIGNED_CATEGORY_ROWS
    = "SELECT t.person_id AS person_id, COALESCE(s.category_id, t.category_id) AS category_id, "
      "t.effective_date AS effective_date, t.account_id AS account_id, "
      "CASE WHEN t.is_refund=1 THEN -COALESCE(s.amount, t.amount) ELSE COALESCE(s.amount, t.amount) END AS signed "
      "FROM transactions t LEFT JOIN transaction_splits s ON s.transaction_id = t.id";

namespace {

// A budget month or year is a prefix of the effective date, and the range from the prefix to the least text above
// it holds exactly the texts that begin with it (the prefixes hold no wildcard or letter), so the range alone is
// the filter: SQLite walks the (person_id, effective_date) index over it and tests no pattern on any row. SQLite
// flattens the category row source into the outer query, so the category sums use the index as well.
// Rows on an account that the profile keeps out of its budget count in none of its totals.
const std::string& period_condition()
{
    static const std::string condition = "WHERE person_id = ?1 AND effective_date >= ?2 AND effective_date < ?3 AND "
        + transaction_repo::in_budget_condition("account_id", "?1");
    return condition;
}

struct FlowTypeSum {
    std::string flow_type;
    std::int64_t sum;
};

// The flow types a month's totals count, in the order of MonthlyTotals' members; internal transfers count in none.
constexpr std::array<std::string_view, 4> MONTHLY_FLOW_TYPES
    = { "inflow", "outflow", "savings_transfer", "debt_payment" };

// The month's sums grouped by flow type, the form in which a sum that is not an integer has always failed the
// totals: the one-pass statement below comes here for its error.
Result<MonthlyTotals> monthly_totals_by_group(
    db::Connection& connection, std::int64_t person_id, const std::string& prefix, const std::string& upper)
{
    static const std::string sql
        = "SELECT flow_type, SUM(CASE WHEN is_refund=1 THEN -amount ELSE amount END) FROM transactions "
        + period_condition() + " GROUP BY flow_type";
    MonthlyTotals totals { .income = 0, .expenses = 0, .savings = 0, .debt_payments = 0 };
    TRY(db::query_each(
        connection, sql,
        [](db::Row& row) {
            return FlowTypeSum { .flow_type = row.get<std::string>(0), .sum = row.get<std::int64_t>(1) };
        },
        [&](const FlowTypeSum& sum) -> Result<void> {
            if (sum.flow_type == "inflow")
                totals.income = sum.sum;
            else if (sum.flow_type == "outflow")
                totals.expenses = sum.sum;
            else if (sum.flow_type == "savings_transfer")
                totals.savings = sum.sum;
            else if (sum.flow_type == "debt_payment")
                totals.debt_payments = sum.sum;
            return {};
        },
        person_id, prefix, upper));
    return totals;
}

// The month of an effective date as CAST(substr(date, 6, 2) AS INTEGER) gives it: the sixth and seventh characters,
// read as SQLite reads an integer from a text (leading white space, a sign, then digits up to the first other
// character; 0 without digits). A calendar date's two digits are the common case.
bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

std::int32_t month_of(std::string_view date)
{
    if (date.size() >= 7 && static_cast<unsigned char>(date[0] | date[1] | date[2] | date[3] | date[4]) < 0x80
        && is_digit(date[5]) && is_digit(date[6]))
        return (date[5] - '0') * 10 + (date[6] - '0');
    // Characters, not bytes: skip five and take two, each a lead byte with its continuation bytes.
    auto is_lead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    std::size_t at = 0;
    std::string part;
    for (int character = 0; at < date.size() && character < 7; ++character) {
        std::size_t end = at + 1;
        while (end < date.size() && !is_lead(date[end]))
            ++end;
        if (character >= 5)
            part.append(date.substr(at, end - at));
        at = end;
    }
    std::size_t i = 0;
    while (i < part.size() && (part[i] == ' ' || (part[i] >= '\t' && part[i] <= '\r')))
        ++i;
    bool negative = i < part.size() && part[i] == '-';
    if (i < part.size() && (part[i] == '-' || part[i] == '+'))
        ++i;
    std::int32_t value = 0;
    for (; i < part.size() && is_digit(part[i]); ++i)
        value = value * 10 + (part[i] - '0');
    return negative ? -value : value;
}

// A transaction of the year as its category totals read it. Its own category and amount count only when it has
// no split parts, so a value there that cannot be read fails the totals only then, as when the parts were joined
// in the statement: `unread` is then the index of the read's error.
struct YearRow {
    std::int64_t id;
    std::int32_t month;
    bool is_refund;
    std::int64_t category_id;
    std::int64_t signed_amount;
    std::optional<std::size_t> unread;
};

// A split part in the range of the year's ids; it counts only when its transaction is one of the year's, so a
// value that cannot be read fails the totals only then (`unread` as above).
struct SplitPart {
    std::int64_t category_id;
    std::int64_t amount;
    std::optional<std::size_t> unread;
};

// The parts of the split transactions in the range of ids of the year's rows, in the order of their transaction
// and their own id, found by transaction.
class SplitParts {
public:
    std::span<const SplitPart> of(std::int64_t transaction_id) const
    {
        if (!m_may_have_parts.test(slot(transaction_id)))
            return {};
        auto found = m_ranges.find(transaction_id);
        if (found == m_ranges.end())
            return {};
        return std::span(m_parts).subspan(found->second.first, found->second.second - found->second.first);
    }

    void add(std::int64_t transaction_id, const SplitPart& part)
    {
        // The parts come ordered by transaction, so each transaction's parts follow one another.
        auto& range = m_ranges.try_emplace(transaction_id, m_parts.size(), m_parts.size()).first->second;
        ++range.second;
        m_parts.push_back(part);
        m_may_have_parts.set(slot(transaction_id));
    }

private:
    static std::size_t slot(std::int64_t transaction_id) { return static_cast<std::uint64_t>(transaction_id) % SLOTS; }

    // Most transactions have no parts: one bit for each id's slot answers most of them without a search.
    static constexpr std::size_t SLOTS = 4096;
    std::bitset<SLOTS> m_may_have_parts;
    std::vector<SplitPart> m_parts;
    // Where the parts of each split transaction begin and end in m_parts.
    std::unordered_map<std::int64_t, std::pair<std::size_t, std::size_t>> m_ranges;
};

// The parts are read in one pass over their index between the lowest and the highest id of the year's rows.
// Parts of other transactions in that range are passed over later.
Result<SplitParts> read_split_parts(
    db::Connection& connection, const std::vector<YearRow>& rows, std::vector<AppError>& errors)
{
    SplitParts parts;
    if (rows.empty())
        return parts;
    auto [lowest, highest] = std::ranges::minmax(rows | std::views::transform(&YearRow::id));
    auto statement = TRY(db::Statement::prepare_kept(connection,
        "SELECT transaction_id, category_id, amount FROM transaction_splits "
        "WHERE transaction_id >= ?1 AND transaction_id <= ?2 ORDER BY transaction_id, id"));
    TRY(statement.bind(lowest, highest));
    while (TRY(statement.step())) {
        // A transaction id stored as anything but an integer matches no transaction.
        db::Row key = statement.row();
        auto transaction_id = key.get<std::int64_t>(0);
        if (key.error())
            continue;
        db::Row row = statement.row();
        SplitPart part { .category_id = row.get<std::int64_t>(1), .amount = row.get<std::int64_t>(2), .unread = {} };
        if (row.error()) {
            part.unread = errors.size();
            errors.push_back(*row.error());
        }
        parts.add(transaction_id, part);
    }
    return parts;
}

// The sums of the year's category totals by category and month, answered in that order as the page has always
// received them. A profile has a few dozen categories at most, so a category's sums are found by a plain search;
// its months 1 to 12 are an array. Other month numbers come only from effective dates that are not calendar dates
// and are kept in a map of their own.
class YearSums {
public:
    Result<void> add(std::int64_t category_id, std::int32_t month, std::int64_t amount)
    {
        if (month < 1 || month > 12) {
            auto& sum = m_other_months[{ category_id, month }];
            sum = TRY(money::add(sum, amount));
            return {};
        }
        CategorySums& category = find(category_id);
        auto index = static_cast<std::size_t>(month - 1);
        category.months[index] = TRY(money::add(category.months[index], amount));
        category.has_rows[index] = true;
        return {};
    }

    std::vector<CategoryMonthTotal> totals() const
    {
        std::vector<CategoryMonthTotal> totals;
        totals.reserve(m_categories.size() * 12 + m_other_months.size());
        for (const CategorySums& category : m_categories)
            for (std::size_t index = 0; index < 12; ++index)
                if (category.has_rows[index])
                    totals.push_back(CategoryMonthTotal { .category_id = category.category_id,
                        .month = static_cast<std::int32_t>(index + 1),
                        .total = category.months[index] });
        for (const auto& [key, total] : m_other_months)
            totals.push_back(CategoryMonthTotal { .category_id = key.first, .month = key.second, .total = total });
        std::ranges::sort(totals, {}, [](const CategoryMonthTotal& total) {
            return std::pair { total.category_id, total.month };
        });
        return totals;
    }

private:
    struct CategorySums {
        std::int64_t category_id;
        std::array<std::int64_t, 12> months {};
        std::array<bool, 12> has_rows {};
    };

    CategorySums& find(std::int64_t category_id)
    {
        auto found = std::ranges::find(m_categories, category_id, &CategorySums::category_id);
        if (found != m_categories.end())
            return *found;
        return m_categories.emplace_back(CategorySums { .category_id = category_id, .months = {}, .has_rows = {} });
    }

    std::vector<CategorySums> m_categories;
    std::map<std::pair<std::int64_t, std::int32_t>, std::int64_t> m_other_months;
};

}

namespace {

// One sum for each counted flow type, in one pass over the month's rows in index order: grouping the rows by flow
// type sent every row through SQLite's sorter first, a sixth of the read. A flow type without rows sums to NULL,
// which is a total of 0.
std::string monthly_sums_statement(std::string_view condition)
{
    std::string text = "SELECT ";
    for (std::string_view flow_type : MONTHLY_FLOW_TYPES) {
        text += text.size() > 7 ? ", " : "";
        text += "SUM(CASE flow_type WHEN '";
        text += flow_type;
        text += "' THEN signed END)";
    }
    return text
        + " FROM (SELECT flow_type, CASE WHEN is_refund=1 THEN -amount ELSE amount END AS signed "
          "FROM transactions "
        + std::string(condition) + ")";
}

// The same for a profile that keeps no account out of its budget, for which the budget's condition keeps every
// row: without it, no row's account is looked up among those left out.
const std::string& monthly_totals_of_every_account_sql()
{
    static const std::string sql
        = monthly_sums_statement("WHERE person_id = ?1 AND effective_date >= ?2 AND effective_date < ?3");
    return sql;
}

}

const std::string& monthly_totals_sql()
{
    static const std::string sql = monthly_sums_statement(period_condition());
    return sql;
}

const std::string& category_totals_sql()
{
    static const std::string sql = "SELECT category_id, SUM(signed) FROM (" + std::string(SIGNED_CATEGORY_ROWS) + ") "
        + period_condition() + " GROUP BY category_id";
    return sql;
}

namespace {

// The year's transactions without their split parts, in the order of the profile's period index, which holds every
// column read here: the rows themselves are never read. Joining the parts here would search their index once for
// every row of the year, for the few rows that have parts; the parts are read in one range instead
// (read_split_parts). The range alone selects exactly the rows that begin with the year's prefix. The month and the
// sign are worked out from the columns as read, which costs less than SQLite's evaluating them for every row.
std::string year_rows_statement(std::string_view condition)
{
    return "SELECT t.id, t.category_id, t.effective_date, t.amount, t.is_refund FROM transactions t "
           "WHERE t.person_id = ?1 AND t.effective_date >= ?2 AND t.effective_date < ?3"
        + std::string(condition);
}

// The same for a profile that keeps no account out of its budget: no row's account is looked up among those.
const std::string& category_totals_for_year_of_every_account_sql()
{
    static const std::string sql = year_rows_statement("");
    return sql;
}

}

const std::string& category_totals_for_year_sql()
{
    static const std::string sql
        = year_rows_statement(" AND " + transaction_repo::in_budget_condition("t.account_id", "?1"));
    return sql;
}

const std::string& typical_monthly_sql()
{
    static const std::string sql = "SELECT category_id, substr(effective_date, 1, 7) AS ym, SUM(signed) AS total "
                                   "FROM ("
        + std::string(SIGNED_CATEGORY_ROWS)
        + ") WHERE person_id = ?1 AND effective_date >= ?2 AND effective_date < ?3 AND "
        + transaction_repo::in_budget_condition("account_id", "?1") + " GROUP BY category_id, ym HAVING total <> 0";
    return sql;
}

namespace {

// A month's totals, for a profile that has (`some_out`) or has not rows on an account it does not count.
Result<MonthlyTotals> monthly_totals(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month, bool some_out)
{
    auto prefix = dates::month_prefix(year, month);
    auto upper = transaction_repo::prefix_upper_bound(prefix);
    // The page reads a month's totals at every visit of the month, where preparing the statement would be a good
    // part of so short a read.
    auto statement = TRY(db::Statement::prepare_kept(
        connection, some_out ? monthly_totals_sql() : monthly_totals_of_every_account_sql()));
    TRY(statement.bind(person_id, prefix, upper));
    MonthlyTotals totals { .income = 0, .expenses = 0, .savings = 0, .debt_payments = 0 };
    // A statement of sums without grouping answers one row, even for a month without rows.
    if (!TRY(statement.step()))
        return totals;
    db::Row row = statement.row();
    auto sum = [&](int column) { return row.get<std::optional<std::int64_t>>(column).value_or(0); };
    totals = MonthlyTotals { .income = sum(0), .expenses = sum(1), .savings = sum(2), .debt_payments = sum(3) };
    if (row.error())
        return monthly_totals_by_group(connection, person_id, prefix, upper);
    return totals;
}

}

Result<MonthlyTotals> get_monthly_totals(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    bool some_out = TRY(transaction_repo::keeps_accounts_out_of_budget(connection, person_id));
    return monthly_totals(connection, person_id, year, month, some_out);
}

Result<YearlyTotals> get_yearly_totals(db::Connection& connection, std::int64_t person_id, std::int32_t year)
{
    YearlyTotals totals { .year = year, .months = {} };
    totals.months.reserve(12);
    // Whether any account is left out is asked once for the twelve months.
    bool some_out = TRY(transaction_repo::keeps_accounts_out_of_budget(connection, person_id));
    for (std::int32_t month = 1; month <= 12; ++month) {
        auto monthly = TRY(monthly_totals(connection, person_id, year, month, some_out));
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
    auto prefix = dates::month_prefix(year, month);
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
    auto prefix = dates::year_prefix(year);
    std::vector<YearRow> rows;
    std::vector<AppError> errors;
    {
        bool some_out = TRY(transaction_repo::keeps_accounts_out_of_budget(connection, person_id));
        auto statement = TRY(db::Statement::prepare_kept(
            connection, some_out ? category_totals_for_year_sql() : category_totals_for_year_of_every_account_sql()));
        TRY(statement.bind(person_id, prefix, transaction_repo::prefix_upper_bound(prefix)));
        std::string effective_date;
        while (TRY(statement.step())) {
            db::Row row = statement.row();
            auto id = row.get<std::int64_t>(0);
            row.get_into(2, effective_date);
            if (row.error())
                return std::unexpected(*row.error());
            // A refund is a row whose flag is the integer 1; a flag of any other kind marks none.
            db::Row flag = statement.row();
            bool is_refund = flag.get<std::int64_t>(4) == 1 && !flag.error();
            YearRow year_row { .id = id,
                .month = month_of(effective_date),
                .is_refund = is_refund,
                .category_id = 0,
                .signed_amount = 0,
                .unread = {} };
            db::Row own = statement.row();
            year_row.category_id = own.get<std::int64_t>(1);
            auto amount = own.get<std::int64_t>(3);
            auto signed_amount = is_refund ? money::subtract(0, amount) : Result<std::int64_t>(amount);
            if (own.error() || !signed_amount) {
                year_row.unread = errors.size();
                errors.push_back(own.error() ? *own.error() : signed_amount.error());
            } else {
                year_row.signed_amount = *signed_amount;
            }
            rows.push_back(year_row);
        }
    }
    auto parts = TRY(read_split_parts(connection, rows, errors));

    // The rows are summed in the order in which a join of the transactions with their parts yields them: each
    // transaction in index order, a split one through its parts in their order.
    YearSums sums;
    for (const YearRow& row : rows) {
        auto own_parts = parts.of(row.id);
        if (own_parts.empty()) {
            if (row.unread)
                return std::unexpected(errors[*row.unread]);
            TRY(sums.add(row.category_id, row.month, row.signed_amount));
            continue;
        }
        for (const SplitPart& part : own_parts) {
            if (part.unread)
                return std::unexpected(errors[*part.unread]);
            auto amount = row.is_refund ? TRY(money::subtract(0, part.amount)) : part.amount;
            TRY(sums.add(part.category_id, row.month, amount));
        }
    }
    return sums.totals();
}

namespace {

// A row of "id, date, amount, counterparty, description, flow_type, import_batch_id".
DuplicateCandidate map_duplicate_candidate(db::Row& row)
{
    return DuplicateCandidate { .id = row.get<std::int64_t>(0),
        .date = row.get<std::string>(1),
        .amount = row.get<std::int64_t>(2),
        .counterparty = row.get<std::optional<std::string>>(3),
        .description = row.get<std::optional<std::string>>(4),
        .flow_type = row.get<std::string>(5),
        .imported = !row.is_null(6) };
}

// A row of "id, date, amount, counterparty, flow_type".
// The rows of a statement that selects id, date, amount, counterparty and flow type, read into one record.
Result<void> visit_booked_candidates(db::Statement& statement, const VisitBooked& visit)
{
    BookedCandidate candidate {};
    while (TRY(statement.step())) {
        db::Row row = statement.row();
        candidate.id = row.get<std::int64_t>(0);
        row.get_into(1, candidate.date);
        candidate.amount = row.get<std::int64_t>(2);
        row.get_into(3, candidate.counterparty);
        row.get_into(4, candidate.flow_type);
        if (row.error())
            return std::unexpected(*row.error());
        visit(candidate);
    }
    return {};
}

}

Result<std::vector<DuplicateCandidate>> duplicate_candidates(db::Connection& connection, std::int64_t person_id,
    std::int64_t amount, std::string_view flow_type, const DuplicateWindow& window, std::int64_t exclude_id)
{
    return db::query_all(connection,
        "SELECT id, date, amount, counterparty, description, flow_type, import_batch_id FROM transactions "
        "WHERE person_id = ?1 AND amount = ?2 AND flow_type = ?3 AND date >= ?4 AND date <= ?5 AND id != ?6 "
        "AND effective_date >= ?7 AND effective_date <= ?8",
        map_duplicate_candidate, person_id, amount, flow_type, window.booked_from, window.booked_to, exclude_id,
        window.effective_from, window.effective_to);
}

const std::string& hashless_in_window_sql()
{
    static const std::string sql = "SELECT id, date, amount, counterparty, flow_type FROM transactions "
                                   "WHERE person_id = ?1 AND import_hash IS NULL AND date >= ?2 AND date <= ?3 "
                                   "AND effective_date >= ?4 AND effective_date <= ?5 "
                                   "AND (?6 IS NULL OR account_id = ?6)";
    return sql;
}

const std::string& hashless_on_account_in_window_sql()
{
    // Every row belongs to a profile, so the account's rows are read as those of each profile, from the index of
    // the payments booked by hand (which holds the account) and never the rows; named, since the index of accounts
    // by profile looks as good to the planner and reads every row it finds.
    static const std::string sql = "SELECT id, date, amount, counterparty, flow_type FROM transactions "
                                   "INDEXED BY idx_transactions_booked_by_hand "
                                   "WHERE person_id IN (SELECT id FROM persons) AND account_id = ?1 "
                                   "AND import_hash IS NULL AND date >= ?2 AND date <= ?3 "
                                   "AND effective_date >= ?4 AND effective_date <= ?5";
    return sql;
}

Result<void> visit_hashless_in_window(db::Connection& connection, std::int64_t person_id,
    std::optional<std::int64_t> account_id, const DuplicateWindow& window, const VisitBooked& visit)
{
    auto statement = TRY(db::Statement::prepare(connection, hashless_in_window_sql()));
    TRY(statement.bind(
        person_id, window.booked_from, window.booked_to, window.effective_from, window.effective_to, account_id));
    return visit_booked_candidates(statement, visit);
}

Result<void> visit_hashless_on_account_in_window(
    db::Connection& connection, std::int64_t account_id, const DuplicateWindow& window, const VisitBooked& visit)
{
    auto statement = TRY(db::Statement::prepare(connection, hashless_on_account_in_window_sql()));
    TRY(statement.bind(account_id, window.booked_from, window.booked_to, window.effective_from, window.effective_to));
    return visit_booked_candidates(statement, visit);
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
        if (text::normalize_match_key(counterparty) == match_key)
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
