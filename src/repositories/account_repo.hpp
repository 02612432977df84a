#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

// What a person enters for an account: the values of its form, which the create and update commands carry and
// every stored account holds. Each field is stored and written under its name; the page sends it under the key
// beside it.
struct AccountEntry {
    std::string name;
    std::string bank_name;
    std::string account_type;
};

template <> struct record::Description<AccountEntry> {
    using R = AccountEntry;
    static constexpr std::string_view name = "AccountEntry";
    static constexpr auto fields
        = std::make_tuple(required("name", &R::name), required("bank_name", &R::bank_name).sent_as("bankName"),
            required("account_type", &R::account_type).sent_as("accountType"));
};

// A new account: the profile that creates it and what was entered, as the create command carries it.
struct NewAccount : AccountEntry {
    std::int64_t person_id;
};

template <> struct record::Description<NewAccount> {
    using R = NewAccount;
    static constexpr std::string_view name = "NewAccount";
    static constexpr auto fields = std::tuple_cat(
        std::make_tuple(required("person_id", &R::person_id).sent_as("personId")), Description<AccountEntry>::fields);
};

// One bank account. Accounts belong to the household; `person_id` is only the profile that created it, while
// the links in `person_accounts` decide which profiles see it.
struct Account : NewAccount {
    std::int64_t id;
    bool is_active;
    std::optional<std::string> deleted_at;
    // The number the bank wrote for the account in the file it was last imported from, if any.
    std::optional<std::string> import_account_number = std::nullopt;
};

template <> struct record::Description<Account> {
    using R = Account;
    static constexpr std::string_view name = "Account";
    static constexpr auto fields
        = std::tuple_cat(std::make_tuple(required("id", &R::id)), Description<NewAccount>::fields,
            std::make_tuple(required("is_active", &R::is_active), optional("deleted_at", &R::deleted_at),
                optional("import_account_number", &R::import_account_number)));
};

// Which profile a link joins to which account.
struct AccountLink {
    std::int64_t person_id;
    std::int64_t account_id;
};

template <> struct record::Description<AccountLink> {
    using R = AccountLink;
    static constexpr std::string_view name = "AccountLink";
    static constexpr auto fields = std::make_tuple(required("person_id", &R::person_id).sent_as("personId"),
        required("account_id", &R::account_id).sent_as("accountId"));
};

// One profile's link to an account. The link's role is written but never read back.
struct PersonAccount : AccountLink {
    bool include_in_budget;
};

template <> struct record::Description<PersonAccount> {
    using R = PersonAccount;
    static constexpr std::string_view name = "PersonAccount";
    static constexpr auto fields = std::tuple_cat(Description<AccountLink>::fields,
        std::make_tuple(required("include_in_budget", &R::include_in_budget).sent_as("includeInBudget")));
};

// The balance of an account on one date, in cents (negative for an overdrawn account), as the page sets it.
struct NewBalanceSnapshot {
    std::int64_t account_id;
    std::string date;
    std::int64_t balance;
};

template <> struct record::Description<NewBalanceSnapshot> {
    using R = NewBalanceSnapshot;
    static constexpr std::string_view name = "NewBalanceSnapshot";
    static constexpr auto fields = std::make_tuple(required("account_id", &R::account_id).sent_as("accountId"),
        required("date", &R::date), required("balance", &R::balance));
};

// One stored snapshot.
struct BalanceSnapshot : NewBalanceSnapshot {
    std::int64_t id;
};

template <> struct record::Description<BalanceSnapshot> {
    using R = BalanceSnapshot;
    static constexpr std::string_view name = "BalanceSnapshot";
    static constexpr auto fields
        = std::tuple_cat(std::make_tuple(required("id", &R::id)), Description<NewBalanceSnapshot>::fields);
};

// The statements on accounts, their profile links and their balance snapshots. The name tests use SQLite's own
// lower() and trim(), which fold ASCII letters only and strip spaces only.
namespace account_repo {

// The live accounts the profile is linked to (its own and shared ones), by name.
[[nodiscard]] Result<std::vector<Account>> list_accounts_for_person(db::Connection& connection, std::int64_t person_id);
// One account by id, archived ones included.
[[nodiscard]] Result<std::optional<Account>> get_account(db::Connection& connection, std::int64_t id);
// Inserts the account and its creator's "owner" link (counted in the budget); answers the new id. The caller
// runs both inside one write transaction.
[[nodiscard]] Result<std::int64_t> insert_account(db::Connection& connection, const NewAccount& account);
// Changes name, bank and type of a live account; answers the number of rows changed (0 or 1).
[[nodiscard]] Result<std::int64_t> update_account(
    db::Connection& connection, std::int64_t id, const AccountEntry& entry);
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
[[nodiscard]] Result<void> upsert_balance_snapshot(db::Connection& connection, const NewBalanceSnapshot& snapshot);

// The number the account was last imported from, and writing it at a commit.
[[nodiscard]] Result<std::optional<std::string>> import_account_number(
    db::Connection& connection, std::int64_t account_id);
[[nodiscard]] Result<void> set_import_account_number(
    db::Connection& connection, std::int64_t account_id, std::string_view number);

}
