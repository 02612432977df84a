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

Result<Account> create_account(DbState& db, AppHandle& app, NewAccount account)
{
    account.name = TRY(account_service::trimmed_account_name(account.name));
    auto lock = TRY(db.lock());
    auto created = TRY(account_service::create_account(lock.connection(), account));
    emit_accounts_changed(app);
    return created;
}

Result<Account> update_account(DbState& db, AppHandle& app, AccountChange change)
{
    change.name = TRY(account_service::trimmed_account_name(change.name));
    auto lock = TRY(db.lock());
    auto account = TRY(account_service::update_account(lock.connection(), change));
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
    TRY(account_service::link_account_to_profile(lock.connection(), link));
    emit_accounts_changed(app);
    return {};
}

Result<void> unlink_account_from_profile(DbState& db, AppHandle& app, AccountLink link)
{
    auto lock = TRY(db.lock());
    TRY(account_service::unlink_account_from_profile(lock.connection(), link));
    emit_accounts_changed(app);
    return {};
}

}
