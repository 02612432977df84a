#include "repositories/import_repo.hpp"

#include "core/json_writer.hpp"

namespace import_repo {

namespace {

// A staged row duplicates a typed or generated transaction when the transaction it names has no import hash.
#define DUPLICATE_IS_MANUAL                                                                                            \
    "CASE WHEN duplicate_of_id IS NULL THEN 0 ELSE EXISTS (SELECT 1 FROM transactions dup "                            \
    "WHERE dup.id = duplicate_of_id AND dup.import_hash IS NULL) END"

constexpr std::string_view STAGED_ROWS_SQL = R"(SELECT id, batch_id, raw_date, raw_amount, raw_description,
    raw_counterparty, parsed_date, parsed_amount, suggested_flow_type, suggested_category_id, computed_hash,
    duplicate_of_id, validation_error, is_confirmed, is_refund, counter_account, mutation_type, memo, source_line, )" DUPLICATE_IS_MANUAL
                                             R"(
    FROM import_staging WHERE batch_id = ?1 ORDER BY id)";

constexpr std::string_view ROW_STATE_SQL
    = "SELECT batch_id, duplicate_of_id, suggested_flow_type, parsed_amount, "
      "validation_error, " DUPLICATE_IS_MANUAL " FROM import_staging WHERE id = ?1";

#undef DUPLICATE_IS_MANUAL

constexpr std::string_view FIRST_SPLIT_SQL
    = "SELECT category_id FROM import_staging_splits WHERE staging_row_id = ?1 ORDER BY id LIMIT 1";

constexpr std::string_view UPDATE_REVIEW_SQL = R"(UPDATE import_staging SET suggested_flow_type = ?1,
    suggested_category_id = ?2, is_confirmed = ?3, is_refund = ?4 WHERE id = ?5)";

StagingRow map_staging_row(db::Row& row)
{
    return StagingRow {
        .id = row.get<std::int64_t>(0),
        .batch_id = row.get<std::string>(1),
        .raw_date = row.get<std::optional<std::string>>(2),
        .raw_amount = row.get<std::optional<std::string>>(3),
        .raw_description = row.get<std::optional<std::string>>(4),
        .raw_counterparty = row.get<std::optional<std::string>>(5),
        .parsed_date = row.get<std::optional<std::string>>(6),
        .parsed_amount = row.get<std::optional<std::int64_t>>(7),
        .suggested_flow_type = row.get<std::optional<std::string>>(8),
        .suggested_category_id = row.get<std::optional<std::int64_t>>(9),
        .computed_hash = row.get<std::optional<std::string>>(10),
        .duplicate_of_id = row.get<std::optional<std::int64_t>>(11),
        .validation_error = row.get<std::optional<std::string>>(12),
        .is_confirmed = row.get<bool>(13),
        .is_refund = row.get<bool>(14),
        .counter_account = row.get<std::optional<std::string>>(15),
        .mutation_type = row.get<std::optional<std::string>>(16),
        .memo = row.get<std::optional<std::string>>(17),
        .source_line = row.get<std::optional<std::int64_t>>(18),
        .duplicate_is_manual = row.get<bool>(19),
    };
}

StagedRowState map_row_state(db::Row& row)
{
    return StagedRowState {
        .batch_id = row.get<std::string>(0),
        .duplicate_of_id = row.get<std::optional<std::int64_t>>(1),
        .suggested_flow_type = row.get<std::optional<std::string>>(2),
        .parsed_amount = row.get<std::optional<std::int64_t>>(3),
        .validation_error = row.get<std::optional<std::string>>(4),
        .duplicate_is_manual = row.get<bool>(5),
    };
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

Result<std::int64_t> query_duplicate_transaction_id(
    db::Connection& connection, std::string_view hash, std::int64_t person_id)
{
    return db::query_value<std::int64_t>(
        connection, "SELECT id FROM transactions WHERE import_hash = ?1 AND person_id = ?2", hash, person_id);
}

Result<StagingWriter> StagingWriter::prepare(db::Connection& connection)
{
    // The bank's own details go in with the rest of the row: written afterwards by an update of their own, they
    // cost every row a second statement and a rewrite of the row they widen.
    auto insert = TRY(db::Statement::prepare(connection, R"(INSERT INTO import_staging (batch_id, raw_date,
    raw_amount, raw_description, raw_counterparty, parsed_date, parsed_amount, suggested_flow_type,
    suggested_category_id, computed_hash, duplicate_of_id, is_confirmed, is_refund, source_line, counter_account,
    mutation_type, memo, validation_error)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18))"));
    auto duplicate = TRY(
        db::Statement::prepare(connection, "SELECT id FROM transactions WHERE import_hash = ?1 AND person_id = ?2"));
    return StagingWriter(connection, std::move(insert), std::move(duplicate));
}

Result<std::int64_t> StagingWriter::insert(std::string_view batch_id, const NewStagingRow& row)
{
    TRY(m_insert.bind(batch_id, row.raw_date, row.raw_amount, row.raw_description, row.raw_counterparty,
        row.parsed_date, row.parsed_amount, row.suggested_flow_type, row.suggested_category_id, row.computed_hash,
        row.duplicate_of_id, row.is_confirmed, row.is_refund, row.source_line, row.counter_account, row.mutation_type,
        row.memo, row.validation_error));
    TRY(step_done(m_insert));
    return m_connection->last_insert_rowid();
}

Result<std::int64_t> StagingWriter::duplicate_of(std::string_view hash, std::int64_t person_id)
{
    TRY(m_duplicate.bind(hash, person_id));
    auto id = TRY(step_optional(m_duplicate, [](db::Row& row) { return row.get<std::int64_t>(0); }));
    if (!id)
        return std::unexpected(AppError::no_rows());
    return *id;
}

Result<std::vector<StagingRow>> staged_rows(db::Connection& connection, std::string_view batch_id)
{
    return db::query_all(connection, STAGED_ROWS_SQL, map_staging_row, batch_id);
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
    return db::query_optional(connection, ROW_STATE_SQL, map_row_state, id);
}

Result<void> update_review(db::Connection& connection, std::int64_t id, const StagedRowReview& review)
{
    TRY(db::execute(connection, UPDATE_REVIEW_SQL, review.flow_type, review.category_id, review.is_confirmed,
        review.is_refund, id));
    return {};
}

Result<void> set_suggested_category(db::Connection& connection, std::int64_t id, std::int64_t category_id)
{
    TRY(db::execute(connection, "UPDATE import_staging SET suggested_category_id = ?1 WHERE id = ?2", category_id, id));
    return {};
}

Result<ReviewWriter> ReviewWriter::prepare(db::Connection& connection)
{
    auto state = TRY(db::Statement::prepare(connection, ROW_STATE_SQL));
    auto first_split = TRY(db::Statement::prepare(connection, FIRST_SPLIT_SQL));
    auto update = TRY(db::Statement::prepare(connection, UPDATE_REVIEW_SQL));
    return ReviewWriter(std::move(state), std::move(first_split), std::move(update));
}

Result<std::optional<StagedRowState>> ReviewWriter::row_state(std::int64_t id)
{
    TRY(m_state.bind(id));
    return step_optional(m_state, map_row_state);
}

Result<std::optional<std::int64_t>> ReviewWriter::first_split_category(std::int64_t id)
{
    TRY(m_first_split.bind(id));
    return step_optional(m_first_split, [](db::Row& row) { return row.get<std::int64_t>(0); });
}

Result<void> ReviewWriter::update(std::int64_t id, const StagedRowReview& review)
{
    TRY(m_update.bind(review.flow_type, review.category_id, review.is_confirmed, review.is_refund, id));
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

Result<std::int64_t> query_fanout_category(
    db::Connection& connection, std::int64_t person_id, std::string_view flow_type)
{
    return db::query_value<std::int64_t>(connection,
        "SELECT id FROM categories WHERE person_id = ?1 AND flow_type_group = ?2 AND deleted_at IS NULL ORDER BY "
        "sort_order, name LIMIT 1",
        person_id, flow_type);
}

Result<bool> has_hash_outside_batch(
    db::Connection& connection, std::int64_t person_id, std::string_view hash, std::string_view batch_id)
{
    auto found = TRY(db::query_optional(
        connection,
        "SELECT id FROM transactions WHERE person_id = ?1 AND import_hash = ?2 AND (import_batch_id IS NULL OR "
        "import_batch_id != ?3) LIMIT 1",
        [](db::Row& row) { return row.get<std::int64_t>(0); }, person_id, hash, batch_id));
    return found.has_value();
}

Result<std::vector<HeldHash>> hashes_held_outside_batch(db::Connection& connection, std::string_view batch_id)
{
    // The staged rows lead and each probes the hash index once; led by the transactions instead, the search would
    // walk a profile's whole ledger, and a list of the batch's hashes would first have to be built and sorted.
    return db::query_all(
        connection,
        R"(SELECT DISTINCT t.person_id, t.import_hash FROM import_staging s
    CROSS JOIN transactions t ON t.import_hash = s.computed_hash
    WHERE s.batch_id = ?1 AND (t.import_batch_id IS NULL OR t.import_batch_id != ?1))",
        [](db::Row& row) {
            return HeldHash { row.get<std::int64_t>(0), row.get<std::string>(1) };
        },
        batch_id);
}

Result<void> set_transaction_metadata(db::Connection& connection, std::int64_t transaction_id,
    const std::optional<std::string>& counter_account, const std::optional<std::string>& mutation_type,
    const std::optional<std::string>& memo)
{
    TRY(db::execute(connection,
        "UPDATE transactions SET counter_account = ?1, mutation_type = ?2, memo = ?3 WHERE id = ?4", counter_account,
        mutation_type, memo, transaction_id));
    return {};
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
