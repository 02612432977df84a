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

Result<std::vector<Account>> list_accounts(DbState& db, PersonArgs args)
{
    auto lock = TRY(db.lock());
    return account_repo::list_accounts_for_person(lock.connection(), args.person_id);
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

Result<std::vector<PersonAccount>> get_account_links(DbState& db, AccountArgs args)
{
    auto lock = TRY(db.lock());
    return account_repo::list_account_links(lock.connection(), args.account_id);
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

Result<void> set_account_budget_toggle(DbState& db, AccountLinkArgs link)
{
    auto lock = TRY(db.lock());
    return account_service::set_account_budget_toggle(
        lock.connection(), link.person_id, link.account_id, link.include_in_budget);
}

Result<void> set_balance_snapshot(DbState& db, BalanceSnapshotArgs snapshot)
{
    auto lock = TRY(db.lock());
    return account_service::set_balance_snapshot(
        lock.connection(), snapshot.account_id, snapshot.date, snapshot.balance);
}

Result<std::vector<BalanceSnapshot>> list_balance_snapshots(DbState& db, AccountArgs args)
{
    auto lock = TRY(db.lock());
    return account_repo::list_balance_snapshots(lock.connection(), args.account_id);
}

Result<std::vector<BalanceSnapshot>> get_net_worth(DbState& db, PersonArgs args)
{
    auto lock = TRY(db.lock());
    return account_repo::latest_snapshots_for_person(lock.connection(), args.person_id);
}

}
