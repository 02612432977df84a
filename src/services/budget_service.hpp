#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "db/connection.hpp"
#include "db/transaction.hpp"
#include "repositories/budget_repo.hpp"

// The rules of monthly budgets: setting one planned amount, locking a month and copying a month's amounts into
// another. Every write runs in one database transaction with its audit row (record id 0: these writes concern a
// month rather than one row); the caller, which holds the connection's lock, tells the page afterwards.
namespace budget_service {

// "YYYY-MM": the year as a plain number, the month zero-padded to two digits.
std::string period_text(std::int32_t year, std::int32_t month);

// The checks of set_budget that need no data: a negative amount first, then a month outside 1 to 12.
[[nodiscard]] Result<void> check_budget_input(std::int32_t month, std::int64_t planned_amount);
// The check of both copy operations that needs no data: either month outside 1 to 12.
[[nodiscard]] Result<void> check_copy_months(std::int32_t src_month, std::int32_t dst_month);

// Sets the planned amount of a live category of the profile for one month; a locked month refuses it.
[[nodiscard]] Result<void> set_budget(db::Connection& connection, std::int64_t person_id, std::int64_t category_id,
    std::int32_t year, std::int32_t month, std::int64_t planned_amount);
// The write body of set_budget, to be run inside the caller's transaction once the input is checked.
[[nodiscard]] Result<void> set_budget(db::WriteScope& scope, std::int64_t person_id, std::int64_t category_id,
    std::int32_t year, std::int32_t month, std::int64_t planned_amount);

// Sets or clears the lock flag of the month's rows. Nothing is checked: a month without rows stays unlocked.
[[nodiscard]] Result<void> lock_month(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month, bool locked);
// Its write body, run inside the caller's transaction.
[[nodiscard]] Result<void> lock_month(
    db::WriteScope& scope, std::int64_t person_id, std::int32_t year, std::int32_t month, bool locked);

// Copies the source month's planned amounts into the destination month, which must not be locked; answers the
// number of rows written.
[[nodiscard]] Result<std::int64_t> copy_budgets_forward(db::Connection& connection, std::int64_t person_id,
    std::int32_t src_year, std::int32_t src_month, std::int32_t dst_year, std::int32_t dst_month, CopyMode mode);
// Its write body, run inside the caller's transaction once the months are checked.
[[nodiscard]] Result<std::int64_t> copy_budgets_forward(db::WriteScope& scope, std::int64_t person_id,
    std::int32_t src_year, std::int32_t src_month, std::int32_t dst_year, std::int32_t dst_month, CopyMode mode);

// What a copy would do, reading only: (source rows whose category the destination does not plan yet, source
// rows whose category it does). The destination's lock is not looked at.
[[nodiscard]] Result<std::pair<std::int64_t, std::int64_t>> preview_budgets_forward(db::Connection& connection,
    std::int64_t person_id, std::int32_t src_year, std::int32_t src_month, std::int32_t dst_year,
    std::int32_t dst_month);

}
