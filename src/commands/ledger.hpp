#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "db/db_state.hpp"
#include "repositories/ledger_totals_repo.hpp"

namespace commands {

[[nodiscard]] Result<MonthlyTotals> get_monthly_totals(
    DbState& db, std::int64_t person_id, std::int32_t year, std::int32_t month);
[[nodiscard]] Result<YearlyTotals> get_yearly_totals(DbState& db, std::int64_t person_id, std::int32_t year);
[[nodiscard]] Result<std::vector<CategoryTotal>> get_category_totals(
    DbState& db, std::int64_t person_id, std::int32_t year, std::int32_t month);
[[nodiscard]] Result<std::vector<CategoryMonthTotal>> get_category_totals_for_year(
    DbState& db, std::int64_t person_id, std::int32_t year);
[[nodiscard]] Result<std::vector<ManualDuplicate>> check_manual_duplicates(DbState& db, std::int64_t person_id,
    std::string date, std::int64_t amount, std::string flow_type, std::optional<std::string> counterparty,
    std::optional<std::int64_t> exclude_id);
// Over the twelve full months before the current local month.
[[nodiscard]] Result<std::vector<CategoryTypicalMonthly>> category_typical_monthly(DbState& db, std::int64_t person_id);
[[nodiscard]] Result<std::int64_t> bulk_recategorize_by_counterparty(DbState& db, AppHandle& app,
    std::int64_t person_id, std::string counterparty, std::int64_t new_category_id, bool count_only);

}
