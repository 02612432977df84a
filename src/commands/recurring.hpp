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

struct CatchupArgs {
    std::int64_t person_id;
    std::vector<ConfirmedItem> confirmed;
};

[[nodiscard]] Result<CatchupPreview> recurring_catchup_preview(DbState& db, PersonArgs args);
[[nodiscard]] Result<CatchupResult> run_recurring_catchup(DbState& db, AppHandle& app, CatchupArgs args);

}

template <> struct record::Description<commands::CatchupArgs> {
    using R = commands::CatchupArgs;
    static constexpr std::string_view name = "CatchupArgs";
    static constexpr auto fields
        = std::make_tuple(required("personId", &R::person_id), required("confirmed", &R::confirmed));
};
