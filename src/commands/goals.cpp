/*
 * Creates a savings goal; a name that fails trimming is refused before the database lock is taken.
 */
#include "commands/goals.hpp"

#include "services/goal_service.hpp"

namespace commands {

Result<SavingsGoal> create_goal(DbState& db, NewGoal goal)
{
    goal.name = TRY(goal_service::trimmed_goal_name(goal.name));
    auto lock = TRY(db.lock());
    return goal_service::create_goal(lock.connection(), goal);
}

}
