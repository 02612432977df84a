#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "db/db_state.hpp"
#include "services/category_service.hpp"

namespace commands {

[[nodiscard]] Result<std::vector<Category>> list_categories(DbState& db, std::int64_t person_id);
[[nodiscard]] Result<std::vector<Category>> list_all_categories(DbState& db, std::int64_t person_id);
[[nodiscard]] Result<Category> create_category(DbState& db, AppHandle& app, std::int64_t person_id, std::string name,
    std::string flow_type_group, std::string scope, double split_ratio, std::optional<std::int64_t> sort_order,
    std::optional<std::string> color);
[[nodiscard]] Result<Category> create_or_get_category(DbState& db, AppHandle& app, std::int64_t person_id,
    std::string name, std::string flow_type_group, std::string scope, double split_ratio,
    std::optional<std::int64_t> sort_order, std::optional<std::string> color);
[[nodiscard]] Result<Category> update_category(DbState& db, AppHandle& app, std::int64_t id, std::string name,
    std::string flow_type_group, std::string scope, double split_ratio, std::optional<std::int64_t> sort_order,
    std::optional<std::string> color);
[[nodiscard]] Result<void> delete_category(DbState& db, AppHandle& app, std::int64_t id);
// Moves everything filed under the source to the target and removes the source. Both must belong to the same
// profile.
[[nodiscard]] Result<void> merge_categories(
    DbState& db, AppHandle& app, std::int64_t source_id, std::int64_t target_id);
// Copies the source profile's live categories to the target profile; answers how many were copied.
[[nodiscard]] Result<std::uint32_t> copy_categories_from_profile(
    DbState& db, AppHandle& app, std::int64_t source_person_id, std::int64_t target_person_id);

// The write bodies of the two bulk commands, each run inside one write transaction.
namespace categories {

[[nodiscard]] Result<void> merge_categories_tx(
    db::Connection& connection, std::int64_t source_id, std::int64_t target_id);
[[nodiscard]] Result<std::uint32_t> copy_categories_tx(
    db::Connection& connection, std::int64_t source_person_id, std::int64_t target_person_id);

}

}
