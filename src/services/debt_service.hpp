#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "repositories/debt_repo.hpp"

// The rules of debts. Each write runs in one database transaction with its audit row; debts emit no events.
// Beyond the name, values are not checked here: the table refuses an original amount that is not positive, a
// negative balance and unknown profiles or categories, and such a refusal rolls the whole write back.
namespace debt_service {

// The name without white space at either end; a name that is nothing but white space is refused, before any
// data is touched.
[[nodiscard]] Result<std::string> trimmed_debt_name(std::string_view name);

// Inserts the debt (its name already trimmed) with its audit row and answers it as stored.
[[nodiscard]] Result<Debt> create_debt(db::Connection& connection, const NewDebt& debt);

// Writes the change with the name trimmed. An empty name is stored as it is: only creating refuses it. Switching
// the debt inactive is logged as its deactivation, which takes it off the list.
[[nodiscard]] Result<Debt> update_debt(db::Connection& connection, DebtChange change);

}
