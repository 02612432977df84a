#include "commands/goals.hpp"

#include "services/goal_service.hpp"

namespace commands {

Result<std::vector<SavingsGoal>> list_goals(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return goal_repo::list_active(lock.connection(), person_id);
}

Result<SavingsGoal> create_goal(DbState& db, std::int64_t person_id, std::string name, std::int64_t target_amount,
    std::optional<std::string> target_date, std::optional<std::int64_t> category_id)
{
    auto trimmed = TRY(goal_service::trimmed_goal_name(name));
    auto lock = TRY(db.lock());
    return goal_service::create_goal_tx(lock.connection(),
        NewGoal {
            .person_id = person_id,
            .name = std::move(trimmed),
            .target_amount = target_amount,
            .target_date = std::move(target_date),
            .category_id = category_id,
        });
}

Result<SavingsGoal> update_goal(DbState& db, std::int64_t id, std::string name, std::int64_t target_amount,
    std::optional<std::string> target_date, std::optional<std::int64_t> category_id, bool is_active)
{
    auto lock = TRY(db.lock());
    return goal_service::update_goal_tx(lock.connection(), id,
        GoalChange {
            .name = std::move(name),
            .target_amount = target_amount,
            .target_date = std::move(target_date),
            .category_id = category_id,
            .is_active = is_active,
        });
}

Result<std::int64_t> get_goal_progress(DbState& db, std::int64_t category_id, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return goal_repo::progress(lock.connection(), category_id, person_id);
}

}
