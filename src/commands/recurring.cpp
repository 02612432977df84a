#include "commands/recurring.hpp"

#include <nlohmann/json.hpp>

#include "commands/change.hpp"

#include "core/local_clock.hpp"

namespace commands {

Result<RecurringItem> create_recurring(DbState& db, AppHandle& app, NewRecurring args)
{
    return change_and_tell(db, app, "recurring:changed",
        [&](db::Connection& connection) { return recurring_service::create(connection, std::move(args)); });
}

Result<RecurringItem> update_recurring(DbState& db, AppHandle& app, RecurringChange change)
{
    return change_and_tell(db, app, "recurring:changed",
        [&](db::Connection& connection) { return recurring_service::update(connection, std::move(change)); });
}

Result<void> delete_recurring(DbState& db, AppHandle& app, IdArgs args)
{
    return change_and_tell(db, app, "recurring:changed",
        [&](db::Connection& connection) { return recurring_service::delete_item(connection, args.id); });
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
