#include "services/category_service.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "core/palette.hpp"
#include "core/text_helpers.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"
#include "repositories/audit_values.hpp"
#include "repositories/budget_repo.hpp"

namespace category_service {

namespace {

bool is_valid_scope(std::string_view scope)
{
    return scope == "personal" || scope == "shared";
}

// The checks that create and create-or-get share, before anything is read. The name is already trimmed.
Result<void> check_new_category(std::string_view trimmed_name, std::string_view flow_type_group, std::string_view scope)
{
    if (trimmed_name.empty())
        return std::unexpected(AppError::validation("Category name cannot be empty"));
    if (!is_valid_flow_type(flow_type_group))
        return std::unexpected(AppError::validation(text::format("Invalid flow type: {}", flow_type_group)));
    if (!is_valid_scope(scope))
        return std::unexpected(AppError::validation(text::format("Invalid scope: {}", scope)));
    return {};
}

Result<void> delete_category(db::WriteScope& scope, std::int64_t id)
{
    auto& connection = scope.connection();
    bool in_use = TRY(category_repo::is_used_by_transactions(connection, id))
        || TRY(category_repo::is_used_by_budgets(connection, id));
    if (!in_use) {
        // Rows of other tables that still point at the category make the schema refuse this, which is the
        // intended answer: such a category can be neither removed nor archived without losing their link.
        TRY(category_repo::delete_category(connection, id));
        return audit_repo::log(
            connection, AuditEntry { .table = "categories", .record_id = id, .action = AuditAction::Delete });
    }

    // Archiving keeps the history that the transactions and budgets still point at.
    auto before = TRY(category_repo::get_category(connection, id));
    if (TRY(category_repo::archive_category(connection, id)) == 0)
        return std::unexpected(AppError::not_found(text::format("Category {} not found", id)));
    std::optional<std::string> old_value;
    if (before)
        old_value = to_json_text(*before);
    return audit_repo::log(connection,
        AuditEntry { .table = "categories", .record_id = id, .action = AuditAction::Delete, .old_values = old_value });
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

Result<void> merge_categories(db::WriteScope& scope, std::int64_t source_id, std::int64_t target_id)
{
    auto& connection = scope.connection();
    // Merging across profiles would file one profile's transactions and budgets under a category that another
    // profile owns. A missing category has no profile to compare; the merge of a source that is already gone
    // goes through, and a missing target is refused by the foreign keys below.
    auto source_person = TRY(category_repo::get_category_person_id(connection, source_id));
    auto target_person = TRY(category_repo::get_category_person_id(connection, target_id));
    if (source_person && target_person && *source_person != *target_person)
        return std::unexpected(AppError::validation("Cannot merge categories of different profiles"));
    // A locked month refuses every change of its planned amounts, and a merge adds the source's budgets to the
    // target's or moves them: it waits until the month is unlocked.
    if (auto locked = TRY(budget_repo::first_locked_month_of_categories(connection, source_id, target_id)))
        return std::unexpected(coded_validation_error("merge_month_locked",
            text::format(
                "Cannot merge: the budget for {} is locked", dates::month_prefix(locked->first, locked->second))));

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

Result<std::uint32_t> copy_categories(
    db::WriteScope& scope, std::int64_t source_person_id, std::int64_t target_person_id)
{
    auto& connection = scope.connection();
    auto live = TRY(category_repo::list_active_categories(connection, source_person_id));
    std::uint32_t copied = 0;
    // Copied exactly as stored, with no default colour drawn: the copy should look like the original.
    for (const Category& category : live) {
        NewCategory copy = category;
        copy.person_id = target_person_id;
        TRY(category_repo::insert_category(connection, copy));
        ++copied;
    }
    return copied;
}

}

bool is_valid_flow_type(std::string_view flow_type)
{
    return std::ranges::find(FLOW_TYPES, flow_type) != FLOW_TYPES.end();
}

Result<std::string> default_color(db::Connection& connection, std::int64_t person_id)
{
    std::int64_t count = TRY(category_repo::count_for_person(connection, person_id));
    return std::string(palette::CATEGORY_PALETTE[static_cast<std::size_t>(count % palette::CATEGORY_PALETTE.size())]);
}

Result<Category> create_category(db::Connection& connection, NewCategory category)
{
    category.name = text::trim_white_space(category.name);
    TRY(check_new_category(category.name, category.flow_type_group, category.scope));
    return db::with_transaction(
        connection, [&](db::WriteScope& write) { return create_category(write, std::move(category)); });
}

Result<Category> create_category(db::WriteScope& write, NewCategory category)
{
    auto& connection = write.connection();
    // A colour of only white space counts as none; a real one is kept exactly as sent.
    if (!category.color || text::trim_white_space(*category.color).empty())
        category.color = TRY(default_color(connection, category.person_id));
    // Without an order the category goes after the profile's others: a missing order would sort it first.
    if (!category.sort_order)
        category.sort_order = TRY(category_repo::next_sort_order(connection, category.person_id));

    std::int64_t id = TRY(category_repo::insert_category(connection, category));
    TRY(audit_repo::log(connection,
        AuditEntry { .table = "categories",
            .record_id = id,
            .action = AuditAction::Insert,
            .new_values = audit_repo::values_of(category, record::Description<CategoryEntry>::kind) }));

    return found_or(
        category_repo::get_category(connection, id), AppError::not_found("Category not found after insert"));
}

Result<Category> update_category(db::Connection& connection, CategoryChange change)
{
    const std::int64_t id = change.id;
    change.name = text::trim_white_space(change.name);
    if (change.name.empty())
        return std::unexpected(AppError::validation("Category name cannot be empty"));
    if (!is_valid_flow_type(change.flow_type_group))
        return std::unexpected(AppError::validation(text::format("Invalid flow type: {}", change.flow_type_group)));
    // The scope is left to the schema's check, which refuses anything but the two scopes.

    return db::with_transaction(connection, [&](db::WriteScope& write) -> Result<Category> {
        auto& c = write.connection();
        auto before = TRY(category_repo::get_category(c, id));
        if (!before)
            return std::unexpected(AppError::not_found(text::format("Category {} not found", id)));
        record::keep_unsent(change, *before);
        if (TRY(category_repo::update_live_category(c, id, change)) == 0)
            return std::unexpected(AppError::not_found(text::format("Category {} not found or deleted", id)));
        auto after = TRY(category_repo::get_category(c, id));
        if (!after)
            return std::unexpected(AppError::not_found(text::format("Category {} not found after update", id)));
        TRY(audit_repo::log(c,
            AuditEntry { .table = "categories",
                .record_id = id,
                .action = AuditAction::Update,
                .old_values = to_json_text(*before),
                .new_values = to_json_text(*after) }));
        return std::move(*after);
    });
}

Result<void> delete_category(db::Connection& connection, std::int64_t id)
{
    return db::with_transaction(connection, [&](db::WriteScope& write) { return delete_category(write, id); });
}

Result<CreateOrGetOutcome> create_or_get_category(db::Connection& connection, const NewCategory& category)
{
    std::string key = text::normalize_match_key(category.name);
    if (!key.empty()) {
        auto live = TRY(category_repo::list_active_categories(connection, category.person_id));
        if (auto found = find_by_name_in_group(live, category.flow_type_group, key)) {
            bool same_settings = found->scope == category.scope
                && std::abs(found->split_ratio - category.split_ratio) < std::numeric_limits<double>::epsilon();
            if (!same_settings)
                return std::unexpected(AppError::validation(text::format(
                    "A category named \"{}\" already exists in this flow with different scope/split settings.",
                    found->name)));
            return CreateOrGetOutcome { .category = std::move(*found), .created = false };
        }
    }
    auto created = TRY(create_category(connection, category));
    return CreateOrGetOutcome { .category = std::move(created), .created = true };
}

std::optional<Category> find_by_name_in_group(
    const std::vector<Category>& categories, std::string_view flow_type_group, std::string_view match_key)
{
    for (const Category& category : categories) {
        if (category.flow_type_group == flow_type_group && text::normalize_match_key(category.name) == match_key)
            return category;
    }
    return std::nullopt;
}

Result<void> validate_category_for_flow(db::Connection& connection, std::int64_t person_id, std::int64_t category_id,
    std::optional<std::string_view> flow_type)
{
    auto group = TRY(category_repo::get_live_flow_group(connection, category_id, person_id));
    if (!group)
        return std::unexpected(
            AppError::validation(text::format("Category {} is not an active category in this profile", category_id)));
    if (flow_type && *flow_type != *group)
        return std::unexpected(AppError::validation(
            text::format("Category {} ({}) does not match the flow type ({})", category_id, *group, *flow_type)));
    return {};
}

Result<void> merge_categories(db::Connection& connection, std::int64_t source_id, std::int64_t target_id)
{
    if (source_id == target_id)
        return std::unexpected(AppError::validation("Cannot merge a category into itself"));
    return db::with_transaction(
        connection, [&](db::WriteScope& write) { return merge_categories(write, source_id, target_id); });
}

Result<std::uint32_t> copy_categories(
    db::Connection& connection, std::int64_t source_person_id, std::int64_t target_person_id)
{
    return db::with_transaction(
        connection, [&](db::WriteScope& write) { return copy_categories(write, source_person_id, target_person_id); });
}

}
