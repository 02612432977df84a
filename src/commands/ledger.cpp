#include "commands/ledger.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/local_clock.hpp"
#include "services/ledger_service.hpp"

namespace commands {

Result<MonthlyTotals> get_monthly_totals(DbState& db, PersonYearMonthArgs args)
{
    auto lock = TRY(db.lock());
    return ledger_totals_repo::get_monthly_totals(lock.connection(), args.person_id, args.year, args.month);
}

Result<YearlyTotals> get_yearly_totals(DbState& db, PersonYearArgs args)
{
    auto lock = TRY(db.lock());
    return ledger_totals_repo::get_yearly_totals(lock.connection(), args.person_id, args.year);
}

Result<std::vector<CategoryTotal>> get_category_totals(DbState& db, PersonYearMonthArgs args)
{
    auto lock = TRY(db.lock());
    return ledger_totals_repo::get_category_totals(lock.connection(), args.person_id, args.year, args.month);
}

Result<std::vector<CategoryMonthTotal>> get_category_totals_for_year(DbState& db, PersonYearArgs args)
{
    auto lock = TRY(db.lock());
    return ledger_totals_repo::get_category_totals_for_year(lock.connection(), args.person_id, args.year);
}

Result<std::vector<ManualDuplicate>> check_manual_duplicates(DbState& db, ManualDuplicateCheck check)
{
    auto lock = TRY(db.lock());
    return ledger_service::find_manual_duplicates(lock.connection(), check.person_id, check.date, check.amount,
        check.flow_type, check.counterparty, check.exclude_id);
}

Result<std::vector<CategoryTypicalMonthly>> category_typical_monthly(DbState& db, PersonArgs args)
{
    // The date is read before the lock is taken: waiting for the lock must not move the window.
    auto today = local_clock::today();
    auto lock = TRY(db.lock());
    return ledger_service::category_typical_monthly(lock.connection(), args.person_id, today);
}

Result<std::int64_t> bulk_recategorize_by_counterparty(DbState& db, AppHandle& app, Recategorization change)
{
    auto lock = TRY(db.lock());
    auto changed = TRY(ledger_service::bulk_recategorize_by_counterparty(
        lock.connection(), change.person_id, change.counterparty, change.new_category_id, change.count_only));
    if (!change.count_only && changed > 0)
        app.emit("transactions:updated", nlohmann::json { { "bulk", true }, { "person_id", change.person_id } });
    return changed;
}

}
