#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "db/transaction.hpp"
#include "repositories/transaction_repo.hpp"
#include "services/argument_records.hpp"
#include "services/transaction_rules.hpp"

// The writes of single transactions and their splits. Each checks its input with the transaction rules, then
// runs in one database transaction with one audit row. The caller holds the connection's lock and tells the page
// about the change afterwards, which is why the writes answer the row the event describes.
namespace transaction_service {

// Checks in the order: field rules, date, start year (unless allowed before it), category, account links; then
// the effective date. Answers the row as stored.
[[nodiscard]] Result<Transaction> create_transaction(db::Connection& connection, const CreateTransactionCmd& cmd);
// Loads the row first, so an unknown id is reported before any field rule; the fields the change left out keep
// what the row holds (see `UpdateTransactionCmd`). A split row keeps its amount and flow type. The profile never
// changes. Answers the row as stored after the change.
[[nodiscard]] Result<Transaction> update_transaction(db::Connection& connection, UpdateTransactionCmd cmd);
// Deletes one row by its id; the schema takes its splits, tag links and commitment links with it and leaves its
// documents without a transaction. Answers the row as it was.
[[nodiscard]] Result<Transaction> delete_transaction(db::Connection& connection, std::int64_t id);

// The write bodies, run inside the caller's database transaction.
[[nodiscard]] Result<Transaction> create_transaction(db::WriteScope& scope, const NewTransaction& row);
[[nodiscard]] Result<Transaction> update_transaction(
    db::WriteScope& scope, const UpdateTransactionCmd& cmd, std::string_view effective_date, const Transaction& stored);
[[nodiscard]] Result<void> delete_transaction(db::WriteScope& scope, const Transaction& stored);

// The rules every set of splits must satisfy: at least two parts, each positive, adding up to the parent's
// amount, each in a live category of the profile whose group is the parent's flow type. Writes nothing.
[[nodiscard]] Result<void> validate_splits(db::Connection& connection, std::int64_t person_id,
    std::string_view flow_type, std::int64_t amount, std::span<const SplitInput> parts);
// The flow-type group of a live category of the profile, none when there is no such category.
[[nodiscard]] Result<std::optional<std::string>> query_split_category_group(
    db::Connection& connection, std::int64_t category_id, std::int64_t person_id);

// Replaces the parts of a transaction of the profile, or removes them all for an empty list. The parent row is
// not changed. Answers the parent row, for the event.
[[nodiscard]] Result<Transaction> set_transaction_splits(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id, std::span<const SplitInput> parts);
// Its write bodies, run inside the caller's database transaction.
[[nodiscard]] Result<void> clear_splits(db::WriteScope& scope, std::int64_t person_id, std::int64_t transaction_id);
[[nodiscard]] Result<void> replace_splits(db::WriteScope& scope, std::int64_t person_id, std::int64_t transaction_id,
    std::span<const SplitInput> parts, std::int64_t total);

}
