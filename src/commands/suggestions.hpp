#pragma once

#include <cstdint>
#include <vector>

#include "commands/arguments.hpp"
#include "db/db_state.hpp"
#include "services/suggestion_service.hpp"

namespace commands {

// Over the current local month and the five before it, today included. Only reads.
[[nodiscard]] Result<std::vector<RecurringSuggestion>> suggest_recurring(DbState& db, PersonArgs args);

}
