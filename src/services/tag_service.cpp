/*
 * Creates, changes, deletes and assigns tags, and logs each of these writes to the audit table.
 * The functions that take a connection do the trimming and the checks, then open a transaction and
 * call the overload of the same name that takes a write scope. That inner overload writes the tag
 * data and the audit row on the scope's connection, and repeats none of the checks. An error at
 * either step becomes the result of the transaction callback. Nothing is kept between calls.
 */
#include "services/tag_service.hpp"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "core/text_helpers.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"
#include "repositories/transaction_repo.hpp"

namespace tag_service {

namespace {

// An absent text becomes an explicit JSON null in the audit row, which keeps "no colour" apart
// from an empty text, logged as "".
nlohmann::json optional_text(const std::optional<std::string>& text)
{
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// Works on a sorted copy, because the caller's list is read-only and is still written in its own
// order later. Sorting makes equal ids neighbours: 7, 3, 7 becomes 3, 7, 7 and the pair of sevens
// is found. An empty list has no repeat.
bool has_repeated_id(std::span<const std::int64_t> ids)
{
    std::vector<std::int64_t> sorted(ids.begin(), ids.end());
    std::ranges::sort(sorted);
    return std::ranges::adjacent_find(sorted) != sorted.end();
}

// Expects a name that is already trimmed. The tag returned is read back from the database by its
// new id, not put together from the arguments.
Result<Tag> create_tag(
    db::WriteScope& scope, const std::string& name, const std::optional<std::string>& color, std::int64_t person_id)
{
    auto& connection = scope.connection();
    auto id = TRY(tag_repo::insert_tag(connection, NewTag { { .name = name, .color = color }, person_id }));
    nlohmann::json created = { { "color", optional_text(color) }, { "name", name }, { "person_id", person_id } };
    TRY(audit_repo::log(connection,
        AuditEntry { .table = "tags",
            .record_id = id,
            .action = AuditAction::Create,
            .new_values = json_value_to_string(created),
            .person_id = person_id }));
    return found_or(tag_repo::get_tag(connection, id), AppError::not_found("Tag not found after insert"));
}

// The audit row holds the new name and colour but neither the old values nor a profile, as the tag
// is reached by its id alone and is not loaded beforehand.
Result<Tag> update_tag(
    db::WriteScope& scope, std::int64_t id, const std::string& name, const std::optional<std::string>& color)
{
    auto& connection = scope.connection();
    // The update's own count serves as the existence check: zero means that no tag has this id,
    // and the function returns before an audit row is written.
    if (TRY(tag_repo::update_tag(connection, id, TagEntry { .name = name, .color = color })) == 0)
        return std::unexpected(AppError::not_found(text::format("Tag {} not found", id)));
    nlohmann::json changed = { { "color", optional_text(color) }, { "name", name } };
    TRY(audit_repo::log(connection,
        AuditEntry { .table = "tags",
            .record_id = id,
            .action = AuditAction::Update,
            .new_values = json_value_to_string(changed) }));
    return found_or(
        tag_repo::get_tag(connection, id), AppError::not_found(text::format("Tag {} not found after update", id)));
}

// As in the update, a count of zero is the sign of an unknown id. The audit row records just the
// id, so the deleted name and colour cannot be read from it.
Result<void> delete_tag(db::WriteScope& scope, std::int64_t id)
{
    auto& connection = scope.connection();
    if (TRY(tag_repo::delete_tag(connection, id)) == 0)
        return std::unexpected(AppError::not_found(text::format("Tag {} not found", id)));
    return audit_repo::log(connection, AuditEntry { .table = "tags", .record_id = id, .action = AuditAction::Delete });
}

// Clears the old set and then adds the new one, so a tag that is in both lists is removed and
// added again. Both steps need the one transaction: a failed insert after the removal would
// otherwise leave the transaction with part of its tags. The audit row is filed under the
// transaction's id and holds the full new list, an empty array when all tags were removed.
Result<void> set_transaction_tags(
    db::WriteScope& scope, std::int64_t transaction_id, std::span<const std::int64_t> tag_ids)
{
    auto& connection = scope.connection();
    TRY(tag_repo::remove_transaction_tags(connection, transaction_id));
    for (std::int64_t tag_id : tag_ids)
        TRY(tag_repo::add_transaction_tag(connection, transaction_id, tag_id));
    nlohmann::json set = { { "tag_ids", std::vector<std::int64_t>(tag_ids.begin(), tag_ids.end()) } };
    return audit_repo::log(connection,
        AuditEntry { .table = "transaction_tags",
            .record_id = transaction_id,
            .action = AuditAction::Set,
            .new_values = json_value_to_string(set) });
}

}

Result<std::string> trimmed_tag_name(std::string_view name)
{
    std::string trimmed = text::trim_white_space(name);
    if (trimmed.empty())
        return std::unexpected(AppError::validation("Tag name cannot be empty"));
    return trimmed;
}

Result<void> validate_tag_ids(db::Connection& connection, std::int64_t person_id, std::span<const std::int64_t> tag_ids)
{
    if (tag_ids.empty())
        return {};
    // Repeats are refused first, so a doubled id gets its own message and the count below is
    // compared with a list of distinct ids.
    if (has_repeated_id(tag_ids))
        return std::unexpected(AppError::validation("The same tag appears more than once in the request"));
    auto owned = TRY(tag_repo::count_owned_tags(connection, person_id, tag_ids));
    // Only the totals are compared. If two of three ids are counted, 2 differs from 3 and the list
    // is refused without telling which id was wrong.
    if (owned != static_cast<std::int64_t>(tag_ids.size()))
        return std::unexpected(AppError::validation("One or more tags do not exist or belong to another profile"));
    return {};
}

// The name is trimmed and checked before the transaction opens, so a blank name costs no database
// work.
Result<Tag> create_tag(
    db::Connection& connection, std::string_view name, const std::optional<std::string>& color, std::int64_t person_id)
{
    auto trimmed = TRY(trimmed_tag_name(name));
    return db::with_transaction(
        connection, [&](db::WriteScope& scope) { return create_tag(scope, trimmed, color, person_id); });
}

Result<Tag> update_tag(
    db::Connection& connection, std::int64_t id, std::string_view name, const std::optional<std::string>& color)
{
    auto trimmed = TRY(trimmed_tag_name(name));
    return db::with_transaction(
        connection, [&](db::WriteScope& scope) { return update_tag(scope, id, trimmed, color); });
}

Result<void> delete_tag(db::Connection& connection, std::int64_t id)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) { return delete_tag(scope, id); });
}

// The profile is looked up from the transaction instead of being taken from the caller, and the
// tags are then checked against that owner. The look-up must come first, since the tag check needs
// its result.
Result<void> set_transaction_tags(
    db::Connection& connection, std::int64_t transaction_id, std::span<const std::int64_t> tag_ids)
{
    // Only a missing row means the transaction is not there; any other failure of the look-up is the database's
    // and is reported as such rather than as a missing transaction.
    auto owner = transaction_repo::owner_of(connection, transaction_id);
    if (!owner && owner.error().is_no_rows())
        return std::unexpected(AppError::not_found(text::format("Transaction {} not found", transaction_id)));
    if (!owner)
        return std::unexpected(owner.error());
    // The tags on a transaction all belong to the profile that owns it; this is the one place that adds them.
    TRY(validate_tag_ids(connection, *owner, tag_ids));
    return db::with_transaction(
        connection, [&](db::WriteScope& scope) { return set_transaction_tags(scope, transaction_id, tag_ids); });
}

}
