#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

// What a person enters for a category: the values of its form, which the create and update commands carry and
// every stored category holds.
struct CategoryEntry {
    std::string name;
    std::string flow_type_group;
    std::string scope;
    // The share of a shared cost that falls to the profile that paid it.
    double split_ratio;
    // Position in the profile's lists; categories without one come first.
    std::optional<std::int64_t> sort_order;
    std::optional<std::string> color;
};

// The entry is described in the pieces the stored record places (it puts `is_active` between the order and the
// colour), each field under the name it is stored and written as and, where the page sends it under another, that
// key too. A field added to the entry is one line at the end of `details`; its stored column takes the same name.
// The kinds are those of the commands' arguments; a written record writes every field whatever its kind.
template <> struct record::Description<CategoryEntry> {
    using R = CategoryEntry;
    static constexpr std::string_view name = "CategoryEntry";
    // What the category is: the values its creation records in the audit log.
    static constexpr auto kind = std::make_tuple(required("name", &R::name),
        required("flow_type_group", &R::flow_type_group).sent_as("flowTypeGroup"), required("scope", &R::scope),
        required("split_ratio", &R::split_ratio).sent_as("splitRatio"));
    static constexpr auto order = std::make_tuple(optional("sort_order", &R::sort_order).sent_as("sortOrder"));
    static constexpr auto details = std::make_tuple(optional("color", &R::color));
    static constexpr auto fields = std::tuple_cat(kind, order, details);
};

// A new category: its profile and what was entered, as the create commands carry it.
struct NewCategory : CategoryEntry {
    std::int64_t person_id;
};

template <> struct record::Description<NewCategory> {
    using R = NewCategory;
    static constexpr std::string_view name = "NewCategory";
    static constexpr auto fields = std::tuple_cat(
        std::make_tuple(required("person_id", &R::person_id).sent_as("personId")), Description<CategoryEntry>::fields);
};

// One stored category. Its profile is read with it but not written: callers know it from their query.
struct Category : NewCategory {
    std::int64_t id;
    bool is_active;
    // When the category was archived (UTC); none while it is live.
    std::optional<std::string> deleted_at;
};

// The record's JSON, members in field order, is both the command result and the audit value of a category.
template <> struct record::Description<Category> {
    using R = Category;
    using Entry = Description<CategoryEntry>;
    static constexpr std::string_view name = "Category";
    static constexpr auto fields = std::tuple_cat(std::make_tuple(required("id", &R::id)), Entry::kind, Entry::order,
        std::make_tuple(required("is_active", &R::is_active)), Entry::details,
        std::make_tuple(optional("deleted_at", &R::deleted_at)));
};

namespace category_repo {

// The tables whose rows point at a category and that a merge moves from one category to another. Budgets are not
// among them: two budgets of the same month cannot simply be re-pointed, so the merge handles them on its own.
enum class CategoryReference {
    Transactions,
    ImportMappings,
    RecurringItems,
    Debts,
    SavingsGoals,
    TransactionSplits,
    PeriodicCommitments,
};

// Live categories of the profile, by sort order (none first), then by name in byte order.
[[nodiscard]] Result<std::vector<Category>> list_active_categories(db::Connection& connection, std::int64_t person_id);
// Every category of the profile, archived ones included, in the same order.
[[nodiscard]] Result<std::vector<Category>> list_all_categories(db::Connection& connection, std::int64_t person_id);
// Any category by id, whatever its profile and whether it is archived.
[[nodiscard]] Result<std::optional<Category>> get_category(db::Connection& connection, std::int64_t id);
// Writes exactly what it is given: no trimming and no defaults; the schema refuses what it does not allow.
[[nodiscard]] Result<std::int64_t> insert_category(db::Connection& connection, const NewCategory& category);

// The owning profile of a category: none when the row does not exist, an empty inner value when the row has no
// profile.
[[nodiscard]] Result<std::optional<std::optional<std::int64_t>>> get_category_person_id(
    db::Connection& connection, std::int64_t id);
// The flow group of a live category of the profile, or none.
[[nodiscard]] Result<std::optional<std::string>> get_live_flow_group(
    db::Connection& connection, std::int64_t category_id, std::int64_t person_id);
// Every row of the profile, live and archived.
[[nodiscard]] Result<std::int64_t> count_for_person(db::Connection& connection, std::int64_t person_id);
// One past the highest order among every row of the profile, live and archived (1 for a profile without any).
[[nodiscard]] Result<std::int64_t> next_sort_order(db::Connection& connection, std::int64_t person_id);
// Changes a live category; answers the number of rows changed (0 for a missing or archived one).
[[nodiscard]] Result<std::int64_t> update_live_category(
    db::Connection& connection, std::int64_t id, const CategoryEntry& entry);
// Whether a transaction is filed under the category itself (its splits do not count).
[[nodiscard]] Result<bool> is_used_by_transactions(db::Connection& connection, std::int64_t id);
[[nodiscard]] Result<bool> is_used_by_budgets(db::Connection& connection, std::int64_t id);
[[nodiscard]] Result<void> delete_category(db::Connection& connection, std::int64_t id);
// Archives a live category; answers the number of rows changed (0 when it is missing or already archived).
[[nodiscard]] Result<std::int64_t> archive_category(db::Connection& connection, std::int64_t id);

// The steps of a merge. Each is one statement.
[[nodiscard]] Result<void> repoint_references(
    db::Connection& connection, CategoryReference table, std::int64_t source_id, std::int64_t target_id);
// Adds each source budget to the target budget of the same profile, year and month, where the target has one.
[[nodiscard]] Result<void> add_budgets_to_target(
    db::Connection& connection, std::int64_t source_id, std::int64_t target_id);
// Moves the source budgets of the months in which the target has none, with their amounts and lock flags.
[[nodiscard]] Result<void> move_unmatched_budgets(
    db::Connection& connection, std::int64_t source_id, std::int64_t target_id);
[[nodiscard]] Result<void> delete_budgets_of_category(db::Connection& connection, std::int64_t category_id);

}
