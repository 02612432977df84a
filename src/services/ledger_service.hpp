#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/transaction.hpp"
#include "repositories/ledger_totals_repo.hpp"

// The ledger's rules that go beyond one query: the window of the typical monthly amounts, and moving every
// transaction of a counterparty to another category.
namespace ledger_service {

// The twelve full calendar months before the month of `today`: from the first day of the same month a year
// earlier up to, not including, the first day of this month.
struct MonthWindow {
    std::string period_start;
    std::string period_end;
    std::int64_t months;
};

MonthWindow typical_monthly_window(std::chrono::year_month_day today);

[[nodiscard]] Result<std::vector<CategoryTypicalMonthly>> category_typical_monthly(
    db::Connection& connection, std::int64_t person_id, std::chrono::year_month_day today);

// Counts (with `count_only`) or moves the profile's transactions whose counterparty has the same matching key
// as `counterparty`, whose flow type is the new category's flow group and whose category is another one. The
// move is one write transaction with one audit row; it answers the number of rows changed. The caller tells the
// page when that number is above 0.
[[nodiscard]] Result<std::int64_t> bulk_recategorize_by_counterparty(db::Connection& connection, std::int64_t person_id,
    std::string_view counterparty, std::int64_t new_category_id, bool count_only);

// The write body of the move, run inside the caller's transaction: updates every id of the list and, when any
// row changed, writes the audit row.
[[nodiscard]] Result<std::int64_t> bulk_recategorize(db::WriteScope& scope, std::int64_t person_id,
    std::string_view counterparty, std::int64_t new_category_id, const std::vector<std::int64_t>& ids);

}
