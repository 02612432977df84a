/*
 * Reads and writes categories and supplies the single-statement steps by which one category is
 * merged into another. Archiving only sets deleted_at, so queries for live categories test that
 * column while the others see archived rows as well. In a merge, references in other tables are
 * re-pointed directly, but budgets are added up where both categories have one, moved where the
 * target has none, and only then deleted from the source. The steps open no transaction
 * themselves, so the caller has to group them.
 */
#include "repositories/category_repo.hpp"

#include "repositories/column_table.hpp"

namespace category_repo {

namespace {

// Every stored column of a category: the one place that names them. An insert writes the profile and the entry,
// an update the entry; the flag and the archive time are the schema's defaults and the archive's.
constexpr auto COLUMNS = std::tuple_cat(std::make_tuple(column_table::read_only("id", &Category::id),
                                            column_table::inserted("person_id", &NewCategory::person_id)),
    column_table::entry_columns<CategoryEntry>(),
    std::make_tuple(column_table::read_only("is_active", &Category::is_active),
        column_table::read_only("deleted_at", &Category::deleted_at)));

// The update condition is what limits update_live_category to live rows; without it an archived
// category could be edited. Lookups by id are not narrowed by it.
constexpr column_table::Table CATEGORIES {
    .name = "categories", .columns = COLUMNS, .update_condition = " AND deleted_at IS NULL"
};

Category map_category_row(db::Row& row)
{
    return column_table::map_row<Category>(COLUMNS, row);
}

// A table name cannot be a bound parameter, so each table has its full statement. All of them take
// the target as ?1 and the source as ?2, the order in which repoint_references binds them.
std::string_view repoint_statement(CategoryReference table)
{
    switch (table) {
    case CategoryReference::Transactions:
        return "UPDATE transactions SET category_id = ?1 WHERE category_id = ?2";
    case CategoryReference::ImportMappings:
        return "UPDATE import_mappings SET category_id = ?1 WHERE category_id = ?2";
    case CategoryReference::RecurringItems:
        return "UPDATE recurring_items SET category_id = ?1 WHERE category_id = ?2";
    case CategoryReference::Debts:
        return "UPDATE debts SET category_id = ?1 WHERE category_id = ?2";
    case CategoryReference::SavingsGoals:
        return "UPDATE savings_goals SET category_id = ?1 WHERE category_id = ?2";
    case CategoryReference::TransactionSplits:
        return "UPDATE transaction_splits SET category_id = ?1 WHERE category_id = ?2";
    case CategoryReference::PeriodicCommitments:
        return "UPDATE periodic_commitments SET category_id = ?1 WHERE category_id = ?2";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return {};
}

}

Result<std::vector<Category>> list_active_categories(db::Connection& connection, std::int64_t person_id)
{
    static const std::string sql = column_table::select_statement(
        COLUMNS, "categories", "WHERE deleted_at IS NULL AND person_id = ?1 ORDER BY sort_order, name");
    return db::query_all(connection, sql, map_category_row, person_id);
}

Result<std::vector<Category>> list_all_categories(db::Connection& connection, std::int64_t person_id)
{
    static const std::string sql
        = column_table::select_statement(COLUMNS, "categories", "WHERE person_id = ?1 ORDER BY sort_order, name");
    return db::query_all(connection, sql, map_category_row, person_id);
}

Result<std::optional<Category>> get_category(db::Connection& connection, std::int64_t id)
{
    return column_table::find_row<CATEGORIES, Category>(connection, id);
}

Result<std::int64_t> insert_category(db::Connection& connection, const NewCategory& category)
{
    return column_table::insert_row<CATEGORIES>(connection, category);
}

Result<std::optional<std::optional<std::int64_t>>> get_category_person_id(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(
        connection, "SELECT person_id FROM categories WHERE id = ?1",
        [](db::Row& row) { return row.get<std::optional<std::int64_t>>(0); }, id);
}

// None does not tell the reasons apart: the category may be missing, archived or owned by another
// profile.
Result<std::optional<std::string>> get_live_flow_group(
    db::Connection& connection, std::int64_t category_id, std::int64_t person_id)
{
    return db::query_optional(
        connection, "SELECT flow_type_group FROM categories WHERE id = ?1 AND person_id = ?2 AND deleted_at IS NULL",
        [](db::Row& row) { return row.get<std::string>(0); }, category_id, person_id);
}

Result<std::int64_t> count_for_person(db::Connection& connection, std::int64_t person_id)
{
    return db::query_value<std::int64_t>(connection, "SELECT count(*) FROM categories WHERE person_id = ?1", person_id);
}

Result<std::int64_t> next_sort_order(db::Connection& connection, std::int64_t person_id)
{
    // max skips rows without an order, and coalesce covers a profile where no row has one. Orders
    // 1, 4 and none give 5; gaps are not filled.
    return db::query_value<std::int64_t>(
        connection, "SELECT coalesce(max(sort_order), 0) + 1 FROM categories WHERE person_id = ?1", person_id);
}

// The profile is not part of the entry, so an update cannot move a category to another one.
Result<std::int64_t> update_live_category(db::Connection& connection, std::int64_t id, const CategoryEntry& entry)
{
    return column_table::update_row<CATEGORIES>(connection, id, entry);
}

Result<bool> is_used_by_transactions(db::Connection& connection, std::int64_t id)
{
    return db::query_value<bool>(connection, "SELECT count(*) > 0 FROM transactions WHERE category_id = ?1", id);
}

// A budget row counts whatever its amount, so a planned 0 also makes the category used.
Result<bool> is_used_by_budgets(db::Connection& connection, std::int64_t id)
{
    return db::query_value<bool>(connection, "SELECT count(*) > 0 FROM budgets WHERE category_id = ?1", id);
}

Result<void> delete_category(db::Connection& connection, std::int64_t id)
{
    // The row count is dropped, so deleting an id that does not exist also succeeds.
    TRY(db::execute(connection, "DELETE FROM categories WHERE id = ?1", id));
    return {};
}

Result<std::int64_t> archive_category(db::Connection& connection, std::int64_t id)
{
    // The test on deleted_at keeps the first archive time: a second call changes no row and
    // answers 0.
    return db::execute(
        connection, "UPDATE categories SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL", id);
}

// Moves the rows of every profile that point at the source; having none to move is a success.
Result<void> repoint_references(
    db::Connection& connection, CategoryReference table, std::int64_t source_id, std::int64_t target_id)
{
    TRY(db::execute(connection, repoint_statement(table), target_id, source_id));
    return {};
}

Result<void> add_budgets_to_target(db::Connection& connection, std::int64_t source_id, std::int64_t target_id)
{
    // The EXISTS test repeats the subquery's match because a month without a source budget would
    // yield NULL, and adding NULL would wipe the target's amount. COALESCE cannot help there, as
    // it only runs on a row that was found. A source of 3000 and a target of 5000 become 8000. The
    // source row stays, so running this twice would add its amount twice.
    TRY(db::execute(connection,
        "UPDATE budgets SET planned_amount = planned_amount + ("
        "SELECT COALESCE(b2.planned_amount, 0) FROM budgets b2 WHERE b2.category_id = ?2 "
        "AND b2.person_id = budgets.person_id AND b2.year = budgets.year AND b2.month = budgets.month) "
        "WHERE category_id = ?1 AND EXISTS (SELECT 1 FROM budgets b2 WHERE b2.category_id = ?2 "
        "AND b2.person_id = budgets.person_id AND b2.year = budgets.year AND b2.month = budgets.month)",
        target_id, source_id));
    return {};
}

Result<void> move_unmatched_budgets(db::Connection& connection, std::int64_t source_id, std::int64_t target_id)
{
    // Moving a row into a month the target already plans would give two rows the same profile,
    // category, year and month, the key the budget upsert relies on. If the source has March and
    // April and the target has March, only April moves.
    TRY(db::execute(connection,
        "UPDATE budgets SET category_id = ?1 WHERE category_id = ?2 AND NOT EXISTS (SELECT 1 FROM budgets b2 "
        "WHERE b2.category_id = ?1 AND b2.person_id = budgets.person_id AND b2.year = budgets.year "
        "AND b2.month = budgets.month)",
        target_id, source_id));
    return {};
}

// Comes last in a merge: what is left of the source by then are the rows whose amounts were added
// to the target. Run earlier, it would lose amounts not yet added or moved.
Result<void> delete_budgets_of_category(db::Connection& connection, std::int64_t category_id)
{
    TRY(db::execute(connection, "DELETE FROM budgets WHERE category_id = ?1", category_id));
    return {};
}

}
