#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

// One planned category part of a staged row, turned into a transaction split when the batch is committed.
struct StagingSplit {
    std::int64_t id;
    std::int64_t staging_row_id;
    std::int64_t category_id;
    std::int64_t amount;
    std::optional<std::string> note;
};

template <> struct record::Description<StagingSplit> {
    using R = StagingSplit;
    static constexpr std::string_view name = "StagingSplit";
    static constexpr auto fields
        = std::make_tuple(required("id", &R::id), required("staging_row_id", &R::staging_row_id),
            required("category_id", &R::category_id), required("amount", &R::amount), optional("note", &R::note));
};

namespace import_split_repo {

// The row's drafts in id order, which is the order they were given in.
[[nodiscard]] Result<std::vector<StagingSplit>> splits_of_row(db::Connection& connection, std::int64_t row_id);
// The drafts of every staged row of the batch, by row id and then in each row's draft order.
[[nodiscard]] Result<std::vector<StagingSplit>> splits_of_batch(db::Connection& connection, std::string_view batch_id);
[[nodiscard]] Result<void> delete_splits(db::Connection& connection, std::int64_t row_id);
// Appends one draft; drafts read back in the order they were inserted.
[[nodiscard]] Result<void> insert_split(db::Connection& connection, std::int64_t row_id, std::int64_t category_id,
    std::int64_t amount, const std::optional<std::string>& note);
// The ids of the batch's staged rows that have drafts, in no particular order.
[[nodiscard]] Result<std::vector<std::int64_t>> rows_with_splits(db::Connection& connection, std::string_view batch_id);

}
