#include "commands/recurring.hpp"

#include <nlohmann/json.hpp>

#include "core/local_clock.hpp"

namespace commands {

Result<RecurringItem> create_recurring(DbState& db, AppHandle& app, NewRecurring args)
{
    auto lock = TRY(db.lock());
    auto created = TRY(recurring_service::create(lock.connection(), std::move(args)));
    app.emit("recurring:changed", nlohmann::json(nullptr));
    return created;
}

Result<RecurringItem> update_recurring(DbState& db, AppHandle& app, RecurringChange change)
{
    auto lock = TRY(db.lock());
    auto updated = TRY(recurring_service::update(lock.connection(), std::move(change)));
    app.emit("recurring:changed", nlohmann::json(nullptr));
    return updated;
}

Result<void> delete_recurring(DbState& db, AppHandle& app, IdArgs args)
{
    auto lock = TRY(db.lock());
    TRY(recurring_service::delete_item(lock.connection(), args.id));
    app.emit("recurring:changed", nlohmann::json(nullptr));
    return {};
}

Result<CatchupPreview> recurring_catchup_preview(DbState& db, PersonArgs args)
{
    auto lock = TRY(db.lock());
    return recurring_service::catchup_preview(lock.connection(), args.person_id, local_clock::today());
}

Result<CatchupResult> run_recurring_catchup(DbState& db, AppHandle& app, CatchupArgs args)
{
    auto lock = TRY(db.lock());
    auto result = TRY(recurring_service::catch_up(lock.connection(), args.person_id, args.confirmed));
    // The page only reloads; the payload says where the new rows came from, not which months they fall in.
    if (result.generated > 0)
        app.emit("transactions:created", nlohmann::json { { "recurring_catchup", result.generated } });
    return result;
}

}
