#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/app_handle.hpp"
#include "db/db_state.hpp"

namespace commands {

// Runs one change of the household's data under the database lock and answers what it answers. Once the change
// has succeeded, the page is told with the named event, which carries no payload; a refused change tells nothing.
template <class Change>
auto change_and_tell(DbState& db, AppHandle& app, EventName event, Change&& change)
    -> std::invoke_result_t<Change, db::Connection&>
{
    auto lock = TRY(db.lock());
    auto answer = std::invoke(std::forward<Change>(change), lock.connection());
    if (answer)
        app.emit(event, nlohmann::json(nullptr));
    return answer;
}

}
