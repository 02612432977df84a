/*
 * Reads and writes the rows of recurring_items, and checks the transactions generated from them.
 * The column list drives the reads, the insert and the update, so SQL and field mapping follow one
 * order; the two stamps are set by hand-written statements. Deletion only stamps a row, so each
 * statement decides for itself whether stamped rows still count. Errors pass to the caller through
 * TRY or the returned Result.
 */
#include "repositories/recurring_repo.hpp"

#include "repositories/column_table.hpp"

namespace recurring_repo {

namespace {

// Every stored column of a recurring item: the one place that names them. An insert writes the profile and the
// entry, an update the entry and the active flag; the flag starts as the schema's default, and the generation
// stamp and the deletion time are written by statements of their own.
constexpr auto COLUMNS = std::tuple_cat(std::make_tuple(column_table::read_only("id", &RecurringItem::id),
                                            column_table::inserted("person_id", &NewRecurring::person_id)),
    column_table::entry_columns<RecurringEntry>(),
    std::make_tuple(column_table::updated("is_active", &RecurringItem::is_active, &RecurringChange::is_active),
        column_table::read_only("last_generated_at", &RecurringItem::last_generated_at),
        column_table::read_only("deleted_at", &RecurringItem::deleted_at)));

// The condition starts with a space and AND because it continues a WHERE clause. It keeps an
// update from touching a soft-deleted row.
constexpr column_table::Table RECURRING_ITEMS {
    .name = "recurring_items", .columns = COLUMNS, .update_condition = " AND deleted_at IS NULL"
};

RecurringItem map_recurring_row(db::Row& row)
{
    return column_table::map_row<RecurringItem>(COLUMNS, row);
}

std::string select_where(std::string_view condition)
{
    return column_table::select_statement(COLUMNS, "recurring_items", condition);
}

}

Result<std::vector<RecurringItem>> list_for_person(db::Connection& connection, std::int64_t person_id)
{
    static const std::string sql = select_where("WHERE person_id = ?1 AND deleted_at IS NULL ORDER BY name");
    return db::query_all(connection, sql, map_recurring_row, person_id);
}

Result<std::optional<RecurringItem>> get(db::Connection& connection, std::int64_t id)
{
    return column_table::find_row<RECURRING_ITEMS, RecurringItem>(connection, id);
}

Result<std::int64_t> insert(db::Connection& connection, const NewRecurring& item)
{
    return column_table::insert_row<RECURRING_ITEMS>(connection, item);
}

Result<bool> update(db::Connection& connection, const RecurringChange& change)
{
    // Zero changed rows becomes false, so an unknown id and a soft-deleted item look the same to
    // the caller.
    return TRY(column_table::update_row<RECURRING_ITEMS>(connection, change.id, change)) > 0;
}

Result<std::int64_t> soft_delete(db::Connection& connection, std::int64_t id)
{
    // The null check keeps the first deletion time: a second call matches no row and answers 0.
    return db::execute(
        connection, "UPDATE recurring_items SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL", id);
}

Result<void> set_last_generated_at(db::Connection& connection, std::int64_t id, std::string_view date)
{
    // Here the date is ?1 and the id ?2, the reverse of the parameter order. The changed-row count
    // is dropped, so an unknown id still succeeds.
    TRY(db::execute(connection, "UPDATE recurring_items SET last_generated_at = ?1 WHERE id = ?2", date, id));
    return {};
}

Result<bool> period_generated(db::Connection& connection, std::int64_t recurring_id, std::string_view period)
{
    // An aggregate without GROUP BY yields one row even when nothing matches, so no match reads as
    // false, not as a missing row.
    return db::query_value<bool>(connection,
        "SELECT count(*) > 0 FROM transactions WHERE recurring_id = ?1 AND generated_for_period = ?2", recurring_id,
        period);
}

}
