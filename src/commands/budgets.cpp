/*
 * Runs the budget commands by passing their arguments to budget_service under the database lock. A
 * failing step returns its error at once through TRY, so the page hears of a change only after the
 * service call has succeeded. The preview emits no event.
 */
#include "commands/budgets.hpp"

#include <nlohmann/json.hpp>

namespace commands {

namespace {

// The month whose planned amounts changed; the page reloads that month.
nlohmann::json month_payload(std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    // Each inner pair starts with a string, so nlohmann builds an object, not an array:
    // {"month":3,"person_id":7,"year":2024}.
    return { { "month", month }, { "person_id", person_id }, { "year", year } };
}

}

Result<void> set_budget(DbState& db, AppHandle& app, BudgetArgs budget)
{
    // Checked before the lock, so bad input is refused without waiting for the database.
    TRY(budget_service::check_budget_input(budget.month, budget.planned_amount));
    auto lock = TRY(db.lock());
    TRY(budget_service::set_budget(
        lock.connection(), budget.person_id, budget.category_id, budget.year, budget.month, budget.planned_amount));
    app.emit("budgets:updated", month_payload(budget.person_id, budget.year, budget.month));
    return {};
}

Result<void> lock_month(DbState& db, AppHandle& app, MonthLockArgs args)
{
    auto lock = TRY(db.lock());
    TRY(budget_service::lock_month(lock.connection(), args.person_id, args.year, args.month, args.locked));
    // The payload names the month only; the page reads the new state back.
    app.emit("budgets:locked", month_payload(args.person_id, args.year, args.month));
    return {};
}

Result<std::int64_t> copy_budgets_forward(DbState& db, AppHandle& app, BudgetCopy copy)
{
    TRY(budget_service::check_copy_months(copy.src_month, copy.dst_month));
    auto lock = TRY(db.lock());
    // The flag becomes a CopyMode here; the page sends only a boolean.
    auto rows_copied = TRY(budget_service::copy_budgets_forward(lock.connection(), copy.person_id, copy.src_year,
        copy.src_month, copy.dst_year, copy.dst_month, copy.overwrite ? CopyMode::Overwrite : CopyMode::KeepExisting));
    // Names the destination month, and is sent even when rows_copied is 0.
    app.emit("budgets:updated", month_payload(copy.person_id, copy.dst_year, copy.dst_month));
    return rows_copied;
}

Result<std::pair<std::int64_t, std::int64_t>> preview_budgets_forward(DbState& db, BudgetCopyPreview copy)
{
    TRY(budget_service::check_copy_months(copy.src_month, copy.dst_month));
    auto lock = TRY(db.lock());
    return budget_service::preview_budgets_forward(
        lock.connection(), copy.person_id, copy.src_year, copy.src_month, copy.dst_year, copy.dst_month);
}

}
