#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

class JsonWriter;

// What is planned: the amount of one category of one profile in one calendar month.
struct NewBudget {
    std::int64_t person_id;
    std::int64_t category_id;
    std::int32_t year;
    // 1 to 12, enforced by the table.
    std::int32_t month;
    // Cents, never negative (enforced by the table).
    std::int64_t planned_amount;
};

// One stored budget row. A month counts as locked while any of its rows carries the lock flag; there is no
// separate table of locks.
struct Budget : NewBudget {
    std::int64_t id;
    bool is_locked;
};

template <> struct record::Description<Budget> {
    using R = Budget;
    static constexpr std::string_view name = "Budget";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("person_id", &R::person_id),
        required("category_id", &R::category_id), required("year", &R::year), required("month", &R::month),
        required("planned_amount", &R::planned_amount), required("is_locked", &R::is_locked));
};

// Whether a copy into a month that already plans a category keeps the planned amount there or replaces it.
enum class CopyMode { KeepExisting, Overwrite };

namespace budget_repo {

// The profile's budgets of a year, by month, then category id.
[[nodiscard]] Result<std::vector<Budget>> list_for_year(
    db::Connection& connection, std::int64_t person_id, std::int32_t year);
// The profile's budgets of one month, by category id.
[[nodiscard]] Result<std::vector<Budget>> list_for_month(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month);
// The earliest month, as (year, month), in which either category has a budget row while the month is locked for
// that row's profile; none when there is no such month.
[[nodiscard]] Result<std::optional<std::pair<std::int32_t, std::int32_t>>> first_locked_month_of_categories(
    db::Connection& connection, std::int64_t first_category_id, std::int64_t second_category_id);

// True when at least one budget row of the month is locked; a month without rows is unlocked.
// The planned amount of the budget row, none when the column is NULL; a missing row is the "no rows" error.
[[nodiscard]] Result<std::optional<std::int64_t>> planned_amount(db::Connection& connection, std::int64_t person_id,
    std::int64_t category_id, std::int32_t year, std::int32_t month);
[[nodiscard]] Result<bool> is_month_locked(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month);

// Inserts the category's row of the month or sets the planned amount of the existing one, which keeps its id and
// its lock flag.
[[nodiscard]] Result<void> upsert_planned_amount(db::Connection& connection, const NewBudget& budget);
// Sets or clears the lock flag on every row the month has now; answers how many rows that touched.
[[nodiscard]] Result<std::int64_t> set_month_locked(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month, bool locked);

// Copies every budget row of the source month into the destination month in one statement and answers the
// number of rows inserted. Keeping skips a category the destination already plans; overwriting replaces that row
// by a new one (a new id) with the source amount. New rows start unlocked.
[[nodiscard]] Result<std::int64_t> copy_month(db::Connection& connection, std::int64_t person_id, std::int32_t src_year,
    std::int32_t src_month, std::int32_t dst_year, std::int32_t dst_month, CopyMode mode);
// The number of budget rows of the month.
[[nodiscard]] Result<std::int64_t> count_for_month(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month);
// The number of the source month's rows whose category also has a row in the destination month.
[[nodiscard]] Result<std::int64_t> count_shared_categories(db::Connection& connection, std::int64_t person_id,
    std::int32_t src_year, std::int32_t src_month, std::int32_t dst_year, std::int32_t dst_month);

}
