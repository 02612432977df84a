#include "commands/import.hpp"

#include <nlohmann/json.hpp>

#include "services/bank_file.hpp"
#include "services/import_commit.hpp"

namespace commands {

Result<ImportParseResult> parse_csv(DbState& db, std::int64_t person_id, std::string csv_content)
{
    auto lock = TRY(db.lock());
    return import_service::parse_and_stage(lock.connection(), person_id, csv_content);
}

Result<std::vector<StagingRow>> get_staged_rows(DbState& db, std::string batch_id)
{
    auto lock = TRY(db.lock());
    return import_repo::staged_rows(lock.connection(), batch_id);
}

Result<std::string> read_file_text(std::string path)
{
    return import_service::read_bank_file_text(path);
}

Result<std::vector<StagingRow>> set_staged_rows(DbState& db, std::string batch_id, std::vector<StagedRowPatch> patches)
{
    auto lock = TRY(db.lock());
    return import_service::set_staged_rows(lock.connection(), batch_id, patches);
}

Result<StagedRowsWithSplits> set_staged_row_and_splits(
    DbState& db, std::string batch_id, StagedRowPatch patch, std::vector<SplitInput> splits)
{
    auto lock = TRY(db.lock());
    return import_service::set_staged_row_and_splits(lock.connection(), batch_id, patch, splits);
}

Result<std::vector<StagingSplit>> get_staged_splits(DbState& db, std::int64_t staging_row_id)
{
    auto lock = TRY(db.lock());
    return import_split_repo::splits_of_row(lock.connection(), staging_row_id);
}

Result<std::vector<StagingSplit>> set_staged_splits(
    DbState& db, std::string batch_id, std::int64_t staging_row_id, std::vector<SplitInput> splits)
{
    auto lock = TRY(db.lock());
    return import_service::set_staged_splits(lock.connection(), batch_id, staging_row_id, splits);
}

Result<std::vector<std::int64_t>> list_staged_split_rows(DbState& db, std::string batch_id)
{
    auto lock = TRY(db.lock());
    return import_split_repo::rows_with_splits(lock.connection(), batch_id);
}

Result<std::optional<StartYearCheck>> check_import_start_year(DbState& db, std::string batch_id, std::int64_t)
{
    auto lock = TRY(db.lock());
    return import_service::check_import_start_year(lock.connection(), batch_id);
}

Result<void> discard_import(DbState& db, std::string batch_id)
{
    auto lock = TRY(db.lock());
    return import_service::discard_batch(lock.connection(), batch_id);
}

Result<std::vector<ImportBatchSummary>> list_import_batches(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return import_repo::list_committed_batches(lock.connection(), person_id);
}

Result<std::uint32_t> commit_import(
    DbState& db, AppHandle& app, std::string batch_id, std::int64_t, std::int64_t account_id, bool skip_before_start)
{
    auto lock = TRY(db.lock());
    auto count = TRY(import_service::commit_import(lock.connection(), batch_id, account_id, skip_before_start));
    app.emit("transactions:created", nlohmann::json { { "batch", batch_id } });
    return count;
}

}
