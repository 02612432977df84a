#include "commands/debts.hpp"

#include "services/debt_service.hpp"

namespace commands {

Result<std::vector<Debt>> list_debts(DbState& db, PersonArgs args)
{
    auto lock = TRY(db.lock());
    return debt_repo::list_active(lock.connection(), args.person_id);
}

Result<Debt> create_debt(DbState& db, NewDebt debt)
{
    debt.name = TRY(debt_service::trimmed_debt_name(debt.name));
    auto lock = TRY(db.lock());
    return debt_service::create_debt(lock.connection(), debt);
}

Result<Debt> update_debt(DbState& db, DebtChange change)
{
    auto lock = TRY(db.lock());
    return debt_service::update_debt(lock.connection(), std::move(change));
}

}
