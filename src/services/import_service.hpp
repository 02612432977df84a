#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/connection.hpp"
#include "repositories/import_repo.hpp"
#include "repositories/import_split_repo.hpp"
#include "services/argument_records.hpp"
#include "services/bank_layout.hpp"

// One of the household's own accounts that a file holds rows of, by the number the bank wrote, and how many.
struct FileAccount {
    std::string number;
    std::uint32_t row_count = 0;
};

template <> struct record::Description<FileAccount> {
    using R = FileAccount;
    static constexpr std::string_view name = "FileAccount";
    static constexpr auto fields
        = std::make_tuple(required("number", &R::number), required("row_count", &R::row_count));
};

// The answer of staging a file: the new batch, the bank it was read as, the lines of the file (numbered from 1,
// the header included) that held something but could not be read as a row, the lines in which unreadable
// characters were replaced by spaces, and the own accounts whose rows it holds, by number, where the bank writes
// one per row (a download of several accounts names more than one).
struct ImportParseResult {
    std::string batch_id;
    std::string detected_bank;
    std::uint32_t unreadable_line_count = 0;
    std::vector<std::int64_t> unreadable_lines;
    std::vector<std::int64_t> cleaned_lines;
    std::vector<FileAccount> file_accounts;
};

template <> struct record::Description<ImportParseResult> {
    using R = ImportParseResult;
    static constexpr std::string_view name = "ImportParseResult";
    static constexpr auto fields = std::make_tuple(required("batch_id", &R::batch_id),
        required("detected_bank", &R::detected_bank), required("unreadable_line_count", &R::unreadable_line_count),
        required("unreadable_lines", &R::unreadable_lines), required("cleaned_lines", &R::cleaned_lines),
        required("file_accounts", &R::file_accounts));
};

// What staging wrote: the number of staged rows, and the lines it could not read, in file order.
struct StagingOutcome {
    std::uint32_t staged = 0;
    std::vector<std::int64_t> unreadable_lines;
    // The own accounts the rows belong to, by number.
    std::vector<FileAccount> file_accounts;
};

// How many of the rows a commit would take lie before the owner's planning start year.
struct StartYearCheck {
    std::uint64_t count;
    std::int32_t earliest_year;
    std::int32_t start_year;
};

template <> struct record::Description<StartYearCheck> {
    using R = StartYearCheck;
    static constexpr std::string_view name = "StartYearCheck";
    static constexpr auto fields = std::make_tuple(required("count", &R::count),
        required("earliest_year", &R::earliest_year), required("start_year", &R::start_year));
};

// The answer of editing one row together with its drafts: the whole batch and the row's drafts.
struct StagedRowsWithSplits {
    std::vector<StagingRow> rows;
    std::vector<StagingSplit> splits;
};

template <> struct record::Description<StagedRowsWithSplits> {
    using R = StagedRowsWithSplits;
    static constexpr std::string_view name = "StagedRowsWithSplits";
    static constexpr auto fields = std::make_tuple(required("rows", &R::rows), required("splits", &R::splits));
};

// The staging area of bank imports: a file becomes a batch of staged rows, which the user reviews, splits, checks
// against the planning start year and finally commits or discards. Every write runs in one database transaction,
// writes no audit row and acts for the profile that staged the batch.
namespace import_service {

// The mapping keys of a profile in list order, with the first match of every counterparty remembered: a bank
// file names the same few hundred parties over and over.
//
// The keys are searched all at once, in one pass over the counterparty's key: a trie of the keys' bytes, in which
// every state also knows the state of the longest proper suffix of its text, tells at every byte of the
// counterparty which keys end there. Trying the keys one by one instead costs a search per key and counterparty,
// and a profile that has imported a year of card payments has learned thousands of keys.
class MappingMatcher {
public:
    explicit MappingMatcher(const std::vector<ImportMapping>& mappings);

    // The category of the first mapping whose key occurs in the counterparty's key.
    std::optional<std::int64_t> category_for(const std::string& counterparty);
    // The same without remembering it, for callers that keep answers of their own (one per thread).
    std::optional<std::int64_t> find_category(std::string_view counterparty) const;

private:
    struct Edge {
        std::uint32_t from;
        unsigned char byte;
        std::uint32_t to;
    };

    // The state reached from `state` by `byte` along the trie, if the trie has that edge.
    std::optional<std::uint32_t> child(std::uint32_t state, unsigned char byte) const;
    // The list position of the first mapping whose key occurs in `key`, or NONE.
    std::uint32_t first_match(std::string_view key) const;

    static constexpr std::uint32_t NONE = UINT32_MAX;

    std::vector<std::int64_t> m_categories; // by list position among the mappings with a pattern
    std::vector<Edge> m_edges; // ordered by state, then byte
    std::vector<std::uint32_t> m_first_edge; // per state, where its edges begin in m_edges; one more at the end
    std::vector<std::uint32_t> m_fallback; // per state, the state of the longest proper suffix of its text
    // Per state, the first list position among the keys that end its text: its own key and those of its suffixes.
    std::vector<std::uint32_t> m_first_key;
    std::unordered_map<std::string, std::optional<std::int64_t>> m_matches;
};

// A random version-4 UUID, 36 lower-case characters in the groups 8-4-4-4-12.
std::string new_batch_id();

// With an account, duplicates are looked for on that account only: a line whose import hash a transaction of the
// profile on it carries, or a payment typed (or made by the catch-up) on it by any profile that has it. Without
// one, over all of the profile's accounts.
[[nodiscard]] Result<ImportParseResult> parse_and_stage(db::Connection& connection, std::int64_t person_id,
    std::string_view content, std::optional<std::int64_t> account_id = std::nullopt);

// Writes the batch and one staged row per transaction line; no row at all fails and leaves nothing behind.
// `first_line` is the line of the file that `lines` begins with, which each row keeps as its source line.
[[nodiscard]] Result<StagingOutcome> stage_rows(db::Connection& connection, std::string_view batch_id,
    std::int64_t person_id, std::span<const std::string_view> lines, std::int64_t first_line,
    const bank_statement::FileLayout& layout, const std::vector<ImportMapping>& mappings,
    std::optional<std::int64_t> account_id = std::nullopt);

// Writes the review's changes to the batch's rows, all of them or, on any refusal, none.
[[nodiscard]] Result<void> patch_staged_rows(
    db::Connection& connection, std::string_view batch_id, std::span<const StagedRowPatch> patches);
[[nodiscard]] Result<std::vector<StagingSplit>> set_staged_splits(
    db::Connection& connection, std::string_view batch_id, std::int64_t row_id, std::span<const SplitInput> splits);
[[nodiscard]] Result<StagedRowsWithSplits> set_staged_row_and_splits(db::Connection& connection,
    std::string_view batch_id, const StagedRowPatch& patch, std::span<const SplitInput> splits);

// With an own account number, the rows of the file's other accounts are not counted.
[[nodiscard]] Result<std::optional<StartYearCheck>> check_import_start_year(db::Connection& connection,
    std::string_view batch_id, const std::optional<std::string>& own_account = std::nullopt);
// The rows dated before the start year; 0 without a start year. Looks only at each row's parsed date.
std::uint64_t count_rows_before_year(std::span<const CommitRow> rows, std::optional<std::int32_t> start_year);
// The year of a parsed date: four digits, or a sign and three digits, at its start.
std::optional<std::int32_t> row_year(const std::optional<std::string>& parsed_date);

// Throws a batch that is still staging away with its rows and drafts; an unknown batch is no error.
[[nodiscard]] Result<void> discard_batch(db::Connection& connection, std::string_view batch_id);

}
