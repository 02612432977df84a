/*
 * Reads, for one person, the category names, the tracked names and the transactions that
 * suggestions draw on. The first two are collected whole before they are returned, while
 * transactions go to a callback one at a time, so no list of them is built here. Each mapper reads
 * columns by position, so a SELECT list and its mapper have to change together. A failed read ends
 * the function with that error.
 */
#include "repositories/suggestion_repo.hpp"

#include <algorithm>
#include <iterator>

namespace suggestion_repo {

namespace {

constexpr std::string_view CATEGORY_NAMES_SQL = "SELECT id, name FROM categories WHERE person_id = ?1";

constexpr std::string_view TRACKED_RECURRING_ITEMS_SQL = R"(SELECT name, flow_type FROM recurring_items
WHERE person_id = ?1 AND deleted_at IS NULL AND is_active = 1)";

// The constant second column gives this query the same two-text shape as its neighbours, so one
// mapper in `tracked_names` serves all three.
constexpr std::string_view TRACKED_COMMITMENTS_SQL = R"(SELECT name, 'outflow' FROM periodic_commitments
WHERE person_id = ?1 AND deleted_at IS NULL AND is_active = 1)";

// DISTINCT folds repeated payments: twelve with the same counterparty and flow type give one row.
// It compares the untrimmed text, so "Shop" and "Shop " stay two.
constexpr std::string_view TRACKED_COMMITMENT_PAYMENTS_SQL = R"(SELECT DISTINCT t.counterparty, t.flow_type
FROM commitment_payments cp
JOIN periodic_commitments c ON c.id = cp.commitment_id
JOIN transactions t ON t.id = cp.transaction_id
WHERE c.person_id = ?1 AND c.deleted_at IS NULL AND c.is_active = 1
  AND t.counterparty IS NOT NULL AND trim(t.counterparty) <> '')";

// The window's two ends test different columns. For 2024-01-01 to 2024-04-01, a row booked
// 2023-12-30 but effective 2024-01-01 is in, and one booked 2024-04-01 is out whatever its
// effective date.
constexpr std::string_view COUNTERPARTY_ROWS_SQL
    = R"(SELECT counterparty, effective_date, date, amount, category_id, flow_type FROM transactions
WHERE person_id = ?1 AND flow_type IN ('inflow', 'outflow') AND is_refund = 0
  AND counterparty IS NOT NULL AND trim(counterparty) <> ''
  AND effective_date >= ?2 AND date < ?3)";

// A failed column read shows up in `row.error()`, so the result is usable only after the caller
// has checked that.
CounterpartyRow map_counterparty_row(db::Row& row)
{
    return CounterpartyRow {
        .counterparty = row.get<std::string>(0),
        .effective_date = row.get<std::string>(1),
        .date = row.get<std::string>(2),
        .amount = row.get<std::int64_t>(3),
        .category_id = row.get<std::int64_t>(4),
        .flow_type = row.get<std::string>(5),
    };
}

}

Result<std::map<std::int64_t, std::string>> category_names(db::Connection& connection, std::int64_t person_id)
{
    auto rows = TRY(db::query_all(
        connection, CATEGORY_NAMES_SQL,
        [](db::Row& row) {
            return std::pair { row.get<std::int64_t>(0), row.get<std::string>(1) };
        },
        person_id));
    return std::map<std::int64_t, std::string>(rows.begin(), rows.end());
}

Result<std::vector<std::pair<std::string, std::string>>> tracked_names(
    db::Connection& connection, std::int64_t person_id)
{
    std::vector<std::pair<std::string, std::string>> names;
    for (std::string_view sql :
        { TRACKED_RECURRING_ITEMS_SQL, TRACKED_COMMITMENTS_SQL, TRACKED_COMMITMENT_PAYMENTS_SQL }) {
        auto rows = TRY(db::query_all(
            connection, sql,
            [](db::Row& row) {
                return std::pair { row.get<std::string>(0), row.get<std::string>(1) };
            },
            person_id));
        // Pairs are appended without merging, so a name found by two sources appears twice.
        std::ranges::move(rows, std::back_inserter(names));
    }
    return names;
}

Result<void> query_counterparty_transactions(db::Connection& connection, std::int64_t person_id,
    std::string_view window_start, std::string_view window_end, const std::function<void(CounterpartyRow&&)>& each)
{
    auto statement = TRY(db::Statement::prepare(connection, COUNTERPARTY_ROWS_SQL));
    TRY(statement.bind(person_id, window_start, window_end));
    while (TRY(statement.step())) {
        db::Row row = statement.row();
        CounterpartyRow mapped = map_counterparty_row(row);
        // Checked before the hand-over, so `each` never gets a partly read row. If the third row
        // fails, `each` has already received two.
        if (row.error())
            return std::unexpected(*row.error());
        each(std::move(mapped));
    }
    return {};
}

}
