#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/arguments.hpp"
#include "db/db_state.hpp"
#include "repositories/goal_repo.hpp"

// The savings goal commands. None of them emits an event: the finances screen reloads its goals after its own
// saves.
namespace commands {

struct GoalProgressArgs {
    std::int64_t category_id;
    std::int64_t person_id;
};

[[nodiscard]] Result<SavingsGoal> create_goal(DbState& db, NewGoal goal);

}

template <> struct record::Description<commands::GoalProgressArgs> {
    using R = commands::GoalProgressArgs;
    static constexpr std::string_view name = "GoalProgressArgs";
    static constexpr auto fields
        = std::make_tuple(required("categoryId", &R::category_id), required("personId", &R::person_id));
};
