#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

class JsonWriter;

// One bank account. Accounts belong to the household; `person_id` is only the profile that created it, while
// the links in `person_accounts` decide which profiles see it.
struct Account {
    std::int64_t id;
    std::int64_t person_id;
    std::string name;
    std::string bank_name;
    std::string account_type;
    bool is_active;
    std::optional<std::string> deleted_at;
};

template <> struct record::Description<Account> {
    using R = Account;
    static constexpr std::string_view name = "Account";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("person_id", &R::person_id),
        required("name", &R::name), required("bank_name", &R::bank_name), required("account_type", &R::account_type),
        required("is_active", &R::is_active), optional("deleted_at", &R::deleted_at));
};

// One profile's link to an account. The link's role is written but never read back.
struct PersonAccount {
    std::int64_t person_id;
    std::int64_t account_id;
    bool include_in_budget;
};

template <> struct record::Description<PersonAccount> {
    using R = PersonAccount;
    static constexpr std::string_view name = "PersonAccount";
    static constexpr auto fields = std::make_tuple(required("person_id", &R::person_id),
        required("account_id", &R::account_id), required("include_in_budget", &R::include_in_budget));
};

// The balance of an account on one date, in cents (negative for an overdrawn account).
struct BalanceSnapshot {
    std::int64_t id;
    std::int64_t account_id;
    std::string date;
    std::int64_t balance;
};

template <> struct record::Description<BalanceSnapshot> {
    using R = BalanceSnapshot;
    static constexpr std::string_view name = "BalanceSnapshot";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("account_id", &R::account_id),
        required("date", &R::date), required("balance", &R::balance));
};

// The statements on accounts, their profile links and their balance snapshots. The name tests use SQLite's own
// lower() and trim(), which fold ASCII letters only and strip spaces only.
namespace account_repo {

// Maps the columns id, person_id, name, bank_name, account_type, is_active, deleted_at by position.
Account map_account_row(db::Row& row);

// The live accounts the profile is linked to (its own and shared ones), by name.
[[nodiscard]] Result<std::vector<Account>> list_accounts_for_person(db::Connection& connection, std::int64_t person_id);
// One account by id, archived ones included.
[[nodiscard]] Result<std::optional<Account>> get_account(db::Connection& connection, std::int64_t id);
// Inserts the account and its creator's "owner" link (counted in the budget); answers the new id. The caller
// runs both inside one write transaction.
[[nodiscard]] Result<std::int64_t> insert_account(db::Connection& connection, std::int64_t person_id,
    std::string_view name, std::string_view bank_name, std::string_view account_type);
// Changes name, bank and type of a live account; answers the number of rows changed (0 or 1).
[[nodiscard]] Result<std::int64_t> update_account(db::Connection& connection, std::int64_t id, std::string_view name,
    std::string_view bank_name, std::string_view account_type);
// Archives a live account now (UTC); answers the number of rows changed (0 or 1).
[[nodiscard]] Result<std::int64_t> archive_account(db::Connection& connection, std::int64_t id);

// The profile links of one account, in the order SQLite yields them, whatever the account's state.
[[nodiscard]] Result<std::vector<PersonAccount>> list_account_links(
    db::Connection& connection, std::int64_t account_id);
// Whether a link row joins the profile to the account, whatever state the account is in.
[[nodiscard]] Result<bool> query_account_linked(
    db::Connection& connection, std::int64_t person_id, std::int64_t account_id);
// Whether the profile is linked to the account and the account is live and active.
[[nodiscard]] Result<bool> is_active_account_linked(
    db::Connection& connection, std::int64_t person_id, std::int64_t account_id);
// Adds a "viewer" link; an existing link is left as it is (its flag and role included).
[[nodiscard]] Result<void> insert_viewer_link(
    db::Connection& connection, std::int64_t person_id, std::int64_t account_id, bool include_in_budget);
// Removes the profile's link to the account, if there is one.
[[nodiscard]] Result<void> delete_link(db::Connection& connection, std::int64_t person_id, std::int64_t account_id);
// Switches whether the linked account counts in the profile's budget; a missing link changes nothing.
[[nodiscard]] Result<void> set_include_in_budget(
    db::Connection& connection, std::int64_t person_id, std::int64_t account_id, bool include_in_budget);

// Whether a live account seen by the profile already has this name at this bank.
[[nodiscard]] Result<bool> query_duplicate_account_name(
    db::Connection& connection, std::int64_t person_id, std::string_view name, std::string_view bank_name);
// Whether another live account, seen by any profile linked to this account, has this name at this bank.
[[nodiscard]] Result<bool> query_duplicate_account_name_on_update(
    db::Connection& connection, std::int64_t account_id, std::string_view name, std::string_view bank_name);

// The account's snapshots, oldest date text first.
[[nodiscard]] Result<std::vector<BalanceSnapshot>> list_balance_snapshots(
    db::Connection& connection, std::int64_t account_id);
// For every account the profile counts in its budget, the snapshot with the greatest date text, by account id.
[[nodiscard]] Result<std::vector<BalanceSnapshot>> latest_snapshots_for_person(
    db::Connection& connection, std::int64_t person_id);
// Inserts the snapshot of the account and date, or replaces the balance of the one already there (its id stays).
[[nodiscard]] Result<void> upsert_balance_snapshot(
    db::Connection& connection, std::int64_t account_id, std::string_view date, std::int64_t balance);

}
