#include "commands/tags.hpp"

#include <nlohmann/json.hpp>

namespace commands {

namespace {

// Every tag change tells the page the same thing; the page reloads its tags and reads no payload.
void emit_tags_changed(AppHandle& app)
{
    app.emit("tags:changed", nlohmann::json(nullptr));
}

}

Result<Tag> create_tag(DbState& db, AppHandle& app, NewTagArgs args)
{
    // A blank name needs no data to be refused, so it is refused before the lock is taken.
    TRY(tag_service::trimmed_tag_name(args.name));
    auto lock = TRY(db.lock());
    auto tag = TRY(tag_service::create_tag(lock.connection(), args.name, args.color, args.person_id));
    emit_tags_changed(app);
    return tag;
}

Result<Tag> update_tag(DbState& db, AppHandle& app, TagChange change)
{
    TRY(tag_service::trimmed_tag_name(change.name));
    auto lock = TRY(db.lock());
    auto tag = TRY(tag_service::update_tag(lock.connection(), change.id, change.name, change.color));
    emit_tags_changed(app);
    return tag;
}

Result<void> delete_tag(DbState& db, AppHandle& app, IdArgs args)
{
    auto lock = TRY(db.lock());
    TRY(tag_service::delete_tag(lock.connection(), args.id));
    emit_tags_changed(app);
    return {};
}

Result<void> set_transaction_tags(DbState& db, AppHandle& app, TransactionTagsArgs args)
{
    auto lock = TRY(db.lock());
    TRY(tag_service::set_transaction_tags(lock.connection(), args.transaction_id, args.tag_ids));
    emit_tags_changed(app);
    return {};
}

}
