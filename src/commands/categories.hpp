#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arguments.hpp"
#include "db/db_state.hpp"
#include "services/category_service.hpp"

namespace commands {

// A category's own fields as the page sends them, the same for a new category and a change of one.
struct CategoryFields {
    std::string name;
    std::string flow_type_group;
    std::string scope;
    double split_ratio;
    std::optional<std::int64_t> sort_order;
    std::optional<std::string> color;
};

struct NewCategoryArgs : CategoryFields {
    std::int64_t person_id;
};

struct CategoryChange : CategoryFields {
    std::int64_t id;
};

struct CategoryMerge {
    std::int64_t source_id;
    std::int64_t target_id;
};

struct CategoryCopy {
    std::int64_t source_person_id;
    std::int64_t target_person_id;
};

[[nodiscard]] Result<Category> create_category(DbState& db, AppHandle& app, NewCategoryArgs args);
[[nodiscard]] Result<Category> create_or_get_category(DbState& db, AppHandle& app, NewCategoryArgs args);
[[nodiscard]] Result<Category> update_category(DbState& db, AppHandle& app, CategoryChange change);
[[nodiscard]] Result<void> delete_category(DbState& db, AppHandle& app, IdArgs args);
// Moves everything filed under the source to the target and removes the source. Both must belong to the same
// profile.
[[nodiscard]] Result<void> merge_categories(DbState& db, AppHandle& app, CategoryMerge merge);
// Copies the source profile's live categories to the target profile; answers how many were copied.
[[nodiscard]] Result<std::uint32_t> copy_categories_from_profile(DbState& db, AppHandle& app, CategoryCopy copy);

}

// Read after the key that names the profile or the category.
template <> struct record::Description<commands::CategoryFields> {
    using R = commands::CategoryFields;
    static constexpr std::string_view name = "CategoryFields";
    static constexpr auto fields = std::make_tuple(required("name", &R::name),
        required("flowTypeGroup", &R::flow_type_group), required("scope", &R::scope),
        required("splitRatio", &R::split_ratio), optional("sortOrder", &R::sort_order), optional("color", &R::color));
};

template <> struct record::Description<commands::NewCategoryArgs> {
    using R = commands::NewCategoryArgs;
    static constexpr std::string_view name = "NewCategoryArgs";
    static constexpr auto fields = std::tuple_cat(
        std::make_tuple(required("personId", &R::person_id)), record::Description<commands::CategoryFields>::fields);
};

template <> struct record::Description<commands::CategoryChange> {
    using R = commands::CategoryChange;
    static constexpr std::string_view name = "CategoryChange";
    static constexpr auto fields = std::tuple_cat(
        std::make_tuple(required("id", &R::id)), record::Description<commands::CategoryFields>::fields);
};

template <> struct record::Description<commands::CategoryMerge> {
    using R = commands::CategoryMerge;
    static constexpr std::string_view name = "CategoryMerge";
    static constexpr auto fields
        = std::make_tuple(required("sourceId", &R::source_id), required("targetId", &R::target_id));
};

template <> struct record::Description<commands::CategoryCopy> {
    using R = commands::CategoryCopy;
    static constexpr std::string_view name = "CategoryCopy";
    static constexpr auto fields = std::make_tuple(
        required("sourcePersonId", &R::source_person_id), required("targetPersonId", &R::target_person_id));
};
