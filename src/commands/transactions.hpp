#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/records.hpp"
#include "db/db_state.hpp"
#include "repositories/transaction_repo.hpp"
#include "repositories/transaction_split_repo.hpp"

namespace commands {

[[nodiscard]] Result<Transaction> get_transaction(DbState& db, std::int64_t id);
[[nodiscard]] Result<std::vector<Transaction>> list_transactions(
    DbState& db, std::int64_t person_id, std::int32_t year, std::int32_t month);
[[nodiscard]] Result<std::vector<Transaction>> list_transactions_year(
    DbState& db, std::int64_t person_id, std::int32_t year);
[[nodiscard]] Result<std::vector<Transaction>> list_transactions_by_batch(
    DbState& db, std::int64_t person_id, std::string batch_id);
[[nodiscard]] Result<std::vector<Transaction>> list_recent_transactions(
    DbState& db, std::int64_t person_id, std::int64_t limit);
[[nodiscard]] Result<Transaction> create_transaction(DbState& db, AppHandle& app, CreateTransactionCmd cmd);
[[nodiscard]] Result<Transaction> update_transaction(DbState& db, AppHandle& app, UpdateTransactionCmd cmd);
[[nodiscard]] Result<void> delete_transaction(DbState& db, AppHandle& app, std::int64_t id);
[[nodiscard]] Result<std::vector<TransactionSplit>> get_transaction_splits(DbState& db, std::int64_t transaction_id);
[[nodiscard]] Result<void> set_transaction_splits(
    DbState& db, AppHandle& app, std::int64_t person_id, std::int64_t transaction_id, std::vector<SplitInput> splits);

}
