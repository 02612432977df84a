#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arguments.hpp"
#include "db/db_state.hpp"
#include "repositories/account_repo.hpp"
#include "services/account_service.hpp"

namespace commands {

// A profile's link to an account, as the commands that set it read it: the same fields as the link the account's
// links are listed as, under the keys the page sends.
struct AccountLinkArgs : PersonAccount { };

[[nodiscard]] Result<Account> create_account(DbState& db, AppHandle& app, NewAccount account);
[[nodiscard]] Result<Account> update_account(DbState& db, AppHandle& app, AccountChange change);
[[nodiscard]] Result<void> link_account_to_profile(DbState& db, AppHandle& app, AccountLinkArgs link);

}

template <> struct record::Description<commands::AccountLinkArgs> {
    static constexpr std::string_view name = "AccountLinkArgs";
    static constexpr auto fields = Description<PersonAccount>::fields;
};
