#include "repositories/category_repo.hpp"

#include "core/json_writer.hpp"

// The one column list of every category query; map_category_row reads it by position.
#define CATEGORY_COLUMNS "id, name, flow_type_group, scope, split_ratio, sort_order, is_active, color, deleted_at"

namespace category_repo {

namespace {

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
    return {};
}

}

Category map_category_row(db::Row& row)
{
    return Category {
        .id = row.get<std::int64_t>(0),
        .name = row.get<std::string>(1),
        .flow_type_group = row.get<std::string>(2),
        .scope = row.get<std::string>(3),
        .split_ratio = row.get<double>(4),
        .sort_order = row.get<std::optional<std::int64_t>>(5),
        .is_active = row.get<bool>(6),
        .color = row.get<std::optional<std::string>>(7),
        .deleted_at = row.get<std::optional<std::string>>(8),
    };
}

Result<std::vector<Category>> list_active_categories(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(connection,
        "SELECT " CATEGORY_COLUMNS " FROM categories WHERE deleted_at IS NULL AND person_id = ?1 "
        "ORDER BY sort_order, name",
        map_category_row, person_id);
}

Result<std::vector<Category>> list_all_categories(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(connection,
        "SELECT " CATEGORY_COLUMNS " FROM categories WHERE person_id = ?1 ORDER BY sort_order, name", map_category_row,
        person_id);
}

Result<std::optional<Category>> get_category(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(
        connection, "SELECT " CATEGORY_COLUMNS " FROM categories WHERE id = ?1", map_category_row, id);
}

Result<std::int64_t> insert_category(db::Connection& connection, std::int64_t person_id, std::string_view name,
    std::string_view flow_type_group, std::string_view scope, double split_ratio,
    std::optional<std::int64_t> sort_order, const std::optional<std::string>& color)
{
    TRY(db::execute(connection,
        "INSERT INTO categories (person_id, name, flow_type_group, scope, split_ratio, sort_order, color) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        person_id, name, flow_type_group, scope, split_ratio, sort_order, color));
    return connection.last_insert_rowid();
}

Result<std::optional<std::optional<std::int64_t>>> get_category_person_id(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(
        connection, "SELECT person_id FROM categories WHERE id = ?1",
        [](db::Row& row) { return row.get<std::optional<std::int64_t>>(0); }, id);
}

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
    return db::query_value<std::int64_t>(
        connection, "SELECT coalesce(max(sort_order), 0) + 1 FROM categories WHERE person_id = ?1", person_id);
}

Result<std::int64_t> update_live_category(db::Connection& connection, std::int64_t id, std::string_view name,
    std::string_view flow_type_group, std::string_view scope, double split_ratio,
    std::optional<std::int64_t> sort_order, const std::optional<std::string>& color)
{
    return db::execute(connection,
        "UPDATE categories SET name = ?1, flow_type_group = ?2, scope = ?3, split_ratio = ?4, sort_order = ?5, "
        "color = ?6 WHERE id = ?7 AND deleted_at IS NULL",
        name, flow_type_group, scope, split_ratio, sort_order, color, id);
}

Result<bool> is_used_by_transactions(db::Connection& connection, std::int64_t id)
{
    return db::query_value<bool>(connection, "SELECT count(*) > 0 FROM transactions WHERE category_id = ?1", id);
}

Result<bool> is_used_by_budgets(db::Connection& connection, std::int64_t id)
{
    return db::query_value<bool>(connection, "SELECT count(*) > 0 FROM budgets WHERE category_id = ?1", id);
}

Result<void> delete_category(db::Connection& connection, std::int64_t id)
{
    TRY(db::execute(connection, "DELETE FROM categories WHERE id = ?1", id));
    return {};
}

Result<std::int64_t> archive_category(db::Connection& connection, std::int64_t id)
{
    return db::execute(
        connection, "UPDATE categories SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL", id);
}

Result<void> repoint_references(
    db::Connection& connection, CategoryReference table, std::int64_t source_id, std::int64_t target_id)
{
    TRY(db::execute(connection, repoint_statement(table), target_id, source_id));
    return {};
}

Result<void> add_budgets_to_target(db::Connection& connection, std::int64_t source_id, std::int64_t target_id)
{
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
    TRY(db::execute(connection,
        "UPDATE budgets SET category_id = ?1 WHERE category_id = ?2 AND NOT EXISTS (SELECT 1 FROM budgets b2 "
        "WHERE b2.category_id = ?1 AND b2.person_id = budgets.person_id AND b2.year = budgets.year "
        "AND b2.month = budgets.month)",
        target_id, source_id));
    return {};
}

Result<void> delete_budgets_of_category(db::Connection& connection, std::int64_t category_id)
{
    TRY(db::execute(connection, "DELETE FROM budgets WHERE category_id = ?1", category_id));
    return {};
}

}

#undef CATEGORY_COLUMNS
