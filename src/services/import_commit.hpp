#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"
#include "repositories/import_repo.hpp"
#include "services/import_service.hpp"

// Committing a reviewed batch: every confirmed row that is no duplicate becomes a transaction of the batch's
// owner on the chosen account, and an unsplit copy for every other profile linked to that account, all in one
// database transaction with one audit row.
// What a commit did with the batch's rows: the owner's new transactions, the bank lines matched to a payment that
// was typed or made by the catch-up, and the rows it left out (unconfirmed, duplicates, before the start year).
// Rows of the file's other own accounts take no part and are counted apart.
struct ImportCommitResult {
    std::uint32_t imported = 0;
    std::uint32_t matched = 0;
    std::uint32_t left_out = 0;
    std::uint32_t other_accounts = 0;
};

namespace import_commit {

// The checks, then the write in one transaction. Answers what became of the rows; the caller tells the page. A file
// that holds the rows of several own accounts needs `own_account`, the number of the account it is committed into
// (the one the account was imported from before will do); the rows of the other numbers take no part. The account
// remembers the number of the file's account, when there is one.
[[nodiscard]] Result<ImportCommitResult> commit_import(db::Connection& connection, std::string_view batch_id,
    std::int64_t account_id, bool skip_before_start, std::optional<std::string> own_account = std::nullopt);

// The present UTC time as RFC 3339 text with the offset +00:00 and a fraction only when it is not zero.
std::string utc_now_rfc3339();

}

template <> struct record::Description<ImportCommitResult> {
    using R = ImportCommitResult;
    static constexpr std::string_view name = "ImportCommitResult";
    static constexpr auto fields = std::make_tuple(required("imported", &R::imported), required("matched", &R::matched),
        required("left_out", &R::left_out), required("other_accounts", &R::other_accounts));
};
