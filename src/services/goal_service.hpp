#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "repositories/goal_repo.hpp"

// The rules of savings goals. Each write runs in one database transaction with its audit row; goals emit no
// events. Beyond the name, values are not checked here: the table refuses a target that is not positive and
// unknown profiles or categories, and such a refusal rolls the whole write back.
namespace goal_service {

// The name without white space at either end; a name that is nothing but white space is refused, before any
// data is touched.
[[nodiscard]] Result<std::string> trimmed_goal_name(std::string_view name);

// Inserts the goal (its name already trimmed) with its audit row and answers it as stored.
[[nodiscard]] Result<SavingsGoal> create_goal(db::Connection& connection, const NewGoal& goal);

// Writes the change with the name trimmed. An empty name is stored as it is: only creating refuses it. Switching
// the goal inactive is logged as its deactivation, which takes it off the list.
[[nodiscard]] Result<SavingsGoal> update_goal(db::Connection& connection, GoalChange change);

}
