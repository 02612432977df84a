#include "commands/accounts.hpp"

#include <nlohmann/json.hpp>

#include "services/account_service.hpp"

namespace commands {

namespace {

// The page reloads its accounts on this event and reads no payload. Delivery is best effort.
void emit_accounts_changed(AppHandle& app)
{
    app.emit("accounts:changed", nlohmann::json(nullptr));
}

}

Result<Account> create_account(DbState& db, AppHandle& app, NewAccountArgs args)
{
    auto trimmed = TRY(account_service::trimmed_account_name(args.name));
    auto lock = TRY(db.lock());
    auto account = TRY(
        account_service::create_account(lock.connection(), args.person_id, trimmed, args.bank_name, args.account_type));
    emit_accounts_changed(app);
    return account;
}

Result<Account> update_account(DbState& db, AppHandle& app, AccountChange change)
{
    auto trimmed = TRY(account_service::trimmed_account_name(change.name));
    auto lock = TRY(db.lock());
    auto account = TRY(
        account_service::update_account(lock.connection(), change.id, trimmed, change.bank_name, change.account_type));
    emit_accounts_changed(app);
    return account;
}

Result<void> delete_account(DbState& db, AppHandle& app, IdArgs args)
{
    auto lock = TRY(db.lock());
    TRY(account_service::delete_account(lock.connection(), args.id));
    emit_accounts_changed(app);
    return {};
}

Result<void> link_account_to_profile(DbState& db, AppHandle& app, AccountLinkArgs link)
{
    auto lock = TRY(db.lock());
    TRY(account_service::link_account_to_profile(
        lock.connection(), link.person_id, link.account_id, link.include_in_budget));
    emit_accounts_changed(app);
    return {};
}

Result<void> unlink_account_from_profile(DbState& db, AppHandle& app, AccountUnlinkArgs link)
{
    auto lock = TRY(db.lock());
    TRY(account_service::unlink_account_from_profile(lock.connection(), link.person_id, link.account_id));
    emit_accounts_changed(app);
    return {};
}

}
