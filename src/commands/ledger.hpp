/*
 * Declares two ledger commands and describes how argument records are filled from a request's
 * JSON.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arguments.hpp"
#include "db/db_state.hpp"
#include "repositories/ledger_totals_repo.hpp"

namespace commands {

// A manual entry about to be saved, compared with what the ledger already holds.
struct ManualDuplicateCheck {
    std::int64_t person_id;
    std::string date;
    std::int64_t amount;
    std::string flow_type;
    std::optional<std::string> counterparty;
    // May be missing from the request, as counterparty may; the other fields must be there.
    std::optional<std::int64_t> exclude_id;
};

struct Recategorization {
    std::int64_t person_id;
    std::string counterparty;
    std::int64_t new_category_id;
    // Has no default, so a caller must say each time whether it wants the count alone.
    bool count_only;
};

// Over the twelve full months before the current local month.
[[nodiscard]] Result<std::vector<CategoryTypicalMonthly>> category_typical_monthly(DbState& db, PersonArgs args);
// Returns the service's count in both modes. The event's payload names the profile but neither the
// rows nor the new category.
[[nodiscard]] Result<std::int64_t> bulk_recategorize_by_counterparty(
    DbState& db, AppHandle& app, Recategorization change);

}

template <> struct record::Description<commands::ManualDuplicateCheck> {
    using R = commands::ManualDuplicateCheck;
    static constexpr std::string_view name = "ManualDuplicateCheck";
    // Each camelCase key is tied to its member by pointer: renaming a member leaves the request
    // format alone, while changing a key string breaks the callers that send it.
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id), required("date", &R::date),
        required("amount", &R::amount), required("flowType", &R::flow_type), optional("counterparty", &R::counterparty),
        optional("excludeId", &R::exclude_id));
};

template <> struct record::Description<commands::Recategorization> {
    using R = commands::Recategorization;
    static constexpr std::string_view name = "Recategorization";
    static constexpr auto fields
        = std::make_tuple(required("personId", &R::person_id), required("counterparty", &R::counterparty),
            required("newCategoryId", &R::new_category_id), required("countOnly", &R::count_only));
};
