#include "commands/ledger.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "db/local_clock.hpp"
#include "services/ledger_service.hpp"

namespace commands {

Result<MonthlyTotals> get_monthly_totals(DbState& db, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    auto lock = TRY(db.lock());
    return ledger_totals_repo::get_monthly_totals(lock.connection(), person_id, year, month);
}

Result<YearlyTotals> get_yearly_totals(DbState& db, std::int64_t person_id, std::int32_t year)
{
    auto lock = TRY(db.lock());
    return ledger_totals_repo::get_yearly_totals(lock.connection(), person_id, year);
}

Result<std::vector<CategoryTotal>> get_category_totals(
    DbState& db, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    auto lock = TRY(db.lock());
    return ledger_totals_repo::get_category_totals(lock.connection(), person_id, year, month);
}

Result<std::vector<CategoryMonthTotal>> get_category_totals_for_year(
    DbState& db, std::int64_t person_id, std::int32_t year)
{
    auto lock = TRY(db.lock());
    return ledger_totals_repo::get_category_totals_for_year(lock.connection(), person_id, year);
}

Result<std::vector<ManualDuplicate>> check_manual_duplicates(DbState& db, std::int64_t person_id, std::string date,
    std::int64_t amount, std::string flow_type, std::optional<std::string> counterparty,
    std::optional<std::int64_t> exclude_id)
{
    auto lock = TRY(db.lock());
    return ledger_totals_repo::find_manual_duplicates(
        lock.connection(), person_id, date, amount, flow_type, counterparty, exclude_id);
}

Result<std::vector<CategoryTypicalMonthly>> category_typical_monthly(DbState& db, std::int64_t person_id)
{
    // The date is read before the lock is taken: waiting for the lock must not move the window.
    auto today = local_clock::today();
    auto lock = TRY(db.lock());
    return ledger_service::category_typical_monthly(lock.connection(), person_id, today);
}

Result<std::int64_t> bulk_recategorize_by_counterparty(DbState& db, AppHandle& app, std::int64_t person_id,
    std::string counterparty, std::int64_t new_category_id, bool count_only)
{
    auto lock = TRY(db.lock());
    auto changed = TRY(ledger_service::bulk_recategorize_by_counterparty(
        lock.connection(), person_id, counterparty, new_category_id, count_only));
    if (!count_only && changed > 0)
        app.emit("transactions:updated", nlohmann::json { { "bulk", true }, { "person_id", person_id } });
    return changed;
}

}
