/*
 * Takes an import from a dropped bank file's text, through staged rows that are listed or patched
 * by batch, to the commit that the page hears of as created transactions. The staged-row commands
 * work on a connection their caller supplies, while the start-year check and the commit take the
 * database lock themselves. Reading the file's text uses no database.
 */
#include "commands/import.hpp"

#include <nlohmann/json.hpp>

#include "files/file_access.hpp"
#include "repositories/import_repo.hpp"
#include "services/bank_file.hpp"
#include "services/import_commit.hpp"
#include "services/import_service.hpp"

namespace commands {

namespace {

// The batch's rows written into the answer as they are read.
Result<WrittenList<StagingRow>> staged_rows_answer(db::Connection& connection, std::string_view batch_id)
{
    ListWriter<StagingRow> list;
    // An error during the visit returns from here, so a partly written list is never answered.
    TRY(import_repo::visit_staged_rows(connection, batch_id, [&](const StagingRow& row) -> Result<void> {
        list.add(row);
        return {};
    }));
    return std::move(list).finish();
}

}

Result<WrittenList<StagingRow>> get_staged_rows(db::Connection& connection, BatchArgs args)
{
    return staged_rows_answer(connection, args.batch_id);
}

Result<WrittenList<StagingRow>> set_staged_rows(db::Connection& connection, StagedRowsArgs args)
{
    // Patches go first and the rows are then read back, so the answer shows what is stored.
    TRY(import_service::patch_staged_rows(connection, args.batch_id, args.patches));
    return staged_rows_answer(connection, args.batch_id);
}

Result<std::string> read_file_text(DroppedPaths& dropped, PathArgs args)
{
    // A bad path or extension is refused before the drop guard is asked.
    TRY(files::path_argument(args.path));
    TRY(bank_file::check_bank_file_extension(args.path));
    // The page reads only files dropped onto the window; any other path is not the user's to give.
    auto admitted = dropped.find(args.path);
    if (!admitted)
        return std::unexpected(
            AppError::validation("This file was not dropped onto the app window and cannot be read"));
    return bank_file::read_bank_file_text(args.path, *admitted);
}

Result<std::optional<StartYearCheck>> check_import_start_year(DbState& db, BatchOwnerArgs args)
{
    auto lock = TRY(db.lock());
    return import_service::check_import_start_year(lock.connection(), args.batch_id, args.own_account);
}

Result<ImportCommitResult> commit_import(DbState& db, AppHandle& app, ImportCommitArgs args)
{
    auto lock = TRY(db.lock());
    auto done = TRY(import_commit::commit_import(
        lock.connection(), args.batch_id, args.account_id, args.skip_before_start, std::move(args.own_account)));
    // Reached only after a successful commit, with the database lock still held; batch_id was not
    // moved, so it can still name the batch.
    app.emit("transactions:created", nlohmann::json { { "batch", args.batch_id } });
    return done;
}

}
