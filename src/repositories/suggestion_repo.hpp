#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.hpp"
#include "db/record.hpp"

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

// One transaction row that may take part in a suggestion.
struct CounterpartyRow {
    std::string counterparty;
    std::string effective_date;
    std::string date;
    std::int64_t amount;
    std::int64_t category_id;
    std::string flow_type;
};

// Recurring-item suggestions from a profile's recent inflows and outflows. Nothing here writes.
namespace suggestion_repo {

// Pairs of (matching key, flow type) that a recurring item or commitment already covers.
using TrackedSet = std::set<std::pair<std::string, std::string>>;

// The three sources of the tracked set, each taking the profile as ?1 and answering (name, flow type): the live,
// active recurring items; the live, active commitments, which always count as outflows; and the counterparties
// of the transactions linked as payments to a live, active commitment.
extern const std::string_view TRACKED_RECURRING_ITEMS_SQL;
extern const std::string_view TRACKED_COMMITMENTS_SQL;
extern const std::string_view TRACKED_COMMITMENT_PAYMENTS_SQL;

// Runs one of the tracked queries for the profile and adds the pair of each row to `tracked`; a name whose
// matching key is empty is skipped.
[[nodiscard]] Result<void> collect_tracked_names(
    db::Connection& connection, std::int64_t person_id, std::string_view sql, TrackedSet& tracked);

// Hands `each` the profile's non-refund inflows and outflows with a non-blank counterparty whose effective date
// is on or after `window_start` and whose booking date is before `window_end` ("YYYY-MM-DD" texts), in the order
// the database yields them. A row that cannot be read fails the whole query.
[[nodiscard]] Result<void> query_counterparty_transactions(db::Connection& connection, std::int64_t person_id,
    std::string_view window_start, std::string_view window_end, const std::function<void(CounterpartyRow&&)>& each);

// The order of the suggestions: more months seen first, then the steadier amount, then the larger amount.
bool compare_suggestions(const RecurringSuggestion& a, const RecurringSuggestion& b);

// The counterparties of the window seen in at least `min_months` months, about once a month and at an amount
// that does not vary too much, in the order of `compare_suggestions`. Tracked counterparties are kept and
// marked.
[[nodiscard]] Result<std::vector<RecurringSuggestion>> suggest_recurring(db::Connection& connection,
    std::int64_t person_id, std::string_view window_start, std::string_view window_end, std::int64_t min_months);

}
