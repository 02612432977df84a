#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "repositories/tag_repo.hpp"

// The rules of tags. Every write runs in one database transaction with its audit row; the caller, which holds the
// connection's lock, tells the page about the change afterwards.
namespace tag_service {

// The name as it is stored: trimmed of Unicode white space at both ends. A name with nothing else is refused.
[[nodiscard]] Result<std::string> trimmed_tag_name(std::string_view name);

// A list of tag ids may hold no id twice and only tags of the profile. One bad id refuses the whole list, and an
// unknown id reads the same as another profile's tag. An empty list passes without a query.
[[nodiscard]] Result<void> validate_tag_ids(
    db::Connection& connection, std::int64_t person_id, std::span<const std::int64_t> tag_ids);

// A name the profile already uses (compared exactly) and an unknown profile are refused by the schema, as database
// errors. The colour is stored as given: no default, no trimming, an empty text stays empty.
[[nodiscard]] Result<Tag> create_tag(
    db::Connection& connection, std::string_view name, const std::optional<std::string>& color, std::int64_t person_id);
// Renames and recolours a tag found by its id alone; both columns are always written, so no colour clears it.
[[nodiscard]] Result<Tag> update_tag(
    db::Connection& connection, std::int64_t id, std::string_view name, const std::optional<std::string>& color);
// Deletes a tag found by its id alone; the schema takes it off every transaction and document.
[[nodiscard]] Result<void> delete_tag(db::Connection& connection, std::int64_t id);
// Replaces the whole tag set of a transaction with the list, which must name tags of the transaction's own
// profile. An empty list removes every tag.
[[nodiscard]] Result<void> set_transaction_tags(
    db::Connection& connection, std::int64_t transaction_id, std::span<const std::int64_t> tag_ids);

}
