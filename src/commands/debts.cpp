#include "commands/debts.hpp"

#include "services/debt_service.hpp"

namespace commands {

Result<std::vector<Debt>> list_debts(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return debt_repo::list_active(lock.connection(), person_id);
}

Result<Debt> create_debt(DbState& db, std::int64_t person_id, std::string name, std::int64_t original_amount,
    std::int64_t current_balance, double interest_rate, std::optional<std::int64_t> minimum_payment,
    std::string start_date, std::optional<std::int64_t> category_id)
{
    auto trimmed = TRY(debt_service::trimmed_debt_name(name));
    auto lock = TRY(db.lock());
    return debt_service::create_debt_tx(lock.connection(),
        NewDebt {
            .person_id = person_id,
            .name = std::move(trimmed),
            .original_amount = original_amount,
            .current_balance = current_balance,
            .interest_rate = interest_rate,
            .minimum_payment = minimum_payment,
            .start_date = std::move(start_date),
            .category_id = category_id,
        });
}

Result<Debt> update_debt(DbState& db, std::int64_t id, std::string name, std::int64_t current_balance,
    double interest_rate, std::optional<std::int64_t> minimum_payment, bool is_active)
{
    auto lock = TRY(db.lock());
    return debt_service::update_debt_tx(lock.connection(), id,
        DebtChange {
            .name = std::move(name),
            .current_balance = current_balance,
            .interest_rate = interest_rate,
            .minimum_payment = minimum_payment,
            .is_active = is_active,
        });
}

}
