#include "commands/tags.hpp"

#include <nlohmann/json.hpp>

#include "commands/change.hpp"

namespace commands {

Result<Tag> create_tag(DbState& db, AppHandle& app, NewTagArgs args)
{
    // A blank name needs no data to be refused, so it is refused before the lock is taken.
    TRY(tag_service::trimmed_tag_name(args.name));
    return change_and_tell(db, app, "tags:changed", [&](db::Connection& connection) {
        return tag_service::create_tag(connection, args.name, args.color, args.person_id);
    });
}

Result<Tag> update_tag(DbState& db, AppHandle& app, TagChange change)
{
    TRY(tag_service::trimmed_tag_name(change.name));
    return change_and_tell(db, app, "tags:changed", [&](db::Connection& connection) {
        return tag_service::update_tag(connection, change.id, change.name, change.color);
    });
}

}
