#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"
#include "repositories/suggestion_repo.hpp"

class JsonWriter;

// A counterparty that was paid, or paid the profile, about once a month at a steady amount: a candidate for a
// new recurring item.
struct RecurringSuggestion {
    // The counterparty text of the group's first row read, trimmed.
    std::string counterparty;
    // "inflow" or "outflow".
    std::string flow_type;
    // The category used by most rows of the group (the smallest id on a tie).
    std::optional<std::int64_t> suggested_category_id;
    // Absent when the profile has no category with that id.
    std::optional<std::string> suggested_category_name;
    // The median amount in cents; for an even count the two middle amounts' mean, truncated toward zero.
    std::int64_t typical_amount;
    std::int64_t min_amount;
    std::int64_t max_amount;
    // Distinct budget months ("YYYY-MM" of the effective date) with at least one row.
    std::int64_t months_seen;
    std::int64_t occurrences;
    // The largest effective date of the group's rows.
    std::string last_seen;
    // The smallest booking date of the group's rows.
    std::string first_seen;
    // A live, active recurring item or commitment (or a payment linked to such a commitment) already covers the
    // counterparty in this direction.
    bool already_tracked;
    // The population standard deviation of the amounts over their mean.
    double amount_cv;
    bool is_high_variance;
};

template <> struct record::Description<RecurringSuggestion> {
    using R = RecurringSuggestion;
    static constexpr std::string_view name = "RecurringSuggestion";
    static constexpr auto fields = std::make_tuple(required("counterparty", &R::counterparty),
        required("flow_type", &R::flow_type), optional("suggested_category_id", &R::suggested_category_id),
        optional("suggested_category_name", &R::suggested_category_name),
        required("typical_amount", &R::typical_amount), required("min_amount", &R::min_amount),
        required("max_amount", &R::max_amount), required("months_seen", &R::months_seen),
        required("occurrences", &R::occurrences), required("last_seen", &R::last_seen),
        required("first_seen", &R::first_seen), required("already_tracked", &R::already_tracked),
        required("amount_cv", &R::amount_cv), required("is_high_variance", &R::is_high_variance));
};

// The order of the suggestions: more months seen first, then the steadier amount, then the larger amount.
bool compare_suggestions(const RecurringSuggestion& a, const RecurringSuggestion& b);

// Recurring-item suggestions from a profile's recent inflows and outflows: the window they are looked for in, and
// the rules that decide which counterparties look like a monthly bill or income. Nothing here writes.
namespace suggestion_service {

// A counterparty must show up in at least this many months of the window to be suggested.
inline constexpr std::int64_t MIN_MONTHS = 3;

// The month of `today` and the five before it: rows budgeted from the first day of the earliest month on and
// booked up to and including `today` ("YYYY-MM-DD", the end excluded).
struct SuggestionWindow {
    std::string window_start;
    std::string window_end;
};

SuggestionWindow suggestion_window(std::chrono::year_month_day today);

// The counterparties of the window seen in at least MIN_MONTHS months, about once a month and at an amount that
// does not vary too much, in the order of `compare_suggestions`. Tracked counterparties are kept and marked.
[[nodiscard]] Result<std::vector<RecurringSuggestion>> suggest_recurring(
    db::Connection& connection, std::int64_t person_id, std::chrono::year_month_day today);

}
