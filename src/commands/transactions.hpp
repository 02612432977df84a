/*
 * Offers the page its commands for reading, creating, changing, deleting and splitting
 * transactions. The wrapper fills an argument record from the request through its description,
 * then passes it by value after the state references. The commands take DbState& rather than a
 * connection, so the wrapper holds no lock and each command locks for itself. A change is
 * announced through AppHandle while that lock is still held, and only after the service has
 * succeeded.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arguments.hpp"
#include "commands/records.hpp"
#include "db/db_state.hpp"
#include "repositories/transaction_repo.hpp"
#include "repositories/transaction_split_repo.hpp"

namespace commands {

// The page sends the whole transaction under one key.
struct CreateTransactionArgs {
    CreateTransactionCmd cmd;
};

struct UpdateTransactionArgs {
    UpdateTransactionCmd cmd;
};

struct BatchTransactionsArgs {
    std::int64_t person_id;
    std::string batch_id;
};

struct RecentTransactionsArgs {
    std::int64_t person_id;
    std::int64_t limit;
};

struct TransactionSplitsArgs {
    std::int64_t person_id;
    std::int64_t transaction_id;
    std::vector<SplitInput> splits;
};

[[nodiscard]] Result<Transaction> get_transaction(DbState& db, IdArgs args);
[[nodiscard]] Result<Transaction> create_transaction(DbState& db, AppHandle& app, CreateTransactionArgs args);
[[nodiscard]] Result<Transaction> update_transaction(DbState& db, AppHandle& app, UpdateTransactionArgs args);
// The service hands back the removed row, which is what lets the event still name its month,
// person and id.
[[nodiscard]] Result<void> delete_transaction(DbState& db, AppHandle& app, IdArgs args);
// Announced as an update of the parent transaction, since the splits have no event of their own;
// the page receives null as the result.
[[nodiscard]] Result<void> set_transaction_splits(DbState& db, AppHandle& app, TransactionSplitsArgs args);

}

// The specialisations stand outside commands because a template of namespace record can only be
// specialised from a namespace that encloses it.
template <> struct record::Description<commands::CreateTransactionArgs> {
    using R = commands::CreateTransactionArgs;
    static constexpr std::string_view name = "CreateTransactionArgs";
    static constexpr auto fields = std::make_tuple(required("cmd", &R::cmd));
};

template <> struct record::Description<commands::UpdateTransactionArgs> {
    using R = commands::UpdateTransactionArgs;
    static constexpr std::string_view name = "UpdateTransactionArgs";
    static constexpr auto fields = std::make_tuple(required("cmd", &R::cmd));
};

template <> struct record::Description<commands::BatchTransactionsArgs> {
    using R = commands::BatchTransactionsArgs;
    static constexpr std::string_view name = "BatchTransactionsArgs";
    static constexpr auto fields
        = std::make_tuple(required("personId", &R::person_id), required("batchId", &R::batch_id));
};

template <> struct record::Description<commands::RecentTransactionsArgs> {
    using R = commands::RecentTransactionsArgs;
    static constexpr std::string_view name = "RecentTransactionsArgs";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id), required("limit", &R::limit));
};

template <> struct record::Description<commands::TransactionSplitsArgs> {
    using R = commands::TransactionSplitsArgs;
    static constexpr std::string_view name = "TransactionSplitsArgs";
    // The order counts: when both personId and splits are unreadable, only personId is reported.
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id),
        required("transactionId", &R::transaction_id), required("splits", &R::splits));
};
