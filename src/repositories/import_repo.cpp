#include "repositories/import_repo.hpp"

#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "db/queued_rows.hpp"
#include "repositories/column_table.hpp"

namespace import_repo {

namespace {

using column_table::inserted;
using column_table::read_only;

const std::string& batch_of(const std::string& batch_id)
{
    return batch_id;
}

// Every stored column of a staged row: the one place that names them. Staging inserts the line with its batch,
// given beside it; the review updates its flow type, category and flags.
constexpr auto COLUMNS = std::make_tuple(read_only("id", &StagingRow::id),
    column_table::from_further("batch_id", &StagingRow::batch_id, &batch_of),
    inserted("raw_date", &NewStagingRow::raw_date), inserted("raw_amount", &NewStagingRow::raw_amount),
    inserted("raw_description", &NewStagingRow::raw_description),
    inserted("raw_counterparty", &NewStagingRow::raw_counterparty),
    inserted("parsed_date", &NewStagingRow::parsed_date), inserted("parsed_amount", &NewStagingRow::parsed_amount),
    column_table::changed("suggested_flow_type", &NewStagingRow::suggested_flow_type, &StagedRowReview::flow_type),
    column_table::changed(
        "suggested_category_id", &NewStagingRow::suggested_category_id, &StagedRowReview::category_id),
    inserted("computed_hash", &NewStagingRow::computed_hash),
    inserted("duplicate_of_id", &NewStagingRow::duplicate_of_id),
    inserted("validation_error", &NewStagingRow::validation_error),
    column_table::changed("is_confirmed", &NewStagingRow::is_confirmed, &StagedRowReview::is_confirmed),
    column_table::changed("is_refund", &NewStagingRow::is_refund, &StagedRowReview::is_refund),
    inserted("counter_account", &NewStagingRow::counter_account),
    inserted("mutation_type", &NewStagingRow::mutation_type), inserted("memo", &NewStagingRow::memo),
    inserted("source_line", &NewStagingRow::source_line), inserted("own_account", &NewStagingRow::own_account));

constexpr int STORED_COLUMN_COUNT = column_table::column_count<decltype(COLUMNS)>;

// The values each staged row binds, and the most rows queued before they are written: enough for one statement to
// write many, few enough that the queue and its values are written from memory the processor still holds.
constexpr int WRITTEN = static_cast<int>(std::tuple_size_v<decltype(column_table::inserted_values(
        COLUMNS, std::declval<const NewStagingRow&>(), std::declval<const std::string&>()))>);
static_assert(WRITTEN <= db::QueuedRows::MOST_COLUMNS);
constexpr std::size_t MOST_QUEUED = 2'048;
// The most bookings a commit queues before it writes them, about 14 MiB of values: a year's statement and its copies
// for a linked profile go in one statement. Each statement journals again the index pages an earlier one changed,
// so the transactions table and its indexes take one large statement faster than several smaller ones.
constexpr std::size_t MOST_BOOKINGS_QUEUED = 65'536;

// What the review looks at of a staged row before it writes.
constexpr auto STATE_COLUMNS = std::make_tuple(read_only("batch_id", &StagedRowState::batch_id),
    read_only("duplicate_of_id", &StagedRowState::duplicate_of_id),
    read_only("suggested_flow_type", &StagedRowState::suggested_flow_type),
    read_only("parsed_amount", &StagedRowState::parsed_amount),
    read_only("validation_error", &StagedRowState::validation_error));

// What the commit reads of a staged row it imports.
constexpr auto COMMIT_COLUMNS
    = std::make_tuple(read_only("id", &CommitRow::id), read_only("source_line", &CommitRow::source_line),
        read_only("parsed_date", &CommitRow::parsed_date), read_only("parsed_amount", &CommitRow::parsed_amount),
        read_only("suggested_flow_type", &CommitRow::suggested_flow_type),
        read_only("suggested_category_id", &CommitRow::suggested_category_id),
        read_only("computed_hash", &CommitRow::computed_hash),
        read_only("raw_counterparty", &CommitRow::raw_counterparty), read_only("is_refund", &CommitRow::is_refund));

// A staged row duplicates a typed or generated transaction when the transaction it names has no import hash. Read
// after the stored columns.
constexpr std::string_view DUPLICATE_IS_MANUAL
    = "CASE WHEN duplicate_of_id IS NULL THEN 0 ELSE EXISTS (SELECT 1 FROM transactions dup "
      "WHERE dup.id = duplicate_of_id AND dup.import_hash IS NULL) END";

// The booking date of the transaction a staged row duplicates, for the review to name it.
constexpr std::string_view DUPLICATE_DATE
    = "(SELECT dup.date FROM transactions dup WHERE dup.id = import_staging.duplicate_of_id)";

const std::string& staged_rows_sql()
{
    static const std::string sql = text::format("SELECT {}, {}, {} FROM import_staging WHERE batch_id = ?1 ORDER BY id",
        column_table::select_list(COLUMNS, "import_staging"), DUPLICATE_IS_MANUAL, DUPLICATE_DATE);
    return sql;
}

const std::string& row_state_sql()
{
    static const std::string sql = text::format("SELECT {}, {} FROM import_staging WHERE id = ?1",
        column_table::select_list(STATE_COLUMNS, "import_staging"), DUPLICATE_IS_MANUAL);
    return sql;
}

const std::string& update_review_sql()
{
    static const std::string sql = column_table::update_statement(COLUMNS, "import_staging");
    return sql;
}

// The review's state of a row and, after it, the category of its first draft split.
const std::string& reviewed_row_sql()
{
    static const std::string sql = text::format(
        "SELECT {}, {}, (SELECT category_id FROM import_staging_splits WHERE staging_row_id = ?1 ORDER BY id LIMIT 1) "
        "FROM import_staging WHERE id = ?1",
        column_table::select_list(STATE_COLUMNS, "import_staging"), DUPLICATE_IS_MANUAL);
    return sql;
}

// Fills a record in place from a row of `staged_rows_sql`.
void read_staging_row(db::Row& row, StagingRow& staged)
{
    column_table::read_row(COLUMNS, row, staged);
    staged.duplicate_is_manual = row.get<bool>(STORED_COLUMN_COUNT);
    staged.duplicate_date = row.get<std::optional<std::string>>(STORED_COLUMN_COUNT + 1);
}

StagingRow map_staging_row(db::Row& row)
{
    StagingRow staged {};
    read_staging_row(row, staged);
    return staged;
}

StagedRowState map_row_state(db::Row& row)
{
    StagedRowState state = column_table::map_row<StagedRowState>(STATE_COLUMNS, row);
    state.duplicate_is_manual = row.get<bool>(column_table::column_count<decltype(STATE_COLUMNS)>);
    return state;
}

// Steps a prepared statement that yields at most one row and maps it; the statement is reset for the next use.
template <class Mapper>
Result<std::optional<db::MappedRow<Mapper>>> step_optional(db::Statement& statement, Mapper&& map)
{
    auto stepped = statement.step();
    if (!stepped) {
        statement.reset();
        return std::unexpected(stepped.error());
    }
    if (!*stepped) {
        statement.reset();
        return std::nullopt;
    }
    db::Row row = statement.row();
    auto value = map(row);
    statement.reset();
    if (row.error())
        return std::unexpected(*row.error());
    return value;
}

Result<void> step_done(db::Statement& statement)
{
    auto stepped = statement.step();
    statement.reset();
    if (!stepped)
        return std::unexpected(stepped.error());
    return {};
}

}

Result<void> insert_batch(db::Connection& connection, std::string_view batch_id, std::int64_t person_id)
{
    TRY(db::execute(
        connection, "INSERT INTO import_batches (batch_id, person_id) VALUES (?1, ?2)", batch_id, person_id));
    return {};
}

Result<std::vector<ImportMapping>> list_mappings(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(
        connection,
        "SELECT id, bank_name, counterparty_pattern, category_id FROM import_mappings WHERE person_id = ?1 ORDER BY "
        "counterparty_pattern",
        [](db::Row& row) {
            return ImportMapping {
                .id = row.get<std::int64_t>(0),
                // The column has a default but no NOT NULL; a NULL written by hand reads as the empty name.
                .bank_name = row.get<std::optional<std::string>>(1).value_or(""),
                .counterparty_pattern = row.get<std::optional<std::string>>(2),
                .category_id = row.get<std::int64_t>(3),
            };
        },
        person_id);
}

// A line's import hash names one bank line, so the hash index finds the few rows that hold it; the index of
// accounts by profile would walk every row of the account for every line instead. The lines lead, and only those
// that match a transaction come back: a file's lines are new but for a few, and a row answered for every line
// costs more than its look-up.
const std::string& duplicate_hashes_sql()
{
    static const std::string sql = "SELECT q.rowid, t.id FROM queued_rows(?1) q CROSS JOIN transactions t INDEXED BY "
                                   "idx_transactions_import_hash ON t.import_hash = q.v0 AND t.person_id = q.v1";
    return sql;
}

const std::string& duplicate_hashes_on_account_sql()
{
    static const std::string sql
        = "SELECT q.rowid, t.id FROM queued_rows(?1) q CROSS JOIN transactions t INDEXED BY "
          "idx_transactions_import_hash ON t.import_hash = q.v0 AND t.person_id = q.v1 AND t.account_id = q.v2";
    return sql;
}

const std::string& hashes_held_outside_batch_sql()
{
    // The staged rows lead and each probes the hash index once; led by the transactions instead, the search would
    // walk a profile's whole ledger, and a list of the batch's hashes would first have to be built and sorted.
    static const std::string sql = R"(SELECT DISTINCT t.person_id, t.import_hash FROM import_staging s
    CROSS JOIN transactions t INDEXED BY idx_transactions_import_hash ON t.import_hash = s.computed_hash
    WHERE s.batch_id = ?1 AND (t.import_batch_id IS NULL OR t.import_batch_id != ?1) AND t.account_id = ?2)";
    return sql;
}

Result<std::vector<std::optional<std::int64_t>>> duplicate_transaction_ids(db::Connection& connection,
    std::span<const std::optional<std::string_view>> hashes, std::int64_t person_id,
    std::optional<std::int64_t> account_id)
{
    // One statement for the whole file: a lookup of its own for every line costs more than the lookup itself. A
    // join reads the index more cheaply than a subquery per line; of two transactions with one hash, the first
    // entered is the line's duplicate.
    db::QueuedRows rows(account_id ? 3 : 2);
    rows.reserve(hashes.size());
    for (const auto& hash : hashes) {
        if (account_id)
            rows.add(hash, person_id, *account_id);
        else
            rows.add(hash, person_id);
    }
    // A file is looked up in parts, so the statement is prepared once for all of them.
    auto statement = TRY(db::Statement::prepare_kept(
        connection, account_id ? duplicate_hashes_on_account_sql() : duplicate_hashes_sql()));
    TRY(statement.bind_rows(1, rows));
    std::vector<std::optional<std::int64_t>> ids(hashes.size());
    while (TRY(statement.step())) {
        auto& id = ids.at(static_cast<std::size_t>(statement.row().get<std::int64_t>(0) - 1));
        auto found = statement.row().get<std::int64_t>(1);
        id = id ? std::min(*id, found) : found;
    }
    return ids;
}

Result<StagingWriter> StagingWriter::prepare(db::Connection& connection, std::string batch_id)
{
    // The bank's own details go in with the rest of the row: written afterwards by an update of their own, they
    // cost every row a second statement and a rewrite of the row they widen.
    static const std::string sql
        = column_table::queued_insert_statement(COLUMNS, "import_staging", column_table::Further::With);
    auto insert = TRY(db::Statement::prepare(connection, sql));
    return StagingWriter(std::move(batch_id), std::move(insert), WRITTEN);
}

Result<void> StagingWriter::add(const NewStagingRow& row)
{
    // The values view the row, which stays where it is until it is written.
    std::apply(
        [&](const auto&... value) { m_values.add(value...); }, column_table::inserted_values(COLUMNS, row, m_batch_id));
    if (m_values.size() < MOST_QUEUED)
        return {};
    return flush();
}

Result<void> StagingWriter::flush()
{
    if (m_values.size() == 0)
        return {};
    auto written = m_insert.write_rows(m_values);
    m_values.clear();
    return written;
}

Result<std::vector<CommitRow>> rows_to_commit(db::Connection& connection, std::string_view batch_id,
    std::int64_t account_id, std::optional<std::string_view> own_account)
{
    // A duplicate of an imported line is the same bank line again: it is never imported. An unconfirmed line that a
    // payment without an import hash on the account books is matched to that payment.
    static const std::string sql = text::format(
        "SELECT {}, CASE WHEN is_confirmed THEN NULL ELSE duplicate_of_id END FROM import_staging WHERE batch_id = ?1 "
        "AND ((is_confirmed AND (duplicate_of_id IS NULL OR {})) OR (NOT is_confirmed AND validation_error IS NULL "
        "AND duplicate_of_id IN (SELECT m.id FROM transactions m WHERE m.id = duplicate_of_id AND m.import_hash IS "
        "NULL AND m.account_id = ?2))) AND (?3 IS NULL OR own_account IS NULL OR own_account = ?3) ORDER BY id",
        column_table::select_list(COMMIT_COLUMNS, "import_staging"), DUPLICATE_IS_MANUAL);
    return db::query_all(
        connection, sql,
        [](db::Row& row) {
            CommitRow committed = column_table::map_row<CommitRow>(COMMIT_COLUMNS, row);
            committed.matched_transaction_id
                = row.get<std::optional<std::int64_t>>(column_table::column_count<decltype(COMMIT_COLUMNS)>);
            return committed;
        },
        batch_id, account_id, own_account);
}

Result<std::vector<OwnAccountRows>> own_accounts_of_batch(db::Connection& connection, std::string_view batch_id)
{
    return db::query_all(
        connection,
        "SELECT own_account, count(*) FROM import_staging WHERE batch_id = ?1 AND own_account IS NOT NULL GROUP BY "
        "own_account ORDER BY own_account",
        [](db::Row& row) {
            return OwnAccountRows { row.get<std::string>(0), row.get<std::int64_t>(1) };
        },
        batch_id);
}

Result<std::int64_t> staged_row_count(db::Connection& connection, std::string_view batch_id)
{
    return db::query_value<std::int64_t>(
        connection, "SELECT count(*) FROM import_staging WHERE batch_id = ?1", batch_id);
}

Result<std::optional<MatchedPayment>> matched_payment(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(
        connection, "SELECT person_id, category_id FROM transactions WHERE id = ?1 AND import_hash IS NULL",
        [](db::Row& row) {
            return MatchedPayment { .person_id = row.get<std::int64_t>(0),
                .category_id = row.get<std::optional<std::int64_t>>(1).value_or(0) };
        },
        id);
}

Result<void> link_bank_line(
    db::Connection& connection, std::int64_t transaction_id, std::string_view hash, std::string_view batch_id)
{
    TRY(db::execute(connection,
        "UPDATE transactions SET import_hash = ?1, import_batch_id = ?2 WHERE id = ?3 AND import_hash IS NULL", hash,
        batch_id, transaction_id));
    return {};
}

namespace {

// The bookings' values, in the order LedgerWriter queues them.
constexpr int BOOKING_COLUMNS = 9;

}

Result<LedgerWriter> LedgerWriter::prepare(db::Connection& connection)
{
    static const std::string sql
        = "INSERT INTO transactions (person_id, account_id, destination_account_id, date, effective_date, flow_type, "
          "category_id, amount, description, recurring_id, generated_for_period, import_hash, import_batch_id, "
          "counterparty, is_refund, counter_account, mutation_type, memo) "
          "SELECT q.v1, q.v2, NULL, q.v4, q.v5, q.v6, q.v3, q.v7, s.raw_description, NULL, NULL, s.computed_hash, "
          "s.batch_id, s.raw_counterparty, q.v8, s.counter_account, s.mutation_type, s.memo "
          "FROM queued_rows(?1) q CROSS JOIN import_staging s ON s.id = q.v0 ORDER BY q.rowid";
    auto insert = TRY(db::Statement::prepare(connection, sql));
    return LedgerWriter(connection, std::move(insert), BOOKING_COLUMNS);
}

Result<void> LedgerWriter::add(const StagedBooking& booking)
{
    m_values.add(booking.staged_row_id, booking.person_id, booking.account_id, booking.category_id, booking.date,
        booking.effective_date, booking.flow_type, booking.amount, booking.is_refund);
    if (m_values.size() < MOST_BOOKINGS_QUEUED)
        return {};
    return flush();
}

Result<void> LedgerWriter::flush()
{
    if (m_values.size() == 0)
        return {};
    auto written = m_insert.write_rows(m_values);
    m_values.clear();
    return written;
}

Result<std::int64_t> LedgerWriter::insert(const StagedBooking& booking)
{
    TRY(add(booking));
    TRY(flush());
    return m_connection->last_insert_rowid();
}

Result<std::vector<StagingRow>> staged_rows(db::Connection& connection, std::string_view batch_id)
{
    return db::query_all(connection, staged_rows_sql(), map_staging_row, batch_id);
}

Result<void> visit_staged_rows(db::Connection& connection, std::string_view batch_id, const StagingRowVisit& visit)
{
    // Kept prepared: the review screen reads the whole batch again and again while a person works through it.
    auto statement = TRY(db::Statement::prepare_kept(connection, staged_rows_sql()));
    TRY(statement.bind(batch_id));
    return column_table::visit_in_place<StagingRow>(statement, read_staging_row, visit);
}

Result<std::optional<std::int64_t>> get_staging_batch_owner(db::Connection& connection, std::string_view batch_id)
{
    auto owner = TRY(db::query_optional(
        connection, "SELECT person_id FROM import_batches WHERE batch_id = ?1 AND status = 'staging'",
        [](db::Row& row) { return row.get<std::optional<std::int64_t>>(0); }, batch_id));
    if (!owner)
        return std::nullopt;
    return *owner;
}

Result<std::optional<StagedRowState>> staged_row_state(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(connection, row_state_sql(), map_row_state, id);
}

Result<void> update_review(db::Connection& connection, std::int64_t id, const StagedRowReview& review)
{
    TRY(column_table::execute_with(connection, update_review_sql(), column_table::changed_values(COLUMNS, review, id)));
    return {};
}

Result<void> set_suggested_category(db::Connection& connection, std::int64_t id, std::int64_t category_id)
{
    TRY(db::execute(connection, "UPDATE import_staging SET suggested_category_id = ?1 WHERE id = ?2", category_id, id));
    return {};
}

Result<ReviewWriter> ReviewWriter::prepare(db::Connection& connection)
{
    auto state = TRY(db::Statement::prepare(connection, reviewed_row_sql()));
    auto update = TRY(db::Statement::prepare(connection, update_review_sql()));
    return ReviewWriter(std::move(state), std::move(update));
}

Result<std::optional<ReviewedRowState>> ReviewWriter::row_state(std::int64_t id)
{
    TRY(m_state.bind(id));
    return step_optional(m_state, [](db::Row& row) {
        StagedRowState state = map_row_state(row);
        auto first_split
            = row.get<std::optional<std::int64_t>>(column_table::column_count<decltype(STATE_COLUMNS)> + 1);
        return ReviewedRowState { std::move(state), first_split };
    });
}

Result<void> ReviewWriter::update(std::int64_t id, const StagedRowReview& review)
{
    TRY(std::apply([&](const auto&... value) { return m_update.bind(value...); },
        column_table::changed_values(COLUMNS, review, id)));
    return step_done(m_update);
}

Result<std::optional<std::string>> batch_status(db::Connection& connection, std::string_view batch_id)
{
    return db::query_optional(
        connection, "SELECT status FROM import_batches WHERE batch_id = ?1",
        [](db::Row& row) { return row.get<std::string>(0); }, batch_id);
}

Result<void> delete_staging_batch(db::Connection& connection, std::string_view batch_id)
{
    TRY(db::execute(connection, "DELETE FROM import_staging WHERE batch_id = ?1", batch_id));
    TRY(db::execute(connection, "DELETE FROM import_batches WHERE batch_id = ?1 AND status = 'staging'", batch_id));
    return {};
}

Result<std::vector<ImportBatchSummary>> list_committed_batches(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(
        connection,
        R"(SELECT b.batch_id, b.committed_at, b.committed_account_id, a.name, a.bank_name, p.imported_count,
    (SELECT COUNT(*) FROM transactions t WHERE t.import_batch_id = b.batch_id AND t.person_id = p.person_id),
    b.committed_at IS NULL
    FROM import_batches b
    JOIN import_batch_participants p ON p.batch_id = b.batch_id
    LEFT JOIN accounts a ON a.id = b.committed_account_id
    WHERE p.person_id = ?1 AND b.status = 'committed'
    ORDER BY b.committed_at IS NULL, b.committed_at DESC)",
        [](db::Row& row) {
            return ImportBatchSummary {
                .batch_id = row.get<std::string>(0),
                .committed_at = row.get<std::optional<std::string>>(1),
                .committed_account_id = row.get<std::optional<std::int64_t>>(2),
                .account_name = row.get<std::optional<std::string>>(3),
                .bank_name = row.get<std::optional<std::string>>(4),
                .imported_count = row.get<std::int64_t>(5),
                .remaining_count = row.get<std::int64_t>(6),
                .is_estimated = row.get<bool>(7),
            };
        },
        person_id);
}

}

namespace import_repo {

Result<std::vector<MappingPattern>> mapping_patterns(db::Connection& connection, std::int64_t person_id)
{
    // The look-up by pattern walks the profile's entries of the person index, which lie in id order. A pattern
    // stored as a blob never equals the text it is compared with, so it is left out here as well.
    return db::query_all(
        connection,
        "SELECT counterparty_pattern, id FROM import_mappings WHERE person_id = ?1 AND typeof(counterparty_pattern) = "
        "'text' ORDER BY id",
        [](db::Row& row) {
            return MappingPattern { row.get<std::string>(0), row.get<std::int64_t>(1) };
        },
        person_id);
}

Result<void> update_mapping_category(db::Connection& connection, std::int64_t mapping_id, std::int64_t category_id)
{
    TRY(db::execute(connection, "UPDATE import_mappings SET category_id = ?1 WHERE id = ?2", category_id, mapping_id));
    return {};
}

Result<std::int64_t> insert_mapping(
    db::Connection& connection, std::int64_t person_id, std::string_view pattern, std::int64_t category_id)
{
    TRY(db::execute(connection,
        "INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) VALUES (?1, ?2, ?3)", person_id,
        pattern, category_id));
    return connection.last_insert_rowid();
}

Result<void> insert_mappings(db::Connection& connection, std::int64_t person_id,
    std::span<const std::pair<std::string_view, std::int64_t>> mappings)
{
    db::QueuedRows rows(3);
    rows.reserve(mappings.size());
    for (const auto& [pattern, category_id] : mappings)
        rows.add(person_id, pattern, category_id);
    auto insert = TRY(db::Statement::prepare(connection,
        "INSERT INTO import_mappings (person_id, counterparty_pattern, category_id) SELECT v0, v1, v2 FROM "
        "queued_rows(?1) ORDER BY rowid"));
    return insert.write_rows(rows);
}

Result<std::int64_t> query_fanout_category(
    db::Connection& connection, std::int64_t person_id, std::string_view flow_type)
{
    return db::query_value<std::int64_t>(connection,
        "SELECT id FROM categories WHERE person_id = ?1 AND flow_type_group = ?2 AND deleted_at IS NULL ORDER BY "
        "sort_order, name LIMIT 1",
        person_id, flow_type);
}

Result<std::vector<HeldHash>> hashes_held_outside_batch(
    db::Connection& connection, std::string_view batch_id, std::int64_t account_id)
{
    return db::query_all(
        connection, hashes_held_outside_batch_sql(),
        [](db::Row& row) {
            return HeldHash { row.get<std::int64_t>(0), row.get<std::string>(1) };
        },
        batch_id, account_id);
}

Result<void> link_commitment_payment(
    db::Connection& connection, std::int64_t commitment_id, std::int64_t transaction_id)
{
    TRY(db::execute(connection,
        "INSERT OR IGNORE INTO commitment_payments (commitment_id, transaction_id) VALUES (?1, ?2)", commitment_id,
        transaction_id));
    return {};
}

Result<void> delete_staged_rows(db::Connection& connection, std::string_view batch_id)
{
    TRY(db::execute(connection, "DELETE FROM import_staging WHERE batch_id = ?1", batch_id));
    return {};
}

Result<std::int64_t> mark_committed(db::Connection& connection, std::string_view batch_id, std::int64_t owner,
    std::string_view committed_at, std::int64_t account_id)
{
    return db::execute(connection,
        "UPDATE import_batches SET status = 'committed', committed_at = ?1, committed_account_id = ?2 WHERE batch_id "
        "= ?3 AND status = 'staging' AND person_id = ?4",
        committed_at, account_id, batch_id, owner);
}

Result<void> insert_participant(
    db::Connection& connection, std::string_view batch_id, std::int64_t person_id, std::int64_t imported_count)
{
    TRY(db::execute(connection,
        "INSERT INTO import_batch_participants (batch_id, person_id, imported_count) VALUES (?1, ?2, ?3)", batch_id,
        person_id, imported_count));
    return {};
}

}
