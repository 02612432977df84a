#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "repositories/import_repo.hpp"
#include "services/import_service.hpp"

// Committing a reviewed batch: every confirmed row that is no duplicate becomes a transaction of the batch's
// owner on the chosen account, and an unsplit copy for every other profile linked to that account, all in one
// database transaction with one audit row.
namespace import_commit {

// A linked profile and the mappings it files counterparties by.
struct FanOutProfile {
    std::int64_t person_id;
    import_service::MappingMatcher mappings;
};

// The checks, then the write. Answers the number of transactions the owner received; the caller tells the page.
[[nodiscard]] Result<std::uint32_t> commit_import(
    db::Connection& connection, std::string_view batch_id, std::int64_t account_id, bool skip_before_start);

// The write of commit_import once its checks have passed, in its own transaction.
[[nodiscard]] Result<std::uint32_t> commit_rows(db::Connection& connection, std::vector<FanOutProfile>& others,
    const std::vector<CommitRow>& rows, bool skip_before_start, std::optional<std::int32_t> start_year,
    std::int64_t owner, std::int64_t account_id, std::string_view batch_id);

// The present UTC time as RFC 3339 text with the offset +00:00 and a fraction only when it is not zero.
std::string utc_now_rfc3339();

}
