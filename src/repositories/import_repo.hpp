#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"
#include "db/queued_rows.hpp"

// What staging writes for one line of a bank file: what the bank wrote, what the parser read from it, and what
// staging worked out for it.
struct NewStagingRow {
    std::optional<std::string> raw_date;
    std::optional<std::string> raw_amount;
    std::optional<std::string> raw_description;
    std::optional<std::string> raw_counterparty;
    std::optional<std::string> parsed_date;
    // Cents as the bank's parser read them; the direction is in the flow type.
    std::optional<std::int64_t> parsed_amount;
    // Always given by staging; a row stored without one reads as none.
    std::optional<std::string> suggested_flow_type;
    std::optional<std::int64_t> suggested_category_id;
    std::optional<std::string> computed_hash;
    std::optional<std::int64_t> duplicate_of_id;
    // Why the line cannot be imported as it stands (a code the page turns into its text), or none.
    std::optional<std::string> validation_error;
    bool is_confirmed;
    bool is_refund;
    std::optional<std::string> counter_account;
    std::optional<std::string> mutation_type;
    std::optional<std::string> memo;
    // The row's line in its bank file (the header is line 1); none for rows staged before lines were kept.
    std::optional<std::int64_t> source_line;
    // The number of the household's own account that the bank wrote the row for, in downloads that name it per
    // row (spaces removed, upper case); a download of several accounts names more than one.
    std::optional<std::string> own_account = std::nullopt;
};

// Each field under the name it is stored and written as; a field added here is a stored column of the same name.
template <> struct record::Description<NewStagingRow> {
    using R = NewStagingRow;
    static constexpr std::string_view name = "NewStagingRow";
    static constexpr auto fields = std::make_tuple(optional("raw_date", &R::raw_date),
        optional("raw_amount", &R::raw_amount), optional("raw_description", &R::raw_description),
        optional("raw_counterparty", &R::raw_counterparty), optional("parsed_date", &R::parsed_date),
        optional("parsed_amount", &R::parsed_amount), optional("suggested_flow_type", &R::suggested_flow_type),
        optional("suggested_category_id", &R::suggested_category_id), optional("computed_hash", &R::computed_hash),
        optional("duplicate_of_id", &R::duplicate_of_id), optional("validation_error", &R::validation_error),
        required("is_confirmed", &R::is_confirmed), required("is_refund", &R::is_refund),
        optional("counter_account", &R::counter_account), optional("mutation_type", &R::mutation_type),
        optional("memo", &R::memo), optional("source_line", &R::source_line), optional("own_account", &R::own_account));
};

// One line of a bank file waiting in the staging area of its batch: what staging wrote, as the review changed it.
struct StagingRow : NewStagingRow {
    std::int64_t id;
    std::string batch_id;
    // The transaction the row duplicates was typed or made by the catch-up, not imported: the bank line is most
    // likely that payment, but the person may still import it. Worked out at every read.
    bool duplicate_is_manual;
    // The booking date of the transaction the row duplicates, when it duplicates one. Worked out at every read.
    std::optional<std::string> duplicate_date;

    // A duplicate of an imported line is the same bank line again: it is never edited or imported.
    bool is_imported_duplicate() const { return duplicate_of_id && !duplicate_is_manual; }
};

template <> struct record::Description<StagingRow> {
    using R = StagingRow;
    static constexpr std::string_view name = "StagingRow";
    static constexpr auto fields = std::tuple_cat(
        std::make_tuple(required("id", &R::id), required("batch_id", &R::batch_id)), Description<NewStagingRow>::fields,
        std::make_tuple(
            required("duplicate_is_manual", &R::duplicate_is_manual), optional("duplicate_date", &R::duplicate_date)));
};

// What the commit of a batch reads of a staged row it imports. The texts it only carries into the ledger (the
// description and the bank's details) stay where they are: the commit's insert takes them from the staged row.
struct CommitRow {
    std::int64_t id;
    std::optional<std::int64_t> source_line;
    std::optional<std::string> parsed_date;
    std::optional<std::int64_t> parsed_amount;
    std::optional<std::string> suggested_flow_type;
    std::optional<std::int64_t> suggested_category_id;
    std::optional<std::string> computed_hash;
    std::optional<std::string> raw_counterparty;
    bool is_refund;
    // For a row left unconfirmed because a payment typed (or made by the catch-up) on the commit's account already
    // books it: that payment, which the bank line is matched to.
    std::optional<std::int64_t> matched_transaction_id = std::nullopt;
};

// The payment a bank line is matched to: whose it is and how it is filed.
struct MatchedPayment {
    std::int64_t person_id;
    std::int64_t category_id;
};

// A profile's learned rule that files a counterparty under a category; written by the commit of a batch.
struct ImportMapping {
    std::int64_t id;
    std::string bank_name;
    std::optional<std::string> counterparty_pattern;
    std::int64_t category_id;
};

// The fields of a staged row that the review edits look at before they write.
struct StagedRowState {
    std::string batch_id;
    std::optional<std::int64_t> duplicate_of_id;
    std::optional<std::string> suggested_flow_type;
    std::optional<std::int64_t> parsed_amount;
    std::optional<std::string> validation_error;
    bool duplicate_is_manual;

    // A duplicate of an imported line is the same bank line again and is never edited.
    bool is_imported_duplicate() const { return duplicate_of_id && !duplicate_is_manual; }
};

// The review fields of one staged row, all written together. The review always gives a flow type; it is optional
// as the stored one is.
struct StagedRowReview {
    std::optional<std::string> flow_type;
    std::optional<std::int64_t> category_id;
    bool is_confirmed;
    bool is_refund;
};

// One committed batch as one profile sees it in the import history.
struct ImportBatchSummary {
    std::string batch_id;
    std::optional<std::string> committed_at;
    std::optional<std::int64_t> committed_account_id;
    std::optional<std::string> account_name;
    std::optional<std::string> bank_name;
    std::int64_t imported_count;
    std::int64_t remaining_count;
    bool is_estimated;
};

template <> struct record::Description<ImportBatchSummary> {
    using R = ImportBatchSummary;
    static constexpr std::string_view name = "ImportBatchSummary";
    static constexpr auto fields
        = std::make_tuple(required("batch_id", &R::batch_id), optional("committed_at", &R::committed_at),
            optional("committed_account_id", &R::committed_account_id), optional("account_name", &R::account_name),
            optional("bank_name", &R::bank_name), required("imported_count", &R::imported_count),
            required("remaining_count", &R::remaining_count), required("is_estimated", &R::is_estimated));
};

namespace import_repo {

[[nodiscard]] Result<void> insert_batch(db::Connection& connection, std::string_view batch_id, std::int64_t person_id);

// The profile's mappings by pattern in the database's text order: patterns without text first, then by bytes.
[[nodiscard]] Result<std::vector<ImportMapping>> list_mappings(db::Connection& connection, std::int64_t person_id);

// The statements of the look-ups by import hash below: of the lines queued as (hash, profile) or (hash, profile,
// account), and of the staged batch's hashes held on an account.
const std::string& duplicate_hashes_sql();
const std::string& duplicate_hashes_on_account_sql();
const std::string& hashes_held_outside_batch_sql();

// For each import hash, in order, the profile's transaction that carries it (on `account_id` when one is given);
// none where no transaction does, or where a line has no hash. The texts are viewed until the answer is read.
[[nodiscard]] Result<std::vector<std::optional<std::int64_t>>> duplicate_transaction_ids(db::Connection& connection,
    std::span<const std::optional<std::string_view>> hashes, std::int64_t person_id,
    std::optional<std::int64_t> account_id = std::nullopt);

// Writes the rows of one file: the rows are queued and written together, in the order they were queued, by one
// INSERT … SELECT (a statement per row opens the table and each of its indexes again for every row), at a flush or
// when the queue is full.
class StagingWriter {
public:
    [[nodiscard]] static Result<StagingWriter> prepare(db::Connection& connection, std::string batch_id);

    // Queues a row of the writer's batch, which must stay where it is, unchanged, until it is written: the queue
    // views its texts. Checks nothing: a row the table refuses fails the flush that writes it.
    [[nodiscard]] Result<void> add(const NewStagingRow& row);
    // Writes the queued rows.
    [[nodiscard]] Result<void> flush();

private:
    StagingWriter(std::string batch_id, db::Statement insert, int columns)
        : m_batch_id(std::move(batch_id))
        , m_insert(std::move(insert))
        , m_values(columns)
    {
    }

    std::string m_batch_id;
    db::Statement m_insert;
    // The queued rows' values as the insert reads them, kept with their memory from one flush to the next.
    db::QueuedRows m_values;
};

// The rows a commit imports, in id order: the batch's confirmed rows, less those that repeat an imported line.
// The confirmed rows, and the unconfirmed ones that a typed or generated payment without an import hash on the
// account books (matched), in id order. With an own account number, only the rows of that account (and those the
// bank wrote no number for): the rows of the file's other accounts take no part.
[[nodiscard]] Result<std::vector<CommitRow>> rows_to_commit(db::Connection& connection, std::string_view batch_id,
    std::int64_t account_id, std::optional<std::string_view> own_account = std::nullopt);
// The own account numbers of the batch's rows with the number of rows of each, by number.
struct OwnAccountRows {
    std::string number;
    std::int64_t row_count;
};
[[nodiscard]] Result<std::vector<OwnAccountRows>> own_accounts_of_batch(
    db::Connection& connection, std::string_view batch_id);
// The number of the batch's staged rows.
[[nodiscard]] Result<std::int64_t> staged_row_count(db::Connection& connection, std::string_view batch_id);
// The payment, while it has no import hash yet; none otherwise.
[[nodiscard]] Result<std::optional<MatchedPayment>> matched_payment(db::Connection& connection, std::int64_t id);
// Gives a typed or generated payment the import hash and batch of the bank line it is matched to; its category and
// texts stay.
[[nodiscard]] Result<void> link_bank_line(
    db::Connection& connection, std::int64_t transaction_id, std::string_view hash, std::string_view batch_id);

// What one of a commit's transactions is written with beside its staged row's texts: the receiving profile, its
// account and category, and the values the commit checked. The texts are viewed until the row is written.
struct StagedBooking {
    std::int64_t staged_row_id;
    std::int64_t person_id;
    std::int64_t account_id;
    std::int64_t category_id;
    std::string_view date;
    std::string_view effective_date;
    std::string_view flow_type;
    std::int64_t amount;
    bool is_refund;
};

// Writes a commit's transactions: each one is its staged row's description, counterparty, import hash, batch and
// bank details with the booking's values, so that those texts go from one table to the other inside SQLite. The
// bookings are queued and written together, in the order they were queued, by one INSERT … SELECT, at a flush, at
// the next `insert`, or when the queue is full. The staged rows must stay until the last booking is written.
class LedgerWriter {
public:
    [[nodiscard]] static Result<LedgerWriter> prepare(db::Connection& connection);

    // Checks nothing: a transaction the ledger refuses fails the flush that writes it.
    [[nodiscard]] Result<void> add(const StagedBooking& booking);
    [[nodiscard]] Result<void> flush();
    // Writes the queued bookings and then this one, and answers its transaction's id.
    [[nodiscard]] Result<std::int64_t> insert(const StagedBooking& booking);

private:
    LedgerWriter(db::Connection& connection, db::Statement insert, int columns)
        : m_connection(&connection)
        , m_insert(std::move(insert))
        , m_values(columns)
    {
    }

    db::Connection* m_connection;
    db::Statement m_insert;
    db::QueuedRows m_values;
};

// Every staged row of the batch in id order; a batch without rows gives an empty list.
[[nodiscard]] Result<std::vector<StagingRow>> staged_rows(db::Connection& connection, std::string_view batch_id);
// The same rows handed to `visit` one at a time, each read into the record the one before it was read into, so
// that a batch of a year's statement is never held whole; a failed visit ends the walk with its error.
using StagingRowVisit = std::function<Result<void>(const StagingRow&)>;
[[nodiscard]] Result<void> visit_staged_rows(
    db::Connection& connection, std::string_view batch_id, const StagingRowVisit& visit);

// The owner of a batch that is still staging; none for an unknown or committed batch and for a lost owner.
[[nodiscard]] Result<std::optional<std::int64_t>> get_staging_batch_owner(
    db::Connection& connection, std::string_view batch_id);

[[nodiscard]] Result<std::optional<StagedRowState>> staged_row_state(db::Connection& connection, std::int64_t id);
[[nodiscard]] Result<void> update_review(db::Connection& connection, std::int64_t id, const StagedRowReview& review);
[[nodiscard]] Result<void> set_suggested_category(
    db::Connection& connection, std::int64_t id, std::int64_t category_id);

// What the review of many rows looks at of each row before it writes: its state and the category of its first
// draft split, none when it has no drafts.
struct ReviewedRowState {
    StagedRowState state;
    std::optional<std::int64_t> first_split_category;
};

// The review of many rows at once: the statements are prepared once for the whole patch list.
class ReviewWriter {
public:
    [[nodiscard]] static Result<ReviewWriter> prepare(db::Connection& connection);

    // Read in one query; none for a row that does not exist.
    [[nodiscard]] Result<std::optional<ReviewedRowState>> row_state(std::int64_t id);
    [[nodiscard]] Result<void> update(std::int64_t id, const StagedRowReview& review);

private:
    ReviewWriter(db::Statement state, db::Statement update)
        : m_state(std::move(state))
        , m_update(std::move(update))
    {
    }

    db::Statement m_state;
    db::Statement m_update;
};

// "staging" or "committed"; none when there is no such batch.
[[nodiscard]] Result<std::optional<std::string>> batch_status(db::Connection& connection, std::string_view batch_id);
// Removes the batch's staged rows (their drafts go with them) and the batch row while it is still staging.
[[nodiscard]] Result<void> delete_staging_batch(db::Connection& connection, std::string_view batch_id);

// The committed batches that gave the profile transactions: known commit times first, newest first.
[[nodiscard]] Result<std::vector<ImportBatchSummary>> list_committed_batches(
    db::Connection& connection, std::int64_t person_id);

}

// What the commit of a batch writes besides the transactions themselves.
namespace import_repo {

// A mapping's pattern text and id.
struct MappingPattern {
    std::string pattern;
    std::int64_t id;
};
// Every mapping of the profile whose pattern is text, in id order: for each pattern, the first one listed is the
// one a byte-wise look-up by person and pattern finds.
[[nodiscard]] Result<std::vector<MappingPattern>> mapping_patterns(db::Connection& connection, std::int64_t person_id);
[[nodiscard]] Result<void> update_mapping_category(
    db::Connection& connection, std::int64_t mapping_id, std::int64_t category_id);
// Answers the new mapping's id.
[[nodiscard]] Result<std::int64_t> insert_mapping(
    db::Connection& connection, std::int64_t person_id, std::string_view pattern, std::int64_t category_id);
// The profile's new mappings, each a pattern with its category, in their order through one statement.
[[nodiscard]] Result<void> insert_mappings(db::Connection& connection, std::int64_t person_id,
    std::span<const std::pair<std::string_view, std::int64_t>> mappings);
// The profile's first live category of the flow group by sort order and name; no row is the "no rows" error.
[[nodiscard]] Result<std::int64_t> query_fanout_category(
    db::Connection& connection, std::int64_t person_id, std::string_view flow_type);
// A hash of one of the batch's staged rows that a profile already holds from another batch or from no batch: a
// row that profile must not receive again.
struct HeldHash {
    std::int64_t person_id;
    std::string hash;
};
// Every such hash on the account for every profile at once, each (profile, hash) once: one pass over the batch. The
// same bank line on another account is another payment (a transfer leaves one account and reaches the other).
[[nodiscard]] Result<std::vector<HeldHash>> hashes_held_outside_batch(
    db::Connection& connection, std::string_view batch_id, std::int64_t account_id);
[[nodiscard]] Result<void> link_commitment_payment(
    db::Connection& connection, std::int64_t commitment_id, std::int64_t transaction_id);
[[nodiscard]] Result<void> delete_staged_rows(db::Connection& connection, std::string_view batch_id);
// Marks the owner's staging batch committed; answers the number of changed rows.
[[nodiscard]] Result<std::int64_t> mark_committed(db::Connection& connection, std::string_view batch_id,
    std::int64_t owner, std::string_view committed_at, std::int64_t account_id);
[[nodiscard]] Result<void> insert_participant(
    db::Connection& connection, std::string_view batch_id, std::int64_t person_id, std::int64_t imported_count);

}
