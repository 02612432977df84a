/*
 * Account commands that hand a service call to `change_and_tell` under the event name
 * `accounts:changed`; create and update first replace the name with its trimmed form.
 */
#include "commands/accounts.hpp"

#include <nlohmann/json.hpp>

#include "commands/change.hpp"

#include "services/account_service.hpp"

namespace commands {

Result<Account> create_account(DbState& db, AppHandle& app, NewAccount account)
{
    // A name that fails here returns its error before `change_and_tell` is reached.
    account.name = TRY(account_service::trimmed_account_name(account.name));
    return change_and_tell(db, app, "accounts:changed",
        [&](db::Connection& connection) { return account_service::create_account(connection, account); });
}

Result<Account> update_account(DbState& db, AppHandle& app, AccountChange change)
{
    change.name = TRY(account_service::trimmed_account_name(change.name));
    return change_and_tell(db, app, "accounts:changed",
        [&](db::Connection& connection) { return account_service::update_account(connection, change); });
}

Result<void> link_account_to_profile(DbState& db, AppHandle& app, AccountLinkArgs link)
{
    // The link carries no name to trim, so it reaches the service as received.
    return change_and_tell(db, app, "accounts:changed",
        [&](db::Connection& connection) { return account_service::link_account_to_profile(connection, link); });
}

}
