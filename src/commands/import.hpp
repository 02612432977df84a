#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arguments.hpp"
#include "commands/records.hpp"
#include "core/json_writer.hpp"
#include "db/db_state.hpp"
#include "drop_guard/dropped_paths.hpp"
#include "services/import_commit.hpp"
#include "services/import_service.hpp"

// The commands of the bank import's staging area. Each takes the connection's lock for its whole run.
namespace commands {

struct CsvArgs {
    std::int64_t person_id;
    // The bank file's text as the request holds it, not a copy of its megabytes.
    std::string_view csv_content;
    // The account the file is a download of, as the page chose it; older callers leave it out.
    std::optional<std::int64_t> account_id;
};

struct PathArgs {
    std::string path;
};

struct StagedRowsArgs {
    std::string batch_id;
    std::vector<StagedRowPatch> patches;
};

struct StagedRowAndSplitsArgs {
    std::string batch_id;
    StagedRowPatch patch;
    std::vector<SplitInput> splits;
};

struct StagingRowArgs {
    std::int64_t staging_row_id;
};

struct StagedSplitsArgs {
    std::string batch_id;
    std::int64_t staging_row_id;
    std::vector<SplitInput> splits;
};

// The profile id is read from the page but not used: the batch's owner decides.
struct BatchOwnerArgs {
    std::string batch_id;
    std::int64_t person_id;
    // Of a file that holds several own accounts, the number of the one that would be committed.
    std::optional<std::string> own_account;
};

struct ImportCommitArgs {
    std::string batch_id;
    std::int64_t person_id;
    std::int64_t account_id;
    bool skip_before_start;
    // Of a file that holds several own accounts, the number of the one committed; older callers leave it out.
    std::optional<std::string> own_account;
};

// The batch's staged rows in id order (none for a batch without rows), each written into the answer as it is
// read: a year's statement stages tens of thousands of rows, which are never held as records at once.
[[nodiscard]] Result<WrittenList<StagingRow>> get_staged_rows(db::Connection& connection, BatchArgs args);
// Writes the review's changes, then answers the whole batch as `get_staged_rows` does.
[[nodiscard]] Result<WrittenList<StagingRow>> set_staged_rows(db::Connection& connection, StagedRowsArgs args);
// Reads a bank file that was dropped onto the window (the path stays admitted, so a failed read can be retried).
// Touches no database: it still answers when the database session is lost.
[[nodiscard]] Result<std::string> read_file_text(DroppedPaths& dropped, PathArgs args);
[[nodiscard]] Result<std::optional<StartYearCheck>> check_import_start_year(DbState& db, BatchOwnerArgs args);
// Commits the batch for its owner (the profile id is read but not used) and tells the page afterwards.
[[nodiscard]] Result<ImportCommitResult> commit_import(DbState& db, AppHandle& app, ImportCommitArgs args);

}

template <> struct record::Description<commands::CsvArgs> {
    using R = commands::CsvArgs;
    static constexpr std::string_view name = "CsvArgs";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id),
        required("csvContent", &R::csv_content), optional("accountId", &R::account_id));
};

template <> struct record::Description<commands::PathArgs> {
    using R = commands::PathArgs;
    static constexpr std::string_view name = "PathArgs";
    static constexpr auto fields = std::make_tuple(required("path", &R::path));
};

template <> struct record::Description<commands::StagedRowsArgs> {
    using R = commands::StagedRowsArgs;
    static constexpr std::string_view name = "StagedRowsArgs";
    static constexpr auto fields = std::make_tuple(required("batchId", &R::batch_id), required("patches", &R::patches));
};

template <> struct record::Description<commands::StagedRowAndSplitsArgs> {
    using R = commands::StagedRowAndSplitsArgs;
    static constexpr std::string_view name = "StagedRowAndSplitsArgs";
    static constexpr auto fields = std::make_tuple(
        required("batchId", &R::batch_id), required("patch", &R::patch), required("splits", &R::splits));
};

template <> struct record::Description<commands::StagingRowArgs> {
    using R = commands::StagingRowArgs;
    static constexpr std::string_view name = "StagingRowArgs";
    static constexpr auto fields = std::make_tuple(required("stagingRowId", &R::staging_row_id));
};

template <> struct record::Description<commands::StagedSplitsArgs> {
    using R = commands::StagedSplitsArgs;
    static constexpr std::string_view name = "StagedSplitsArgs";
    static constexpr auto fields = std::make_tuple(required("batchId", &R::batch_id),
        required("stagingRowId", &R::staging_row_id), required("splits", &R::splits));
};

template <> struct record::Description<commands::BatchOwnerArgs> {
    using R = commands::BatchOwnerArgs;
    static constexpr std::string_view name = "BatchOwnerArgs";
    static constexpr auto fields = std::make_tuple(required("batchId", &R::batch_id),
        required("personId", &R::person_id), optional("ownAccount", &R::own_account));
};

template <> struct record::Description<commands::ImportCommitArgs> {
    using R = commands::ImportCommitArgs;
    static constexpr std::string_view name = "ImportCommitArgs";
    static constexpr auto fields = std::make_tuple(required("batchId", &R::batch_id),
        required("personId", &R::person_id), required("accountId", &R::account_id),
        required("skipBeforeStart", &R::skip_before_start), optional("ownAccount", &R::own_account));
};
