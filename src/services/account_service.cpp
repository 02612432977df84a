/*
 * Applies the account rules on top of `account_repo`: names that must be told apart, links between
 * accounts and profiles, and balance snapshots. Create and update each come as a pair, where the
 * plain function tests for a duplicate name and then hands over to its `_unchecked` partner, which
 * does the writing. Apart from the budget toggle, which goes straight to the repository, a write
 * and its audit entry share one `db::with_transaction` scope. Errors travel back as `Result`
 * values, and `TRY` leaves the function or callback at the first one.
 */
#include "services/account_service.hpp"

#include "core/format.hpp"
#include "core/money.hpp"
#include "core/text_helpers.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"
#include "repositories/audit_values.hpp"

namespace account_service {

// Trimming comes before the test for empty, so a name of only spaces is refused, while "  Savings
// " is answered as "Savings". The create and update functions below do not call this; their caller
// does so first.
Result<std::string> trimmed_account_name(std::string_view name)
{
    auto trimmed = text::trim_white_space(name);
    if (trimmed.empty())
        return std::unexpected(AppError::validation("Account name cannot be empty"));
    return trimmed;
}

Result<Account> create_account(db::Connection& connection, const NewAccount& account)
{
    // The test sees every live account linked to the profile, shared ones included, so a profile never ends up
    // with two accounts it cannot tell apart.
    if (TRY(account_repo::query_duplicate_account_name(
            connection, account.person_id, account.name, text::trim_white_space(account.bank_name))))
        return std::unexpected(AppError::validation(
            text::format("An account named \"{}\" already exists at this bank for this profile.", account.name)));
    return create_account_unchecked(connection, account);
}

// Skips the duplicate name test, for a caller that has settled that question itself.
// `create_account` ends here too, so both routes write the same row and audit entry.
Result<Account> create_account_unchecked(db::Connection& connection, const NewAccount& account)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<Account> {
        // The steps use the scope's connection, which ties them to the open transaction.
        auto& c = scope.connection();
        auto id = TRY(account_repo::insert_account(c, account));
        TRY(audit_repo::log_creation(c, "accounts", id, account, record::Description<NewAccount>::fields));
        // Reading the row back answers the account as stored, not as sent, and a row that cannot
        // be found makes the call fail.
        return found_or(account_repo::get_account(c, id), AppError::not_found("Account not found after insert"));
    });
}

Result<Account> update_account(db::Connection& connection, const AccountChange& change)
{
    // Every profile that sees this account must still be able to tell its accounts apart afterwards.
    if (TRY(account_repo::query_duplicate_account_name_on_update(connection, change.id, change.name, change.bank_name)))
        return std::unexpected(
            AppError::validation(text::format("An account named \"{}\" already exists at this bank.", change.name)));
    return update_account_unchecked(connection, change);
}

// Writes without comparing names, so two accounts may end up with the same one unless the caller
// has checked.
Result<Account> update_account_unchecked(db::Connection& connection, const AccountChange& change)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<Account> {
        auto& c = scope.connection();
        // A count of zero means that no row was changed; returning here keeps an unknown id out of
        // the audit trail.
        if (TRY(account_repo::update_account(c, change.id, change)) == 0)
            return std::unexpected(AppError::not_found(text::format("Account {} not found", change.id)));
        // The cast hands over only the `AccountEntry` part of the change, because the id is
        // already held in `record_id`.
        TRY(audit_repo::log(c,
            AuditEntry { .table = "accounts",
                .record_id = change.id,
                .action = AuditAction::Update,
                .new_values = audit_repo::values_of(static_cast<const AccountEntry&>(change)) }));
        return found_or(account_repo::get_account(c, change.id),
            AppError::not_found(text::format("Account {} not found after update", change.id)));
    });
}

Result<void> delete_account(db::Connection& connection, std::int64_t id)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        // The account is archived through the repository, yet the audit trail names the action a
        // delete, as the caller asked for it.
        if (TRY(account_repo::archive_account(c, id)) == 0)
            return std::unexpected(AppError::not_found(text::format("Account {} not found", id)));
        return audit_repo::log(c, AuditEntry { .table = "accounts", .record_id = id, .action = AuditAction::Delete });
    });
}

Result<void> link_account_to_profile(db::Connection& connection, const PersonAccount& link)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        TRY(account_repo::insert_viewer_link(c, link.person_id, link.account_id, link.include_in_budget));
        // A link is a pair of profile and account, and the audit entry is filed under the
        // account's id, so the links of an account can be followed under one record id.
        return audit_repo::log_creation(
            c, "person_accounts", link.account_id, link, record::Description<PersonAccount>::fields);
    });
}

Result<void> unlink_account_from_profile(db::Connection& connection, const AccountLink& link)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        TRY(account_repo::delete_link(c, link.person_id, link.account_id));
        // The account id alone does not tell which profile lost its link, so the entry also
        // carries the removed link as its values and names the profile in `person_id`.
        return audit_repo::log(c,
            AuditEntry { .table = "person_accounts",
                .record_id = link.account_id,
                .action = AuditAction::Delete,
                .new_values = audit_repo::values_of(link),
                .person_id = link.person_id });
    });
}

Result<void> set_account_budget_toggle(
    db::Connection& connection, std::int64_t person_id, std::int64_t account_id, bool include_in_budget)
{
    return account_repo::set_include_in_budget(connection, person_id, account_id, include_in_budget);
}

Result<void> set_balance_snapshot(db::Connection& connection, const NewBalanceSnapshot& snapshot)
{
    // The balance is checked before the transaction opens, so a refused amount writes neither a
    // snapshot nor an audit entry.
    TRY(money::check_amount(snapshot.balance, "Balance"));
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        // The repository call may add a snapshot or replace one, and this code does not learn
        // which, so the entry below is logged as an upsert.
        TRY(account_repo::upsert_balance_snapshot(c, snapshot));
        // The record id is the account's: the audit trail reads as the account's balance history.
        return audit_repo::log(c,
            AuditEntry { .table = "balance_snapshots",
                .record_id = snapshot.account_id,
                .action = AuditAction::Upsert,
                .new_values = audit_repo::values_of(snapshot) });
    });
}

}
