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

Result<std::vector<Account>> list_accounts(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return account_repo::list_accounts_for_person(lock.connection(), person_id);
}

Result<Account> create_account(DbState& db, AppHandle& app, std::int64_t person_id, std::string name,
    std::string bank_name, std::string account_type)
{
    auto trimmed = TRY(account_service::trimmed_account_name(name));
    auto lock = TRY(db.lock());
    auto account = TRY(account_service::create_account(lock.connection(), person_id, trimmed, bank_name, account_type));
    emit_accounts_changed(app);
    return account;
}

Result<Account> update_account(
    DbState& db, AppHandle& app, std::int64_t id, std::string name, std::string bank_name, std::string account_type)
{
    auto trimmed = TRY(account_service::trimmed_account_name(name));
    auto lock = TRY(db.lock());
    auto account = TRY(account_service::update_account(lock.connection(), id, trimmed, bank_name, account_type));
    emit_accounts_changed(app);
    return account;
}

Result<void> delete_account(DbState& db, AppHandle& app, std::int64_t id)
{
    auto lock = TRY(db.lock());
    TRY(account_service::delete_account_tx(lock.connection(), id));
    emit_accounts_changed(app);
    return {};
}

Result<std::vector<PersonAccount>> get_account_links(DbState& db, std::int64_t account_id)
{
    auto lock = TRY(db.lock());
    return account_repo::list_account_links(lock.connection(), account_id);
}

Result<void> link_account_to_profile(
    DbState& db, AppHandle& app, std::int64_t person_id, std::int64_t account_id, bool include_in_budget)
{
    auto lock = TRY(db.lock());
    TRY(account_service::link_account_to_profile_tx(lock.connection(), person_id, account_id, include_in_budget));
    emit_accounts_changed(app);
    return {};
}

Result<void> unlink_account_from_profile(DbState& db, AppHandle& app, std::int64_t person_id, std::int64_t account_id)
{
    auto lock = TRY(db.lock());
    TRY(account_service::unlink_account_from_profile_tx(lock.connection(), person_id, account_id));
    emit_accounts_changed(app);
    return {};
}

Result<void> set_account_budget_toggle(
    DbState& db, std::int64_t person_id, std::int64_t account_id, bool include_in_budget)
{
    auto lock = TRY(db.lock());
    return account_service::set_account_budget_toggle(lock.connection(), person_id, account_id, include_in_budget);
}

Result<void> set_balance_snapshot(DbState& db, std::int64_t account_id, std::string date, std::int64_t balance)
{
    auto lock = TRY(db.lock());
    return account_service::set_balance_snapshot_tx(lock.connection(), account_id, date, balance);
}

Result<std::vector<BalanceSnapshot>> list_balance_snapshots(DbState& db, std::int64_t account_id)
{
    auto lock = TRY(db.lock());
    return account_repo::list_balance_snapshots(lock.connection(), account_id);
}

Result<std::vector<BalanceSnapshot>> get_net_worth(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return account_repo::latest_snapshots_for_person(lock.connection(), person_id);
}

}
