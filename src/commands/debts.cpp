/*
 * Stores a new debt under the database lock, its name trimmed first.
 */
#include "commands/debts.hpp"

#include "services/debt_service.hpp"

namespace commands {

Result<Debt> create_debt(DbState& db, NewDebt debt)
{
    // Needs no data, so a refused name returns before the lock is taken.
    debt.name = TRY(debt_service::trimmed_debt_name(debt.name));
    auto lock = TRY(db.lock());
    return debt_service::create_debt(lock.connection(), debt);
}

}
