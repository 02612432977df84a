#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "repositories/account_repo.hpp"

// A change of an account, found by its id: the entry as sent, every field written.
struct AccountChange : AccountEntry {
    std::int64_t id;
};

template <> struct record::Description<AccountChange> {
    using R = AccountChange;
    static constexpr std::string_view name = "AccountChange";
    static constexpr auto fields
        = std::tuple_cat(std::make_tuple(required("id", &R::id)), Description<AccountEntry>::fields);
};

// The rules on accounts, their profile links and their balance snapshots. Every write but the budget toggle runs
// in one write transaction together with its audit row.
namespace account_service {

// The name without white space at either end (the full Unicode set); nothing left is refused. Needs no data, so
// the command functions call it before they take the lock.
[[nodiscard]] Result<std::string> trimmed_account_name(std::string_view name);

// Creates the account with its creator's owner link, unless a live account seen by the profile already has the
// name at the bank. The name has passed trimmed_account_name; bank and type are stored as sent.
[[nodiscard]] Result<Account> create_account(db::Connection& connection, const NewAccount& account);
// The write of create_account once its name check has passed, in its own transaction.
[[nodiscard]] Result<Account> create_account_unchecked(db::Connection& connection, const NewAccount& account);

// Changes a live account, unless another live account seen by any profile linked to it already has the name at
// the bank. The name has passed trimmed_account_name. The creator never changes.
[[nodiscard]] Result<Account> update_account(db::Connection& connection, const AccountChange& change);
// The write of update_account once its name check has passed, in its own transaction.
[[nodiscard]] Result<Account> update_account_unchecked(db::Connection& connection, const AccountChange& change);

// Archives a live account; its links, snapshots and transactions stay.
[[nodiscard]] Result<void> delete_account(db::Connection& connection, std::int64_t id);

// Links the profile to the account as a viewer; an existing link keeps its flag and role. The audit row is
// written either way.
[[nodiscard]] Result<void> link_account_to_profile(db::Connection& connection, const PersonAccount& link);
// Removes the link, if any; the audit row is written either way. No link is protected, the owner's neither.
[[nodiscard]] Result<void> unlink_account_from_profile(db::Connection& connection, const AccountLink& link);

// One statement outside any transaction and without an audit row: the toggle is a view preference.
[[nodiscard]] Result<void> set_account_budget_toggle(
    db::Connection& connection, std::int64_t person_id, std::int64_t account_id, bool include_in_budget);

// Records the account's balance on the date (replacing the balance of that date) with its audit row. Neither the
// date nor the balance is judged, and archived accounts take snapshots too.
[[nodiscard]] Result<void> set_balance_snapshot(db::Connection& connection, const NewBalanceSnapshot& snapshot);

}
