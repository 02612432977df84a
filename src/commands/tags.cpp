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

Result<std::vector<Tag>> list_tags(DbState& db, PersonArgs args)
{
    auto lock = TRY(db.lock());
    return tag_repo::list_tags(lock.connection(), args.person_id);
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

Result<std::vector<Tag>> get_transaction_tags(DbState& db, TransactionArgs args)
{
    auto lock = TRY(db.lock());
    return tag_repo::list_transaction_tags(lock.connection(), args.transaction_id);
}

Result<void> set_transaction_tags(DbState& db, AppHandle& app, TransactionTagsArgs args)
{
    auto lock = TRY(db.lock());
    TRY(tag_service::set_transaction_tags(lock.connection(), args.transaction_id, args.tag_ids));
    emit_tags_changed(app);
    return {};
}

Result<std::vector<Transaction>> get_tag_transactions(DbState& db, TagPersonArgs args)
{
    auto lock = TRY(db.lock());
    return tag_repo::list_tag_transactions(lock.connection(), args.tag_id, args.person_id);
}

Result<std::optional<TagSummary>> get_tag_summary(DbState& db, TagPersonArgs args)
{
    auto lock = TRY(db.lock());
    return tag_repo::get_tag_summary(lock.connection(), args.tag_id, args.person_id);
}

Result<std::vector<TagSummary>> list_tag_summaries(DbState& db, PersonArgs args)
{
    auto lock = TRY(db.lock());
    return tag_repo::list_tag_summaries(lock.connection(), args.person_id);
}

Result<TagsById> batch_transaction_tags(DbState& db, TransactionIdsArgs args)
{
    auto lock = TRY(db.lock());
    return tag_repo::batch_transaction_tags(lock.connection(), args.transaction_ids);
}

}
