#include "commands/goals.hpp"

#include "services/goal_service.hpp"

namespace commands {

Result<std::vector<SavingsGoal>> list_goals(DbState& db, PersonArgs args)
{
    auto lock = TRY(db.lock());
    return goal_repo::list_active(lock.connection(), args.person_id);
}

Result<SavingsGoal> create_goal(DbState& db, NewGoal goal)
{
    goal.name = TRY(goal_service::trimmed_goal_name(goal.name));
    auto lock = TRY(db.lock());
    return goal_service::create_goal(lock.connection(), goal);
}

Result<SavingsGoal> update_goal(DbState& db, GoalChange change)
{
    auto lock = TRY(db.lock());
    return goal_service::update_goal(lock.connection(), std::move(change));
}

Result<std::int64_t> get_goal_progress(DbState& db, GoalProgressArgs args)
{
    auto lock = TRY(db.lock());
    return goal_repo::progress(lock.connection(), args.category_id, args.person_id);
}

}
