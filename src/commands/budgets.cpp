#include "commands/budgets.hpp"

#include <nlohmann/json.hpp>

namespace commands {

namespace {

// The month whose planned amounts changed; the page reloads that month.
nlohmann::json month_payload(std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    return { { "month", month }, { "person_id", person_id }, { "year", year } };
}

}

Result<std::vector<Budget>> list_budgets(DbState& db, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    auto lock = TRY(db.lock());
    return budget_repo::list_for_month(lock.connection(), person_id, year, month);
}

Result<std::vector<Budget>> list_budgets_for_year(DbState& db, std::int64_t person_id, std::int32_t year)
{
    auto lock = TRY(db.lock());
    return budget_repo::list_for_year(lock.connection(), person_id, year);
}

Result<void> set_budget(DbState& db, AppHandle& app, std::int64_t person_id, std::int64_t category_id,
    std::int32_t year, std::int32_t month, std::int64_t planned_amount)
{
    TRY(budget_service::check_budget_input(month, planned_amount));
    auto lock = TRY(db.lock());
    TRY(budget_service::set_budget(lock.connection(), person_id, category_id, year, month, planned_amount));
    app.emit("budgets:updated", month_payload(person_id, year, month));
    return {};
}

Result<void> lock_month(
    DbState& db, AppHandle& app, std::int64_t person_id, std::int32_t year, std::int32_t month, bool locked)
{
    auto lock = TRY(db.lock());
    TRY(budget_service::lock_month(lock.connection(), person_id, year, month, locked));
    // The payload names the month only; the page reads the new state back.
    app.emit("budgets:locked", month_payload(person_id, year, month));
    return {};
}

Result<std::int64_t> copy_budgets_forward(DbState& db, AppHandle& app, std::int64_t person_id, std::int32_t src_year,
    std::int32_t src_month, std::int32_t dst_year, std::int32_t dst_month, bool overwrite)
{
    TRY(budget_service::check_copy_months(src_month, dst_month));
    auto lock = TRY(db.lock());
    auto rows_copied = TRY(budget_service::copy_budgets_forward(lock.connection(), person_id, src_year, src_month,
        dst_year, dst_month, overwrite ? CopyMode::Overwrite : CopyMode::KeepExisting));
    app.emit("budgets:updated", month_payload(person_id, dst_year, dst_month));
    return rows_copied;
}

Result<std::pair<std::int64_t, std::int64_t>> preview_budgets_forward(DbState& db, std::int64_t person_id,
    std::int32_t src_year, std::int32_t src_month, std::int32_t dst_year, std::int32_t dst_month)
{
    TRY(budget_service::check_copy_months(src_month, dst_month));
    auto lock = TRY(db.lock());
    return budget_service::preview_budgets_forward(
        lock.connection(), person_id, src_year, src_month, dst_year, dst_month);
}

}
