#include "commands/suggestions.hpp"

#include "core/local_clock.hpp"
#include "services/suggestion_service.hpp"

namespace commands {

Result<std::vector<RecurringSuggestion>> suggest_recurring(DbState& db, PersonArgs args)
{
    // The date is read before the lock is taken: waiting for the lock must not move the window.
    auto today = local_clock::today();
    auto lock = TRY(db.lock());
    return suggestion_service::suggest_recurring(lock.connection(), args.person_id, today);
}

}
