#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

class JsonWriter;

// One category part of a split transaction; the parts of a transaction add up to its amount.
struct TransactionSplit {
    std::int64_t id;
    std::int64_t transaction_id;
    std::int64_t category_id;
    std::int64_t amount;
    std::optional<std::string> note;
};

template <> struct record::Description<TransactionSplit> {
    using R = TransactionSplit;
    static constexpr std::string_view name = "TransactionSplit";
    static constexpr auto fields
        = std::make_tuple(required("id", &R::id), required("transaction_id", &R::transaction_id),
            required("category_id", &R::category_id), required("amount", &R::amount), optional("note", &R::note));
};

namespace transaction_split_repo {

// Maps a row of "SELECT id, transaction_id, category_id, amount, note".
TransactionSplit read_split_row(db::Row& row);

[[nodiscard]] Result<std::vector<TransactionSplit>> list_splits(
    db::Connection& connection, std::int64_t transaction_id);
// Every part of every split transaction of the profile, ordered by transaction and then as `list_splits` orders
// them; one read instead of one per transaction.
[[nodiscard]] Result<std::vector<TransactionSplit>> list_splits_of_person(
    db::Connection& connection, std::int64_t person_id);
// The share of one split part: its transaction, category and amount.
struct SplitShare {
    std::int64_t transaction_id;
    std::int64_t category_id;
    std::int64_t amount;
};
// The shares of every part of every split transaction of the profile, in the order of `list_splits_of_person`,
// handed over one at a time.
[[nodiscard]] Result<void> visit_split_shares_of_person(
    db::Connection& connection, std::int64_t person_id, const std::function<Result<void>(const SplitShare&)>& visit);
[[nodiscard]] Result<bool> query_has_splits(db::Connection& connection, std::int64_t transaction_id);
// Removes every part of the transaction; answers how many there were.
[[nodiscard]] Result<std::int64_t> delete_splits(db::Connection& connection, std::int64_t transaction_id);
// Appends one part; answers its id. Parts read back in the order they were inserted.
[[nodiscard]] Result<std::int64_t> insert_split(db::Connection& connection, std::int64_t transaction_id,
    std::int64_t category_id, std::int64_t amount, const std::optional<std::string>& note);

}
