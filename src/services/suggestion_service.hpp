#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "repositories/suggestion_repo.hpp"

// The window in which recurring items are looked for, and the number of months a counterparty must show up in.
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

[[nodiscard]] Result<std::vector<RecurringSuggestion>> suggest_recurring(
    db::Connection& connection, std::int64_t person_id, std::chrono::year_month_day today);

}
