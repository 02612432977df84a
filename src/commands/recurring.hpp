#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/records.hpp"
#include "db/db_state.hpp"
#include "services/recurring_service.hpp"

// The recurring-item commands. The three that change items tell the page with "recurring:changed"; a catch-up
// that generated transactions tells it with "transactions:created".
namespace commands {

[[nodiscard]] Result<std::vector<RecurringItem>> list_recurring(DbState& db, std::int64_t person_id);
[[nodiscard]] Result<RecurringItem> create_recurring(DbState& db, AppHandle& app, std::int64_t person_id,
    std::string name, std::string flow_type, std::int64_t category_id, std::int64_t amount, std::string billing_cycle,
    std::int64_t billing_day, std::string start_date, std::optional<std::string> end_date, std::int64_t account_id,
    bool auto_create);
[[nodiscard]] Result<RecurringItem> update_recurring(DbState& db, AppHandle& app, std::int64_t id, std::string name,
    std::string flow_type, std::int64_t category_id, std::int64_t amount, std::string billing_cycle,
    std::int64_t billing_day, std::string start_date, std::optional<std::string> end_date, bool is_active,
    std::optional<std::int64_t> account_id, bool auto_create);
[[nodiscard]] Result<void> delete_recurring(DbState& db, AppHandle& app, std::int64_t id);
[[nodiscard]] Result<std::vector<NextDue>> recurring_next_due(DbState& db, std::int64_t person_id);
[[nodiscard]] Result<CatchupPreview> recurring_catchup_preview(DbState& db, std::int64_t person_id);
[[nodiscard]] Result<CatchupResult> run_recurring_catchup(
    DbState& db, AppHandle& app, std::int64_t person_id, std::vector<ConfirmedItem> confirmed);

}
