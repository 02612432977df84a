#include "commands/categories.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "db/json_writer.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"
#include "repositories/category_repo.hpp"

namespace commands {

namespace {

void emit_categories_changed(AppHandle& app)
{
    app.emit("categories:changed", nlohmann::json(nullptr));
}

// The tables re-pointed after the budgets, in this order.
constexpr std::array<category_repo::CategoryReference, 6> REPOINTED_AFTER_BUDGETS = {
    category_repo::CategoryReference::ImportMappings,
    category_repo::CategoryReference::RecurringItems,
    category_repo::CategoryReference::Debts,
    category_repo::CategoryReference::SavingsGoals,
    category_repo::CategoryReference::TransactionSplits,
    category_repo::CategoryReference::PeriodicCommitments,
};

}

namespace categories {

Result<void> merge_categories_tx(db::Connection& connection, std::int64_t source_id, std::int64_t target_id)
{
    // Merging across profiles would file one profile's transactions and budgets under a category that another
    // profile owns. A missing category has no profile to compare; the merge of a source that is already gone
    // goes through, and a missing target is refused by the foreign keys below.
    auto source_person = TRY(category_repo::get_category_person_id(connection, source_id));
    auto target_person = TRY(category_repo::get_category_person_id(connection, target_id));
    if (source_person && target_person && *source_person != *target_person)
        return std::unexpected(AppError::validation("Cannot merge categories of different profiles"));

    TRY(category_repo::repoint_references(
        connection, category_repo::CategoryReference::Transactions, source_id, target_id));
    // Budgets of a month that both categories have are added together; the others move as they are.
    TRY(category_repo::add_budgets_to_target(connection, source_id, target_id));
    TRY(category_repo::move_unmatched_budgets(connection, source_id, target_id));
    TRY(category_repo::delete_budgets_of_category(connection, source_id));
    for (auto table : REPOINTED_AFTER_BUDGETS)
        TRY(category_repo::repoint_references(connection, table, source_id, target_id));
    // Rows the merge leaves alone (staged import rows and their splits) make the schema refuse this, and the
    // whole merge is rolled back.
    TRY(category_repo::delete_category(connection, source_id));

    nlohmann::json merge = { { "action", "merge" }, { "source_id", source_id }, { "target_id", target_id } };
    return audit_repo::log(connection,
        AuditEntry { .table = "categories",
            .record_id = source_id,
            .action = AuditAction::Delete,
            .new_values = json_value_to_string(merge) });
}

Result<std::uint32_t> copy_categories_tx(
    db::Connection& connection, std::int64_t source_person_id, std::int64_t target_person_id)
{
    auto live = TRY(category_repo::list_active_categories(connection, source_person_id));
    std::uint32_t copied = 0;
    // Copied exactly as stored, with no default colour drawn: the copy should look like the original.
    for (const Category& category : live) {
        TRY(category_repo::insert_category(connection, target_person_id, category.name, category.flow_type_group,
            category.scope, category.split_ratio, category.sort_order, category.color));
        ++copied;
    }
    return copied;
}

}

Result<std::vector<Category>> list_categories(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return category_repo::list_active_categories(lock.connection(), person_id);
}

Result<std::vector<Category>> list_all_categories(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return category_repo::list_all_categories(lock.connection(), person_id);
}

Result<Category> create_category(DbState& db, AppHandle& app, std::int64_t person_id, std::string name,
    std::string flow_type_group, std::string scope, double split_ratio, std::optional<std::int64_t> sort_order,
    std::optional<std::string> color)
{
    auto lock = TRY(db.lock());
    auto category = TRY(category_service::create_category(
        lock.connection(), person_id, name, flow_type_group, scope, split_ratio, sort_order, color));
    emit_categories_changed(app);
    return category;
}

Result<Category> create_or_get_category(DbState& db, AppHandle& app, std::int64_t person_id, std::string name,
    std::string flow_type_group, std::string scope, double split_ratio, std::optional<std::int64_t> sort_order,
    std::optional<std::string> color)
{
    auto lock = TRY(db.lock());
    auto outcome = TRY(category_service::create_or_get_category(
        lock.connection(), person_id, name, flow_type_group, scope, split_ratio, sort_order, color));
    // Finding an existing category changes nothing, so the page has nothing to reload.
    if (outcome.created)
        emit_categories_changed(app);
    return std::move(outcome.category);
}

Result<Category> update_category(DbState& db, AppHandle& app, std::int64_t id, std::string name,
    std::string flow_type_group, std::string scope, double split_ratio, std::optional<std::int64_t> sort_order,
    std::optional<std::string> color)
{
    auto lock = TRY(db.lock());
    auto category = TRY(category_service::update_category(
        lock.connection(), id, name, flow_type_group, scope, split_ratio, sort_order, color));
    emit_categories_changed(app);
    return category;
}

Result<void> delete_category(DbState& db, AppHandle& app, std::int64_t id)
{
    auto lock = TRY(db.lock());
    TRY(category_service::delete_category(lock.connection(), id));
    emit_categories_changed(app);
    return {};
}

Result<void> merge_categories(DbState& db, AppHandle& app, std::int64_t source_id, std::int64_t target_id)
{
    auto lock = TRY(db.lock());
    if (source_id == target_id)
        return std::unexpected(AppError::validation("Cannot merge a category into itself"));
    TRY(db::with_transaction(lock.connection(),
        [&](db::Connection& c) { return categories::merge_categories_tx(c, source_id, target_id); }));
    emit_categories_changed(app);
    return {};
}

Result<std::uint32_t> copy_categories_from_profile(
    DbState& db, AppHandle& app, std::int64_t source_person_id, std::int64_t target_person_id)
{
    if (source_person_id == target_person_id)
        return std::unexpected(AppError::validation("Cannot copy categories to the same profile"));
    auto lock = TRY(db.lock());
    std::uint32_t copied = TRY(db::with_transaction(lock.connection(),
        [&](db::Connection& c) { return categories::copy_categories_tx(c, source_person_id, target_person_id); }));
    emit_categories_changed(app);
    return copied;
}

}
