#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "db/db_state.hpp"
#include "services/import_service.hpp"

// The commands of the bank import's staging area. Each takes the connection's lock for its whole run.
namespace commands {

[[nodiscard]] Result<ImportParseResult> parse_csv(DbState& db, std::int64_t person_id, std::string csv_content);
[[nodiscard]] Result<std::vector<StagingRow>> get_staged_rows(DbState& db, std::string batch_id);
// Touches no state: it still answers when the database session is lost.
[[nodiscard]] Result<std::string> read_file_text(std::string path);
[[nodiscard]] Result<std::vector<StagingRow>> set_staged_rows(
    DbState& db, std::string batch_id, std::vector<StagedRowPatch> patches);
[[nodiscard]] Result<StagedRowsWithSplits> set_staged_row_and_splits(
    DbState& db, std::string batch_id, StagedRowPatch patch, std::vector<SplitInput> splits);
[[nodiscard]] Result<std::vector<StagingSplit>> get_staged_splits(DbState& db, std::int64_t staging_row_id);
[[nodiscard]] Result<std::vector<StagingSplit>> set_staged_splits(
    DbState& db, std::string batch_id, std::int64_t staging_row_id, std::vector<SplitInput> splits);
[[nodiscard]] Result<std::vector<std::int64_t>> list_staged_split_rows(DbState& db, std::string batch_id);
// The profile id is read from the page but not used: the batch's owner decides.
[[nodiscard]] Result<std::optional<StartYearCheck>> check_import_start_year(
    DbState& db, std::string batch_id, std::int64_t person_id);
[[nodiscard]] Result<void> discard_import(DbState& db, std::string batch_id);
[[nodiscard]] Result<std::vector<ImportBatchSummary>> list_import_batches(DbState& db, std::int64_t person_id);
// Commits the batch for its owner (the profile id is read but not used) and tells the page afterwards.
[[nodiscard]] Result<std::uint32_t> commit_import(DbState& db, AppHandle& app, std::string batch_id,
    std::int64_t person_id, std::int64_t account_id, bool skip_before_start);

}
