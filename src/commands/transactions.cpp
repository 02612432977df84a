#include "commands/transactions.hpp"

#include <nlohmann/json.hpp>

#include "core/format.hpp"
#include "services/transaction_service.hpp"

namespace commands {

namespace {

// Event payloads name the budget month of the row: the year and month of its effective date, not of its
// booking date. Members are sorted by key, as JSON values keep them. The services read a stored row's month
// before they change anything, so that a row whose date does not read fails before the write, not after it.
Result<nlohmann::json> month_payload(const Transaction& transaction, std::int64_t person_id)
{
    auto [year, month] = TRY(transaction_rules::year_month_of(transaction.effective_date));
    return nlohmann::json { { "month", month }, { "person_id", person_id }, { "year", year } };
}

Result<nlohmann::json> row_payload(const Transaction& transaction, std::int64_t person_id)
{
    auto payload = TRY(month_payload(transaction, person_id));
    payload["id"] = transaction.id;
    return payload;
}

}

Result<Transaction> get_transaction(DbState& db, IdArgs args)
{
    auto lock = TRY(db.lock());
    auto transaction = TRY(transaction_repo::get_transaction(lock.connection(), args.id));
    if (!transaction)
        return std::unexpected(AppError::not_found(text::format("Transaction {} not found", args.id)));
    return std::move(*transaction);
}

Result<Transaction> create_transaction(DbState& db, AppHandle& app, CreateTransactionArgs args)
{
    auto lock = TRY(db.lock());
    auto created = TRY(transaction_service::create_transaction(lock.connection(), args.cmd));
    app.emit("transactions:created", TRY(month_payload(created, args.cmd.person_id)));
    return created;
}

Result<Transaction> update_transaction(DbState& db, AppHandle& app, UpdateTransactionArgs args)
{
    auto lock = TRY(db.lock());
    auto updated = TRY(transaction_service::update_transaction(lock.connection(), args.cmd));
    app.emit("transactions:updated", TRY(row_payload(updated, updated.person_id)));
    return updated;
}

Result<void> delete_transaction(DbState& db, AppHandle& app, IdArgs args)
{
    auto lock = TRY(db.lock());
    auto removed = TRY(transaction_service::delete_transaction(lock.connection(), args.id));
    app.emit("transactions:deleted", TRY(row_payload(removed, removed.person_id)));
    return {};
}

Result<void> set_transaction_splits(DbState& db, AppHandle& app, TransactionSplitsArgs args)
{
    auto lock = TRY(db.lock());
    auto parent = TRY(transaction_service::set_transaction_splits(
        lock.connection(), args.person_id, args.transaction_id, args.splits));
    app.emit("transactions:updated", TRY(row_payload(parent, args.person_id)));
    return {};
}

}
