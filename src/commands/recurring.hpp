#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arguments.hpp"
#include "commands/records.hpp"
#include "db/db_state.hpp"
#include "services/recurring_service.hpp"

// The recurring-item commands. The three that change items tell the page with "recurring:changed"; a catch-up
// that generated transactions tells it with "transactions:created".
namespace commands {

// A new item's fields as the page sends them: unlike a change, a new item names its account.
struct NewRecurringArgs : RecurringFields {
    std::int64_t person_id;
};

// A change writes every field the page edits, and whether the item is active.
struct RecurringChange : RecurringFields {
    std::int64_t id;
    bool is_active;
};

struct CatchupArgs {
    std::int64_t person_id;
    std::vector<ConfirmedItem> confirmed;
};

[[nodiscard]] Result<RecurringItem> create_recurring(DbState& db, AppHandle& app, NewRecurringArgs args);
[[nodiscard]] Result<RecurringItem> update_recurring(DbState& db, AppHandle& app, RecurringChange change);
[[nodiscard]] Result<void> delete_recurring(DbState& db, AppHandle& app, IdArgs args);
[[nodiscard]] Result<CatchupPreview> recurring_catchup_preview(DbState& db, PersonArgs args);
[[nodiscard]] Result<CatchupResult> run_recurring_catchup(DbState& db, AppHandle& app, CatchupArgs args);

}

template <> struct record::Description<commands::NewRecurringArgs> {
    using R = commands::NewRecurringArgs;
    static constexpr std::string_view name = "NewRecurringArgs";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id), required("name", &R::name),
        required("flowType", &R::flow_type), required("categoryId", &R::category_id), required("amount", &R::amount),
        required("billingCycle", &R::billing_cycle), required("billingDay", &R::billing_day),
        required("startDate", &R::start_date), optional("endDate", &R::end_date),
        required_value("accountId", &R::account_id), required("autoCreate", &R::auto_create));
};

template <> struct record::Description<commands::RecurringChange> {
    using R = commands::RecurringChange;
    static constexpr std::string_view name = "RecurringChange";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("name", &R::name),
        required("flowType", &R::flow_type), required("categoryId", &R::category_id), required("amount", &R::amount),
        required("billingCycle", &R::billing_cycle), required("billingDay", &R::billing_day),
        required("startDate", &R::start_date), optional("endDate", &R::end_date), required("isActive", &R::is_active),
        optional("accountId", &R::account_id), required("autoCreate", &R::auto_create));
};

template <> struct record::Description<commands::CatchupArgs> {
    using R = commands::CatchupArgs;
    static constexpr std::string_view name = "CatchupArgs";
    static constexpr auto fields
        = std::make_tuple(required("personId", &R::person_id), required("confirmed", &R::confirmed));
};
