#include "commands/settlement.hpp"

namespace commands {

Result<std::vector<PersonBalance>> get_settlements(DbState& db, std::int32_t year, std::int32_t month)
{
    auto lock = TRY(db.lock());
    return settlement_service::person_balances(lock.connection(), year, month);
}

Result<std::vector<SettlementItem>> get_settlement_items(DbState& db, std::int32_t year, std::int32_t month)
{
    auto lock = TRY(db.lock());
    return settlement_service::settlement_items(lock.connection(), year, month);
}

}
