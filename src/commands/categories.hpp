/*
 * Declares the commands that create categories or copy them between profiles, with the id pairs
 * that category requests carry. The descriptions at the end tie each struct member to the JSON key
 * the page uses for it.
 */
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

struct CategoryMerge {
    std::int64_t source_id;
    std::int64_t target_id;
};

// The two ids must differ: equal ones are answered with a validation error before anything is read
// or written.
struct CategoryCopy {
    std::int64_t source_person_id;
    std::int64_t target_person_id;
};

[[nodiscard]] Result<Category> create_category(DbState& db, AppHandle& app, NewCategory args);
// Finding an existing category is a success too, but only a created one sends categories:changed.
[[nodiscard]] Result<Category> create_or_get_category(DbState& db, AppHandle& app, NewCategory args);
// Copies the source profile's live categories to the target profile; answers how many were copied.
[[nodiscard]] Result<std::uint32_t> copy_categories_from_profile(DbState& db, AppHandle& app, CategoryCopy copy);

}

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
