/*
 * Reads and writes the budgets table, whose rows are keyed by profile, category, year and month.
 * The list queries and the upsert build their SQL from one column tuple; the lock, copy and count
 * statements are written out. A month's lock lives only in the flags of its rows, so lock queries
 * look at the whole month and not at one category's row. The writes here do not consult the lock:
 * a caller that must respect it asks is_month_locked first.
 */
#include "repositories/budget_repo.hpp"

#include "core/json_writer.hpp"
#include "repositories/column_table.hpp"

namespace budget_repo {

namespace {

using column_table::inserted;

// Every stored column of a budget row: the one place that names them. An insert writes the planned month; the
// lock flag starts as the schema's default and only the month's lock moves it.
constexpr auto COLUMNS = std::make_tuple(column_table::read_only("id", &Budget::id),
    inserted("person_id", &NewBudget::person_id), inserted("category_id", &NewBudget::category_id),
    inserted("year", &NewBudget::year), inserted("month", &NewBudget::month),
    inserted("planned_amount", &NewBudget::planned_amount), column_table::read_only("is_locked", &Budget::is_locked));

// Fits rows of statements built from the same COLUMNS; a query with its own column list needs its
// own mapping.
Budget map_budget_row(db::Row& row)
{
    return column_table::map_row<Budget>(COLUMNS, row);
}

}

Result<std::vector<Budget>> list_for_year(db::Connection& connection, std::int64_t person_id, std::int32_t year)
{
    // Built once, on the first call; only the bound profile and year differ between calls.
    static const std::string sql = column_table::select_statement(
        COLUMNS, "budgets", "WHERE person_id = ?1 AND year = ?2 ORDER BY month, category_id");
    return db::query_all(connection, sql, map_budget_row, person_id, year);
}

Result<std::vector<Budget>> list_for_month(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    static const std::string sql = column_table::select_statement(
        COLUMNS, "budgets", "WHERE person_id = ?1 AND year = ?2 AND month = ?3 ORDER BY category_id");
    return db::query_all(connection, sql, map_budget_row, person_id, year, month);
}

Result<std::optional<std::pair<std::int32_t, std::int32_t>>> first_locked_month_of_categories(
    db::Connection& connection, std::int64_t first_category_id, std::int64_t second_category_id)
{
    // The inner query accepts a locked row of any category, because one flag locks the whole
    // month. If category 4 has an unlocked row in March and category 9 a locked one for the same
    // profile, March is found for category 4. The order makes the single row kept the earliest.
    return db::query_optional(
        connection, R"(
SELECT b.year, b.month FROM budgets b
WHERE b.category_id IN (?1, ?2)
  AND EXISTS (SELECT 1 FROM budgets l
              WHERE l.person_id = b.person_id AND l.year = b.year AND l.month = b.month AND l.is_locked = 1)
ORDER BY b.year, b.month
LIMIT 1)",
        [](db::Row& row) { return std::make_pair(row.get<std::int32_t>(0), row.get<std::int32_t>(1)); },
        first_category_id, second_category_id);
}

Result<bool> is_month_locked(db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    // MAX over no rows is NULL, which COALESCE turns into 0, so there is always a value to read.
    // Flags 0, 1, 0 give 1.
    return db::query_value<bool>(connection,
        "SELECT COALESCE(MAX(is_locked), 0) FROM budgets WHERE person_id = ?1 AND year = ?2 AND month = ?3", person_id,
        year, month);
}

Result<void> upsert_planned_amount(db::Connection& connection, const NewBudget& budget)
{
    // The conflict target needs a unique index on exactly these four columns. Only the amount is
    // in the SET list, which is why an existing row keeps its id and lock flag.
    static const std::string sql = column_table::insert_statement(COLUMNS, "budgets")
        + " ON CONFLICT(person_id, category_id, year, month) DO UPDATE SET planned_amount = excluded.planned_amount";
    TRY(column_table::execute_with(connection, sql, column_table::inserted_values(COLUMNS, budget)));
    return {};
}

Result<std::int64_t> set_month_locked(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month, bool locked)
{
    // A month without rows answers 0 and stays unlocked, as there is no row to hold the flag. Rows
    // that already have the wanted flag are counted too.
    return db::execute(connection,
        "UPDATE budgets SET is_locked = ?1 WHERE person_id = ?2 AND year = ?3 AND month = ?4", locked, person_id, year,
        month);
}

Result<std::int64_t> copy_month(db::Connection& connection, std::int64_t person_id, std::int32_t src_year,
    std::int32_t src_month, std::int32_t dst_year, std::int32_t dst_month, CopyMode mode)
{
    // The change count of INSERT OR REPLACE counts the inserted rows only, not the rows the replace removed, so
    // both forms answer the number of rows written into the destination.
    constexpr auto overwrite_sql
        = R"(INSERT OR REPLACE INTO budgets (person_id, category_id, year, month, planned_amount)
           SELECT person_id, category_id, ?4, ?5, planned_amount FROM budgets
           WHERE person_id = ?1 AND year = ?2 AND month = ?3)";
    constexpr auto keep_sql = R"(INSERT OR IGNORE INTO budgets (person_id, category_id, year, month, planned_amount)
           SELECT person_id, category_id, ?4, ?5, planned_amount FROM budgets
           WHERE person_id = ?1 AND year = ?2 AND month = ?3)";
    // Both statements number their parameters alike, so one argument list serves either. With
    // three source rows, one of them already planned in the destination, keeping answers 2 and
    // overwriting 3.
    return db::execute(connection, mode == CopyMode::Overwrite ? overwrite_sql : keep_sql, person_id, src_year,
        src_month, dst_year, dst_month);
}

Result<std::int64_t> count_for_month(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    return db::query_value<std::int64_t>(connection,
        "SELECT count(*) FROM budgets WHERE person_id = ?1 AND year = ?2 AND month = ?3", person_id, year, month);
}

Result<std::int64_t> count_shared_categories(db::Connection& connection, std::int64_t person_id, std::int32_t src_year,
    std::int32_t src_month, std::int32_t dst_year, std::int32_t dst_month)
{
    // These are the rows a keeping copy skips and an overwriting one replaces. Source categories
    // 1, 2, 3 and destination categories 2, 3, 5 give 2.
    return db::query_value<std::int64_t>(connection,
        R"(SELECT count(*) FROM budgets WHERE person_id = ?1 AND year = ?2 AND month = ?3
           AND category_id IN (SELECT category_id FROM budgets WHERE person_id = ?1 AND year = ?4 AND month = ?5))",
        person_id, src_year, src_month, dst_year, dst_month);
}

Result<std::optional<std::int64_t>> planned_amount(
    db::Connection& connection, std::int64_t person_id, std::int64_t category_id, std::int32_t year, std::int32_t month)
{
    return db::query_value<std::optional<std::int64_t>>(connection,
        "SELECT planned_amount FROM budgets WHERE person_id = ?1 AND category_id = ?2 AND year = ?3 AND month = ?4",
        person_id, category_id, year, month);
}

}
