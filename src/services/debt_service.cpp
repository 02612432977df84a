/*
 * Checks money amounts before opening a transaction, then writes a debt, its audit row and the
 * read-back inside that one transaction. An error from any of these steps leaves the transaction
 * as an error, so no debt change stays without its audit entry. Creating relies on the caller
 * having passed the name through the trimming check first, while updating trims the name itself.
 */
#include "services/debt_service.hpp"

#include "core/format.hpp"
#include "core/money.hpp"
#include "core/text_helpers.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"
#include "repositories/audit_values.hpp"

namespace debt_service {

Result<std::string> trimmed_debt_name(std::string_view name)
{
    auto trimmed = text::trim_white_space(name);
    if (trimmed.empty())
        return std::unexpected(AppError::validation("Debt name cannot be empty"));
    return trimmed;
}

Result<Debt> create_debt(db::Connection& connection, const NewDebt& debt)
{
    TRY(money::check_amount(debt.original_amount, "Original amount"));
    TRY(money::check_amount(debt.current_balance, "Current balance"));
    // An absent minimum payment is allowed and skips the check; only a given one is tested.
    if (debt.minimum_payment)
        TRY(money::check_amount(*debt.minimum_payment, "Minimum payment"));
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<Debt> {
        auto& c = scope.connection();
        auto id = TRY(debt_repo::insert(c, debt));
        TRY(audit_repo::log_creation(c, "debts", id, debt, record::Description<NewDebt>::recorded));
        return found_or(debt_repo::get(c, id), AppError::not_found("Debt not found after insert"));
    });
}

Result<Debt> update_debt(db::Connection& connection, DebtChange change)
{
    const std::int64_t id = change.id;
    TRY(money::check_amount(change.current_balance, "Current balance"));
    if (change.minimum_payment)
        TRY(money::check_amount(*change.minimum_payment, "Minimum payment"));
    // Only creating refuses a blank name; a change stores it, trimmed, as sent. Kept on purpose: the commands test
    // pins it, and refusing it is a change for the page's edit form to decide, not a tidy-up.
    change.name = text::trim_white_space(change.name);
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<Debt> {
        auto& c = scope.connection();
        // The repository answers how many rows it changed. Zero means no debt has this id, and
        // returning here keeps an audit row from being written for it.
        if (TRY(debt_repo::update(c, change)) == 0)
            return std::unexpected(AppError::not_found(text::format("Debt {} not found", id)));
        // The action follows the state that was sent, not a comparison with the stored one: saving
        // an already inactive debt again with is_active false is logged as another deactivation.
        auto action = change.is_active ? AuditAction::Update : AuditAction::Deactivate;
        TRY(audit_repo::log(c,
            AuditEntry { .table = "debts",
                .record_id = id,
                .action = action,
                .new_values = audit_repo::values_of(change, record::Description<DebtChange>::recorded) }));
        return found_or(debt_repo::get(c, id), AppError::not_found(text::format("Debt {} not found after update", id)));
    });
}

}
