/*
 * Runs category changes for the page and announces them with categories:changed. Creating and
 * copying go through change_and_tell, while create-or-get takes the lock itself, because there
 * success alone does not mean that anything changed.
 */
#include "commands/categories.hpp"

#include <nlohmann/json.hpp>

#include "commands/change.hpp"

namespace commands {

Result<Category> create_category(DbState& db, AppHandle& app, NewCategory args)
{
    return change_and_tell(db, app, "categories:changed",
        [&](db::Connection& connection) { return category_service::create_category(connection, std::move(args)); });
}

Result<Category> create_or_get_category(DbState& db, AppHandle& app, NewCategory args)
{
    auto lock = TRY(db.lock());
    auto outcome = TRY(category_service::create_or_get_category(lock.connection(), args));
    // Finding an existing category changes nothing, so the page has nothing to reload.
    if (outcome.created)
        app.emit("categories:changed", nlohmann::json(nullptr));
    // A member of a local is not moved implicitly on return, so without std::move the category
    // would be copied.
    return std::move(outcome.category);
}

Result<std::uint32_t> copy_categories_from_profile(DbState& db, AppHandle& app, CategoryCopy copy)
{
    // Refused before the database is locked, so no event is sent either.
    if (copy.source_person_id == copy.target_person_id)
        return std::unexpected(AppError::validation("Cannot copy categories to the same profile"));
    return change_and_tell(db, app, "categories:changed", [&](db::Connection& connection) {
        return category_service::copy_categories(connection, copy.source_person_id, copy.target_person_id);
    });
}

}
