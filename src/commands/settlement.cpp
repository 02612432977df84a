/*
 * Answers two questions about a month through settlement_service; each holds the database lock
 * during the call and passes year and month on as given.
 */
#include "commands/settlement.hpp"

namespace commands {

Result<std::vector<PersonBalance>> get_settlements(DbState& db, YearMonthArgs month)
{
    auto lock = TRY(db.lock());
    return settlement_service::person_balances(lock.connection(), month.year, month.month);
}

Result<std::vector<SettlementItem>> get_settlement_items(DbState& db, YearMonthArgs month)
{
    auto lock = TRY(db.lock());
    return settlement_service::settlement_items(lock.connection(), month.year, month.month);
}

}
