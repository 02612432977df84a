#include "commands/categories.hpp"

#include <nlohmann/json.hpp>

namespace commands {

namespace {

void emit_categories_changed(AppHandle& app)
{
    app.emit("categories:changed", nlohmann::json(nullptr));
}

}

Result<Category> create_category(DbState& db, AppHandle& app, NewCategory args)
{
    auto lock = TRY(db.lock());
    auto category = TRY(category_service::create_category(lock.connection(), std::move(args)));
    emit_categories_changed(app);
    return category;
}

Result<Category> create_or_get_category(DbState& db, AppHandle& app, NewCategory args)
{
    auto lock = TRY(db.lock());
    auto outcome = TRY(category_service::create_or_get_category(lock.connection(), args));
    // Finding an existing category changes nothing, so the page has nothing to reload.
    if (outcome.created)
        emit_categories_changed(app);
    return std::move(outcome.category);
}

Result<Category> update_category(DbState& db, AppHandle& app, CategoryChange change)
{
    auto lock = TRY(db.lock());
    auto category = TRY(category_service::update_category(lock.connection(), std::move(change)));
    emit_categories_changed(app);
    return category;
}

Result<void> delete_category(DbState& db, AppHandle& app, IdArgs args)
{
    auto lock = TRY(db.lock());
    TRY(category_service::delete_category(lock.connection(), args.id));
    emit_categories_changed(app);
    return {};
}

Result<void> merge_categories(DbState& db, AppHandle& app, CategoryMerge merge)
{
    auto lock = TRY(db.lock());
    TRY(category_service::merge_categories(lock.connection(), merge.source_id, merge.target_id));
    emit_categories_changed(app);
    return {};
}

Result<std::uint32_t> copy_categories_from_profile(DbState& db, AppHandle& app, CategoryCopy copy)
{
    if (copy.source_person_id == copy.target_person_id)
        return std::unexpected(AppError::validation("Cannot copy categories to the same profile"));
    auto lock = TRY(db.lock());
    auto copied
        = TRY(category_service::copy_categories(lock.connection(), copy.source_person_id, copy.target_person_id));
    emit_categories_changed(app);
    return copied;
}

}
