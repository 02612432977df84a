/*
 * Reads and writes the periodic_commitments table and looks up the recurring items and categories
 * that a commitment refers to. One column tuple drives the full selects, the row mapping, the
 * insert and the update, so that they cannot drift apart; the small lookups carry their own SQL.
 * Archiving only stamps `deleted_at`: the lists, the update and a second archive then pass the row
 * over, while `get` still finds it.
 */
#include "repositories/commitment_repo.hpp"

#include "repositories/column_table.hpp"

namespace commitment_repo {

namespace {

using column_table::entered;
using column_table::read_only;

// Every stored column of a commitment: the one place that names them. An insert writes the profile, the entry and
// the recurring item, an update the entry and the active flag; the account is never written here, and the
// timestamps are the schema's default and the archive's. The auto-link flag came with a later migration, so an
// older row may hold none: it reads as off.
constexpr auto COLUMNS = std::make_tuple(read_only("id", &PeriodicCommitment::id),
    column_table::inserted("person_id", &NewCommitment::person_id), entered("name", &CommitmentEntry::name),
    entered("category_id", &CommitmentEntry::category_id), entered("amount", &CommitmentEntry::amount),
    entered("period", &CommitmentEntry::period), entered("start_date", &CommitmentEntry::start_date),
    entered("end_date", &CommitmentEntry::end_date), read_only("account_id", &PeriodicCommitment::account_id),
    column_table::inserted("recurring_item_id", &NewCommitment::recurring_item_id),
    column_table::updated("is_active", &PeriodicCommitment::is_active, &CommitmentChange::is_active),
    read_only("created_at", &PeriodicCommitment::created_at), read_only("deleted_at", &PeriodicCommitment::deleted_at),
    entered("allocation_mode", &CommitmentEntry::allocation_mode),
    entered("auto_link", &CommitmentEntry::auto_link).reading_null_as("0"));

// The condition continues the WHERE that picks the row by id, hence its leading " AND". With it,
// an update of an archived commitment changes 0 rows instead of altering it.
constexpr column_table::Table COMMITMENTS {
    .name = "periodic_commitments", .columns = COLUMNS, .update_condition = " AND deleted_at IS NULL"
};

// Fits only rows selected through the same COLUMNS, which is why both lists build their SQL with
// `select_where`.
PeriodicCommitment map_commitment_row(db::Row& row)
{
    return column_table::map_row<PeriodicCommitment>(COLUMNS, row);
}

// `condition` is the whole tail of the statement, with its own WHERE and ORDER BY.
std::string select_where(std::string_view condition)
{
    return column_table::select_statement(COLUMNS, "periodic_commitments", condition);
}

}

Result<std::vector<PeriodicCommitment>> list_active(db::Connection& connection, std::int64_t person_id)
{
    // Built on the first call and reused by every later one, so the text must not depend on an
    // argument: the profile is bound as ?1.
    static const std::string sql
        = select_where("WHERE person_id = ?1 AND deleted_at IS NULL AND is_active = 1 ORDER BY name");
    return db::query_all(connection, sql, map_commitment_row, person_id);
}

Result<std::vector<PeriodicCommitment>> list_recurring_linked(db::Connection& connection, std::int64_t person_id)
{
    // `is_active` is left untested: a paused commitment with a recurring item is listed here but
    // not by `list_active`.
    static const std::string sql
        = select_where("WHERE person_id = ?1 AND deleted_at IS NULL AND recurring_item_id IS NOT NULL ORDER BY name");
    return db::query_all(connection, sql, map_commitment_row, person_id);
}

Result<std::optional<PeriodicCommitment>> get(db::Connection& connection, std::int64_t id)
{
    // Neither the profile nor `deleted_at` is tested, so a caller that needs a live commitment of
    // one profile must check both in the result.
    return column_table::find_row<COMMITMENTS, PeriodicCommitment>(connection, id);
}

Result<std::optional<std::int64_t>> find_by_recurring_item(db::Connection& connection, std::int64_t recurring_item_id)
{
    // Archiving a commitment frees its recurring item, as stamped rows do not match. Without an
    // ORDER BY, it is open which id comes back if several live rows share the item.
    return db::query_optional(
        connection, "SELECT id FROM periodic_commitments WHERE recurring_item_id = ?1 AND deleted_at IS NULL LIMIT 1",
        [](db::Row& row) { return row.get<std::int64_t>(0); }, recurring_item_id);
}

Result<std::optional<RecurringItemTerms>> recurring_item_terms(
    db::Connection& connection, std::int64_t recurring_item_id, std::int64_t person_id)
{
    // An item of another profile answers none, just like an unknown or deleted one.
    return db::query_optional(
        connection,
        "SELECT flow_type, category_id, amount, billing_cycle FROM recurring_items WHERE id = ?1 AND person_id = ?2 "
        "AND deleted_at IS NULL",
        [](db::Row& row) {
            // Read by position: the indexes follow the order of the SELECT list, and both must
            // change together.
            return RecurringItemTerms {
                .flow_type = row.get<std::string>(0),
                .category_id = row.get<std::int64_t>(1),
                .amount = row.get<std::int64_t>(2),
                .billing_cycle = row.get<std::optional<std::string>>(3),
            };
        },
        recurring_item_id, person_id);
}

Result<std::vector<std::pair<std::int64_t, std::string>>> category_groups(
    db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(
        connection, "SELECT id, flow_type_group FROM categories WHERE person_id = ?1",
        [](db::Row& row) {
            // The pairs come in no set order; a caller should look them up by id.
            return std::pair { row.get<std::int64_t>(0), row.get<std::string>(1) };
        },
        person_id);
}

Result<std::int64_t> insert(db::Connection& connection, const NewCommitment& commitment)
{
    return column_table::insert_row<COMMITMENTS>(connection, commitment);
}

Result<std::int64_t> update(db::Connection& connection, const CommitmentChange& change)
{
    // The id only picks the row. A result of 0 is a success of the query, so the caller must check
    // the count.
    return column_table::update_row<COMMITMENTS>(connection, change.id, change);
}

Result<std::int64_t> archive(db::Connection& connection, std::int64_t id)
{
    // Testing `deleted_at` keeps the first archive time: a second call changes 0 rows. SQLite's
    // datetime('now') is UTC.
    return db::execute(connection,
        "UPDATE periodic_commitments SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL", id);
}

}
