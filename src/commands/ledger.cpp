/*
 * Runs two ledger commands that leave the work to ledger_service and hold the database lock while
 * it runs; of the two, only the recategorization can send an event.
 */
#include "commands/ledger.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "core/local_clock.hpp"
#include "services/ledger_service.hpp"

namespace commands {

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
    // With count_only set, a result of 12 is returned without an event; without it, 12 sends one
    // and 0 sends none.
    if (!change.count_only && changed > 0)
        app.emit("transactions:updated", nlohmann::json { { "bulk", true }, { "person_id", change.person_id } });
    return changed;
}

}
