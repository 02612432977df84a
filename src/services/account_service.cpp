#include "services/account_service.hpp"

#include <nlohmann/json.hpp>

#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "core/text_helpers.hpp"
#include "db/money.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"

namespace account_service {

Result<std::string> trimmed_account_name(std::string_view name)
{
    auto trimmed = core::trim_white_space(name);
    if (trimmed.empty())
        return std::unexpected(AppError::validation("Account name cannot be empty"));
    return trimmed;
}

Result<Account> create_account(db::Connection& connection, std::int64_t person_id, std::string_view name,
    std::string_view bank_name, std::string_view account_type)
{
    // The test sees every live account linked to the profile, shared ones included, so a profile never ends up
    // with two accounts it cannot tell apart.
    if (TRY(account_repo::query_duplicate_account_name(connection, person_id, name, core::trim_white_space(bank_name))))
        return std::unexpected(AppError::validation(
            text::format("An account named \"{}\" already exists at this bank for this profile.", name)));
    return create_account_unchecked(connection, person_id, name, bank_name, account_type);
}

Result<Account> create_account_unchecked(db::Connection& connection, std::int64_t person_id, std::string_view name,
    std::string_view bank_name, std::string_view account_type)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<Account> {
        auto& c = scope.connection();
        auto id = TRY(account_repo::insert_account(c, person_id, name, bank_name, account_type));
        nlohmann::json created = {
            { "account_type", account_type },
            { "bank_name", bank_name },
            { "name", name },
            { "person_id", person_id },
        };
        TRY(audit_repo::log(c,
            AuditEntry { .table = "accounts",
                .record_id = id,
                .action = AuditAction::Create,
                .new_values = json_value_to_string(created),
                .person_id = person_id }));
        auto account = TRY(account_repo::get_account(c, id));
        if (!account)
            return std::unexpected(AppError::not_found("Account not found after insert"));
        return std::move(*account);
    });
}

Result<Account> update_account(db::Connection& connection, std::int64_t id, std::string_view name,
    std::string_view bank_name, std::string_view account_type)
{
    // Every profile that sees this account must still be able to tell its accounts apart afterwards.
    if (TRY(account_repo::query_duplicate_account_name_on_update(connection, id, name, bank_name)))
        return std::unexpected(
            AppError::validation(text::format("An account named \"{}\" already exists at this bank.", name)));
    return update_account_unchecked(connection, id, name, bank_name, account_type);
}

Result<Account> update_account_unchecked(db::Connection& connection, std::int64_t id, std::string_view name,
    std::string_view bank_name, std::string_view account_type)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<Account> {
        auto& c = scope.connection();
        if (TRY(account_repo::update_account(c, id, name, bank_name, account_type)) == 0)
            return std::unexpected(AppError::not_found(text::format("Account {} not found", id)));
        nlohmann::json written = {
            { "account_type", account_type },
            { "bank_name", bank_name },
            { "name", name },
        };
        TRY(audit_repo::log(c,
            AuditEntry { .table = "accounts",
                .record_id = id,
                .action = AuditAction::Update,
                .new_values = json_value_to_string(written) }));
        auto account = TRY(account_repo::get_account(c, id));
        if (!account)
            return std::unexpected(AppError::not_found(text::format("Account {} not found after update", id)));
        return std::move(*account);
    });
}

Result<void> delete_account(db::Connection& connection, std::int64_t id)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        if (TRY(account_repo::archive_account(c, id)) == 0)
            return std::unexpected(AppError::not_found(text::format("Account {} not found", id)));
        return audit_repo::log(c, AuditEntry { .table = "accounts", .record_id = id, .action = AuditAction::Delete });
    });
}

Result<void> link_account_to_profile(
    db::Connection& connection, std::int64_t person_id, std::int64_t account_id, bool include_in_budget)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        TRY(account_repo::insert_viewer_link(c, person_id, account_id, include_in_budget));
        nlohmann::json link = {
            { "account_id", account_id },
            { "include_in_budget", include_in_budget },
            { "person_id", person_id },
        };
        return audit_repo::log(c,
            AuditEntry { .table = "person_accounts",
                .record_id = account_id,
                .action = AuditAction::Create,
                .new_values = json_value_to_string(link),
                .person_id = person_id });
    });
}

Result<void> unlink_account_from_profile(db::Connection& connection, std::int64_t person_id, std::int64_t account_id)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        TRY(account_repo::delete_link(c, person_id, account_id));
        nlohmann::json link = {
            { "account_id", account_id },
            { "person_id", person_id },
        };
        return audit_repo::log(c,
            AuditEntry { .table = "person_accounts",
                .record_id = account_id,
                .action = AuditAction::Delete,
                .new_values = json_value_to_string(link),
                .person_id = person_id });
    });
}

Result<void> set_account_budget_toggle(
    db::Connection& connection, std::int64_t person_id, std::int64_t account_id, bool include_in_budget)
{
    return account_repo::set_include_in_budget(connection, person_id, account_id, include_in_budget);
}

Result<void> set_balance_snapshot(
    db::Connection& connection, std::int64_t account_id, std::string_view date, std::int64_t balance)
{
    TRY(money::check_amount(balance, "Balance"));
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        TRY(account_repo::upsert_balance_snapshot(c, account_id, date, balance));
        nlohmann::json snapshot = {
            { "account_id", account_id },
            { "balance", balance },
            { "date", date },
        };
        // The record id is the account's: the audit trail reads as the account's balance history.
        return audit_repo::log(c,
            AuditEntry { .table = "balance_snapshots",
                .record_id = account_id,
                .action = AuditAction::Upsert,
                .new_values = json_value_to_string(snapshot) });
    });
}

}
