#pragma once

#include <cstdint>
#include <vector>

#include "commands/arguments.hpp"
#include "db/db_state.hpp"
#include "services/settlement_service.hpp"

namespace commands {

// Both answer for every profile of the household; the month is not checked (a month without rows is empty).
[[nodiscard]] Result<std::vector<PersonBalance>> get_settlements(DbState& db, YearMonthArgs month);
[[nodiscard]] Result<std::vector<SettlementItem>> get_settlement_items(DbState& db, YearMonthArgs month);

}
