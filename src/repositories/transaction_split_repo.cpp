/*
 * Reads and writes the category parts of split transactions, one SQL statement per call. A part
 * names its transaction but not its owner, so the reads for a whole profile join `transactions`
 * and filter on `person_id`, while the rest go by transaction id alone. Nothing here compares the
 * parts with the transaction's amount, so a caller that replaces parts through `delete_splits` and
 * `insert_split` keeps that sum right and groups the calls itself.
 */
#include "repositories/transaction_split_repo.hpp"

#include "core/json_writer.hpp"

namespace transaction_split_repo {

// Columns are read by position: a query that swapped two of the integer columns would still read
// without an error.
TransactionSplit read_split_row(db::Row& row)
{
    return TransactionSplit {
        .id = row.get<std::int64_t>(0),
        .transaction_id = row.get<std::int64_t>(1),
        .category_id = row.get<std::int64_t>(2),
        .amount = row.get<std::int64_t>(3),
        .note = row.get<std::optional<std::string>>(4),
    };
}

Result<std::vector<TransactionSplit>> list_splits(db::Connection& connection, std::int64_t transaction_id)
{
    return db::query_all(connection,
        "SELECT id, transaction_id, category_id, amount, note FROM transaction_splits WHERE transaction_id = ?1 "
        "ORDER BY id",
        read_split_row, transaction_id);
}

Result<std::vector<TransactionSplit>> list_splits_of_person(db::Connection& connection, std::int64_t person_id)
{
    // Ordering by transaction first keeps the parts of one transaction together, so a caller can
    // group them in one pass: parts 7 and 9 of transaction 3 come before part 8 of transaction 4.
    return db::query_all(connection,
        R"(SELECT s.id, s.transaction_id, s.category_id, s.amount, s.note
           FROM transaction_splits s JOIN transactions t ON t.id = s.transaction_id
           WHERE t.person_id = ?1
           ORDER BY s.transaction_id, s.id)",
        read_split_row, person_id);
}

Result<void> visit_split_shares_of_person(
    db::Connection& connection, std::int64_t person_id, const std::function<Result<void>(const SplitShare&)>& visit)
{
    return db::query_each(
        connection,
        R"(SELECT s.transaction_id, s.category_id, s.amount
           FROM transaction_splits s JOIN transactions t ON t.id = s.transaction_id
           WHERE t.person_id = ?1
           ORDER BY s.transaction_id, s.id)",
        [](db::Row& row) {
            // The part's id is not selected here, so each column sits one place lower than in
            // `read_split_row`.
            return SplitShare { .transaction_id = row.get<std::int64_t>(0),
                .category_id = row.get<std::int64_t>(1),
                .amount = row.get<std::int64_t>(2) };
        },
        visit, person_id);
}

Result<bool> query_has_splits(db::Connection& connection, std::int64_t transaction_id)
{
    // EXISTS yields one row even when nothing matches, so an unknown transaction reads as false.
    return db::query_value<bool>(
        connection, "SELECT EXISTS(SELECT 1 FROM transaction_splits WHERE transaction_id = ?1)", transaction_id);
}

Result<std::int64_t> delete_splits(db::Connection& connection, std::int64_t transaction_id)
{
    return db::execute(connection, "DELETE FROM transaction_splits WHERE transaction_id = ?1", transaction_id);
}

Result<std::int64_t> insert_split(db::Connection& connection, std::int64_t transaction_id, std::int64_t category_id,
    std::int64_t amount, const std::optional<std::string>& note)
{
    TRY(db::execute(connection,
        "INSERT INTO transaction_splits (transaction_id, category_id, amount, note) VALUES (?1, ?2, ?3, ?4)",
        transaction_id, category_id, amount, note));
    // The rowid belongs to the connection's latest insert, so it is read before any other
    // statement runs; a failed insert has already returned.
    return connection.last_insert_rowid();
}

}
