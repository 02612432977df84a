#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/arguments.hpp"
#include "db/db_state.hpp"
#include "repositories/debt_repo.hpp"

// The debt commands. None of them emits an event: the finances screen reloads its debts after its own saves.
namespace commands {

[[nodiscard]] Result<Debt> create_debt(DbState& db, NewDebt debt);

}
