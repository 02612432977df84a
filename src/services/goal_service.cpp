/*
 * Checks a savings goal's values before any transaction opens, then writes the row and its audit
 * entry and reads the row back inside one transaction, so an error at any step leaves neither
 * behind.
 */
#include "services/goal_service.hpp"

#include "core/format.hpp"
#include "core/money.hpp"
#include "core/text_helpers.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"
#include "repositories/audit_values.hpp"

namespace goal_service {

Result<std::string> trimmed_goal_name(std::string_view name)
{
    auto trimmed = text::trim_white_space(name);
    if (trimmed.empty())
        return std::unexpected(AppError::validation("Goal name cannot be empty"));
    return trimmed;
}

Result<SavingsGoal> create_goal(db::Connection& connection, const NewGoal& goal)
{
    TRY(money::check_amount(goal.target_amount, "Target amount"));
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<SavingsGoal> {
        auto& c = scope.connection();
        auto id = TRY(goal_repo::insert(c, goal));
        // The audit entry needs the id that the insert has just given.
        TRY(audit_repo::log_creation(c, "savings_goals", id, goal, record::Description<NewGoal>::recorded));
        return found_or(goal_repo::get(c, id), AppError::not_found("Goal not found after insert"));
    });
}

Result<SavingsGoal> update_goal(db::Connection& connection, GoalChange change)
{
    const std::int64_t id = change.id;
    TRY(money::check_amount(change.target_amount, "Target amount"));
    // Trimmed before both writes, so the row and its audit entry carry the same name: "  Car "
    // becomes "Car" in each.
    change.name = text::trim_white_space(change.name);
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<SavingsGoal> {
        auto& c = scope.connection();
        // No row changed means no such goal; returning here keeps an audit entry from being logged
        // for it.
        if (TRY(goal_repo::update(c, change)) == 0)
            return std::unexpected(AppError::not_found(text::format("Goal {} not found", id)));
        // Only the new state decides, not the stored one: switching a goal back on is logged as an
        // update.
        auto action = change.is_active ? AuditAction::Update : AuditAction::Deactivate;
        TRY(audit_repo::log(c,
            AuditEntry { .table = "savings_goals",
                .record_id = id,
                .action = action,
                .new_values = audit_repo::values_of(change, record::Description<GoalChange>::recorded) }));
        return found_or(goal_repo::get(c, id), AppError::not_found(text::format("Goal {} not found after update", id)));
    });
}

}
