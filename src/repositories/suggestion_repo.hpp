#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.hpp"

// One transaction row that may take part in a suggestion.
struct CounterpartyRow {
    std::string counterparty;
    std::string effective_date;
    std::string date;
    std::int64_t amount;
    std::int64_t category_id;
    std::string flow_type;
};

// The rows that recurring-item suggestions are made from. Nothing here writes.
namespace suggestion_repo {

// The names of the profile's categories by id, archived ones included.
[[nodiscard]] Result<std::map<std::int64_t, std::string>> category_names(
    db::Connection& connection, std::int64_t person_id);

// The (name, flow type) pairs of what already tracks a counterparty, from three sources in turn: the profile's
// live, active recurring items; its live, active commitments, which always count as outflows; and the
// counterparties of the transactions linked as payments to a live, active commitment.
[[nodiscard]] Result<std::vector<std::pair<std::string, std::string>>> tracked_names(
    db::Connection& connection, std::int64_t person_id);

// Hands `each` the profile's non-refund inflows and outflows with a non-blank counterparty whose effective date
// is on or after `window_start` and whose booking date is before `window_end` ("YYYY-MM-DD" texts), in the order
// the database yields them. A row that cannot be read fails the whole query.
[[nodiscard]] Result<void> query_counterparty_transactions(db::Connection& connection, std::int64_t person_id,
    std::string_view window_start, std::string_view window_end, const std::function<void(CounterpartyRow&&)>& each);

}
