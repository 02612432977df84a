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

Result<std::vector<Tag>> list_tags(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return tag_repo::list_tags(lock.connection(), person_id);
}

Result<Tag> create_tag(
    DbState& db, AppHandle& app, std::string name, std::optional<std::string> color, std::int64_t person_id)
{
    // A blank name needs no data to be refused, so it is refused before the lock is taken.
    TRY(tag_service::trimmed_tag_name(name));
    auto lock = TRY(db.lock());
    auto tag = TRY(tag_service::create_tag(lock.connection(), name, color, person_id));
    emit_tags_changed(app);
    return tag;
}

Result<Tag> update_tag(DbState& db, AppHandle& app, std::int64_t id, std::string name, std::optional<std::string> color)
{
    TRY(tag_service::trimmed_tag_name(name));
    auto lock = TRY(db.lock());
    auto tag = TRY(tag_service::update_tag(lock.connection(), id, name, color));
    emit_tags_changed(app);
    return tag;
}

Result<void> delete_tag(DbState& db, AppHandle& app, std::int64_t id)
{
    auto lock = TRY(db.lock());
    TRY(tag_service::delete_tag(lock.connection(), id));
    emit_tags_changed(app);
    return {};
}

Result<std::vector<Tag>> get_transaction_tags(DbState& db, std::int64_t transaction_id)
{
    auto lock = TRY(db.lock());
    return tag_repo::list_transaction_tags(lock.connection(), transaction_id);
}

Result<void> set_transaction_tags(
    DbState& db, AppHandle& app, std::int64_t transaction_id, std::vector<std::int64_t> tag_ids)
{
    auto lock = TRY(db.lock());
    TRY(tag_service::set_transaction_tags(lock.connection(), transaction_id, tag_ids));
    emit_tags_changed(app);
    return {};
}

Result<std::vector<Transaction>> get_tag_transactions(DbState& db, std::int64_t tag_id, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return tag_repo::list_tag_transactions(lock.connection(), tag_id, person_id);
}

Result<std::optional<TagSummary>> get_tag_summary(DbState& db, std::int64_t tag_id, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return tag_repo::get_tag_summary(lock.connection(), tag_id, person_id);
}

Result<std::vector<TagSummary>> list_tag_summaries(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return tag_repo::list_tag_summaries(lock.connection(), person_id);
}

Result<TagsById> batch_transaction_tags(DbState& db, std::vector<std::int64_t> transaction_ids)
{
    auto lock = TRY(db.lock());
    return tag_repo::batch_transaction_tags(lock.connection(), transaction_ids);
}

}
