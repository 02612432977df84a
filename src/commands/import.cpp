#include "commands/import.hpp"

#include <nlohmann/json.hpp>

#include "db/file_access.hpp"
#include "services/bank_file.hpp"
#include "services/import_commit.hpp"

namespace commands {

Result<ImportParseResult> parse_csv(DbState& db, CsvArgs args)
{
    auto lock = TRY(db.lock());
    return import_service::parse_and_stage(lock.connection(), args.person_id, args.csv_content);
}

Result<std::vector<StagingRow>> get_staged_rows(DbState& db, BatchArgs args)
{
    auto lock = TRY(db.lock());
    return import_repo::staged_rows(lock.connection(), args.batch_id);
}

Result<std::string> read_file_text(DroppedPaths& dropped, PathArgs args)
{
    TRY(file_access::path_argument(args.path));
    TRY(bank_file::check_bank_file_extension(args.path));
    // The page reads only files dropped onto the window; any other path is not the user's to give.
    auto admitted = dropped.find(args.path);
    if (!admitted)
        return std::unexpected(
            AppError::validation("This file was not dropped onto the app window and cannot be read"));
    return bank_file::read_bank_file_text(args.path, *admitted);
}

Result<std::vector<StagingRow>> set_staged_rows(DbState& db, StagedRowsArgs args)
{
    auto lock = TRY(db.lock());
    return import_service::set_staged_rows(lock.connection(), args.batch_id, args.patches);
}

Result<StagedRowsWithSplits> set_staged_row_and_splits(DbState& db, StagedRowAndSplitsArgs args)
{
    auto lock = TRY(db.lock());
    return import_service::set_staged_row_and_splits(lock.connection(), args.batch_id, args.patch, args.splits);
}

Result<std::vector<StagingSplit>> get_staged_splits(DbState& db, StagingRowArgs args)
{
    auto lock = TRY(db.lock());
    return import_split_repo::splits_of_row(lock.connection(), args.staging_row_id);
}

Result<std::vector<StagingSplit>> set_staged_splits(DbState& db, StagedSplitsArgs args)
{
    auto lock = TRY(db.lock());
    return import_service::set_staged_splits(lock.connection(), args.batch_id, args.staging_row_id, args.splits);
}

Result<std::vector<std::int64_t>> list_staged_split_rows(DbState& db, BatchArgs args)
{
    auto lock = TRY(db.lock());
    return import_split_repo::rows_with_splits(lock.connection(), args.batch_id);
}

Result<std::optional<StartYearCheck>> check_import_start_year(DbState& db, BatchOwnerArgs args)
{
    auto lock = TRY(db.lock());
    return import_service::check_import_start_year(lock.connection(), args.batch_id);
}

Result<void> discard_import(DbState& db, BatchArgs args)
{
    auto lock = TRY(db.lock());
    return import_service::discard_batch(lock.connection(), args.batch_id);
}

Result<std::vector<ImportBatchSummary>> list_import_batches(DbState& db, PersonArgs args)
{
    auto lock = TRY(db.lock());
    return import_repo::list_committed_batches(lock.connection(), args.person_id);
}

Result<std::uint32_t> commit_import(DbState& db, AppHandle& app, ImportCommitArgs args)
{
    auto lock = TRY(db.lock());
    auto count
        = TRY(import_commit::commit_import(lock.connection(), args.batch_id, args.account_id, args.skip_before_start));
    app.emit("transactions:created", nlohmann::json { { "batch", args.batch_id } });
    return count;
}

}
