#include "commands/recurring.hpp"

#include <nlohmann/json.hpp>

#include "core/local_clock.hpp"

namespace commands {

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
