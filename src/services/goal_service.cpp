#include "services/goal_service.hpp"

#include <nlohmann/json.hpp>

#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "core/text_helpers.hpp"
#include "db/money.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"

namespace goal_service {

namespace {

nlohmann::json optional_text(const std::optional<std::string>& text)
{
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}

Result<std::string> trimmed_goal_name(std::string_view name)
{
    auto trimmed = core::trim_white_space(name);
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
        nlohmann::json created = {
            { "name", goal.name },
            { "person_id", goal.person_id },
            { "target_amount", goal.target_amount },
            { "target_date", optional_text(goal.target_date) },
        };
        TRY(audit_repo::log(c,
            AuditEntry { .table = "savings_goals",
                .record_id = id,
                .action = AuditAction::Create,
                .new_values = json_value_to_string(created),
                .person_id = goal.person_id }));
        auto stored = TRY(goal_repo::get(c, id));
        if (!stored)
            return std::unexpected(AppError::not_found("Goal not found after insert"));
        return std::move(*stored);
    });
}

Result<SavingsGoal> update_goal(db::Connection& connection, GoalChange change)
{
    const std::int64_t id = change.id;
    TRY(money::check_amount(change.target_amount, "Target amount"));
    change.name = core::trim_white_space(change.name);
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<SavingsGoal> {
        auto& c = scope.connection();
        if (TRY(goal_repo::update(c, change)) == 0)
            return std::unexpected(AppError::not_found(text::format("Goal {} not found", id)));
        nlohmann::json changed = {
            { "is_active", change.is_active },
            { "name", change.name },
            { "target_amount", change.target_amount },
            { "target_date", optional_text(change.target_date) },
        };
        auto action = change.is_active ? AuditAction::Update : AuditAction::Deactivate;
        TRY(audit_repo::log(c,
            AuditEntry { .table = "savings_goals",
                .record_id = id,
                .action = action,
                .new_values = json_value_to_string(changed) }));
        auto stored = TRY(goal_repo::get(c, id));
        if (!stored)
            return std::unexpected(AppError::not_found(text::format("Goal {} not found after update", id)));
        return std::move(*stored);
    });
}

}
