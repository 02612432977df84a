/*
 * Reads, adds and deletes the draft splits of staged import rows with one SQL statement per call,
 * where a split knows only its staged row, so the batch-wide reads reach the batch through a join.
 */
#include "repositories/import_split_repo.hpp"

#include "core/json_writer.hpp"

namespace import_split_repo {

namespace {

// Columns are read by position, so both SELECTs that use this must list the same five in this
// order.
StagingSplit map_split(db::Row& row)
{
    return StagingSplit {
        .id = row.get<std::int64_t>(0),
        .staging_row_id = row.get<std::int64_t>(1),
        .category_id = row.get<std::int64_t>(2),
        .amount = row.get<std::int64_t>(3),
        .note = row.get<std::optional<std::string>>(4),
    };
}

}

Result<std::vector<StagingSplit>> splits_of_row(db::Connection& connection, std::int64_t row_id)
{
    return db::query_all(connection,
        "SELECT id, staging_row_id, category_id, amount, note FROM import_staging_splits WHERE staging_row_id = ?1 "
        "ORDER BY id",
        map_split, row_id);
}

// Sorting by staged row first keeps each row's drafts together, so a caller can group them in one
// pass.
Result<std::vector<StagingSplit>> splits_of_batch(db::Connection& connection, std::string_view batch_id)
{
    return db::query_all(connection,
        R"(SELECT s.id, s.staging_row_id, s.category_id, s.amount, s.note FROM import_staging_splits s
    JOIN import_staging r ON r.id = s.staging_row_id WHERE r.batch_id = ?1 ORDER BY s.staging_row_id, s.id)",
        map_split, batch_id);
}

Result<void> delete_splits(db::Connection& connection, std::int64_t row_id)
{
    // A row without drafts deletes nothing and still succeeds; the count is dropped.
    TRY(db::execute(connection, "DELETE FROM import_staging_splits WHERE staging_row_id = ?1", row_id));
    return {};
}

Result<void> insert_split(db::Connection& connection, std::int64_t row_id, std::int64_t category_id,
    std::int64_t amount, const std::optional<std::string>& note)
{
    // The id is left to the database, and the reads sort by it; the amount is not compared with
    // the staged row's here.
    TRY(db::execute(connection,
        "INSERT INTO import_staging_splits (staging_row_id, category_id, amount, note) VALUES (?1, ?2, ?3, ?4)", row_id,
        category_id, amount, note));
    return {};
}

Result<std::vector<std::int64_t>> rows_with_splits(db::Connection& connection, std::string_view batch_id)
{
    // Without DISTINCT, a row with three drafts would be listed three times.
    return db::query_all(
        connection,
        R"(SELECT DISTINCT s.staging_row_id FROM import_staging_splits s
    JOIN import_staging r ON r.id = s.staging_row_id WHERE r.batch_id = ?1)",
        [](db::Row& row) { return row.get<std::int64_t>(0); }, batch_id);
}

}
