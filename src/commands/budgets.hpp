#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "commands/app_handle.hpp"
#include "db/db_state.hpp"
#include "services/budget_service.hpp"

namespace commands {

// The two lists check neither the profile nor the month and ignore locks: nothing planned is an empty list.
[[nodiscard]] Result<std::vector<Budget>> list_budgets(
    DbState& db, std::int64_t person_id, std::int32_t year, std::int32_t month);
[[nodiscard]] Result<std::vector<Budget>> list_budgets_for_year(DbState& db, std::int64_t person_id, std::int32_t year);
[[nodiscard]] Result<void> set_budget(DbState& db, AppHandle& app, std::int64_t person_id, std::int64_t category_id,
    std::int32_t year, std::int32_t month, std::int64_t planned_amount);
[[nodiscard]] Result<void> lock_month(
    DbState& db, AppHandle& app, std::int64_t person_id, std::int32_t year, std::int32_t month, bool locked);
// Answers the number of rows written into the destination month.
[[nodiscard]] Result<std::int64_t> copy_budgets_forward(DbState& db, AppHandle& app, std::int64_t person_id,
    std::int32_t src_year, std::int32_t src_month, std::int32_t dst_year, std::int32_t dst_month, bool overwrite);
// Answers [rows a copy would add, rows whose category the destination already plans].
[[nodiscard]] Result<std::pair<std::int64_t, std::int64_t>> preview_budgets_forward(DbState& db, std::int64_t person_id,
    std::int32_t src_year, std::int32_t src_month, std::int32_t dst_year, std::int32_t dst_month);

}
