#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "db/db_state.hpp"
#include "repositories/account_repo.hpp"

namespace commands {

[[nodiscard]] Result<std::vector<Account>> list_accounts(DbState& db, std::int64_t person_id);
[[nodiscard]] Result<Account> create_account(DbState& db, AppHandle& app, std::int64_t person_id, std::string name,
    std::string bank_name, std::string account_type);
[[nodiscard]] Result<Account> update_account(
    DbState& db, AppHandle& app, std::int64_t id, std::string name, std::string bank_name, std::string account_type);
[[nodiscard]] Result<void> delete_account(DbState& db, AppHandle& app, std::int64_t id);
[[nodiscard]] Result<std::vector<PersonAccount>> get_account_links(DbState& db, std::int64_t account_id);
[[nodiscard]] Result<void> link_account_to_profile(
    DbState& db, AppHandle& app, std::int64_t person_id, std::int64_t account_id, bool include_in_budget);
[[nodiscard]] Result<void> unlink_account_from_profile(
    DbState& db, AppHandle& app, std::int64_t person_id, std::int64_t account_id);
[[nodiscard]] Result<void> set_account_budget_toggle(
    DbState& db, std::int64_t person_id, std::int64_t account_id, bool include_in_budget);

[[nodiscard]] Result<void> set_balance_snapshot(
    DbState& db, std::int64_t account_id, std::string date, std::int64_t balance);
[[nodiscard]] Result<std::vector<BalanceSnapshot>> list_balance_snapshots(DbState& db, std::int64_t account_id);
[[nodiscard]] Result<std::vector<BalanceSnapshot>> get_net_worth(DbState& db, std::int64_t person_id);

}
