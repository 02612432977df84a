#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arguments.hpp"
#include "db/db_state.hpp"
#include "repositories/account_repo.hpp"

namespace commands {

struct NewAccountArgs {
    std::int64_t person_id;
    std::string name;
    std::string bank_name;
    std::string account_type;
};

struct AccountChange {
    std::int64_t id;
    std::string name;
    std::string bank_name;
    std::string account_type;
};

// A profile's link to an account; the budget flag is read by the commands that set it.
struct AccountLinkArgs {
    std::int64_t person_id;
    std::int64_t account_id;
    bool include_in_budget;
};

struct AccountUnlinkArgs {
    std::int64_t person_id;
    std::int64_t account_id;
};

struct BalanceSnapshotArgs {
    std::int64_t account_id;
    std::string date;
    std::int64_t balance;
};

[[nodiscard]] Result<Account> create_account(DbState& db, AppHandle& app, NewAccountArgs args);
[[nodiscard]] Result<Account> update_account(DbState& db, AppHandle& app, AccountChange change);
[[nodiscard]] Result<void> delete_account(DbState& db, AppHandle& app, IdArgs args);
[[nodiscard]] Result<void> link_account_to_profile(DbState& db, AppHandle& app, AccountLinkArgs link);
[[nodiscard]] Result<void> unlink_account_from_profile(DbState& db, AppHandle& app, AccountUnlinkArgs link);

}

template <> struct record::Description<commands::NewAccountArgs> {
    using R = commands::NewAccountArgs;
    static constexpr std::string_view name = "NewAccountArgs";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id), required("name", &R::name),
        required("bankName", &R::bank_name), required("accountType", &R::account_type));
};

template <> struct record::Description<commands::AccountChange> {
    using R = commands::AccountChange;
    static constexpr std::string_view name = "AccountChange";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("name", &R::name),
        required("bankName", &R::bank_name), required("accountType", &R::account_type));
};

template <> struct record::Description<commands::AccountLinkArgs> {
    using R = commands::AccountLinkArgs;
    static constexpr std::string_view name = "AccountLinkArgs";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id),
        required("accountId", &R::account_id), required("includeInBudget", &R::include_in_budget));
};

template <> struct record::Description<commands::AccountUnlinkArgs> {
    using R = commands::AccountUnlinkArgs;
    static constexpr std::string_view name = "AccountUnlinkArgs";
    static constexpr auto fields
        = std::make_tuple(required("personId", &R::person_id), required("accountId", &R::account_id));
};

template <> struct record::Description<commands::BalanceSnapshotArgs> {
    using R = commands::BalanceSnapshotArgs;
    static constexpr std::string_view name = "BalanceSnapshotArgs";
    static constexpr auto fields = std::make_tuple(
        required("accountId", &R::account_id), required("date", &R::date), required("balance", &R::balance));
};
