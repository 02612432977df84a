#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"
#include "repositories/transaction_repo.hpp"

// What a person enters for a tag: the values its create and update commands carry and every stored tag holds.
struct TagEntry {
    // Stored trimmed.
    std::string name;
    // Exactly as the page gave it; none when the column is NULL.
    std::optional<std::string> color;
};

template <> struct record::Description<TagEntry> {
    using R = TagEntry;
    static constexpr std::string_view name = "TagEntry";
    static constexpr auto fields = std::make_tuple(required("name", &R::name), optional("color", &R::color));
};

// A new tag: the profile it belongs to and what was entered.
struct NewTag : TagEntry {
    std::int64_t person_id;
};

// A label that one profile puts on its transactions and documents. The owning profile is read with it but is no
// part of what the record writes: callers know it from their query.
struct Tag : NewTag {
    std::int64_t id;
};

template <> struct record::Description<Tag> {
    using R = Tag;
    static constexpr std::string_view name = "Tag";
    static constexpr auto fields
        = std::tuple_cat(std::make_tuple(required("id", &R::id)), Description<TagEntry>::fields);
};

// The totals of one tag over one profile's tagged transactions, in cents. Each transaction counts once with its
// own amount under its own flow type, a refund negative; internal transfers only count in `transaction_count`.
struct TagSummary {
    std::int64_t tag_id;
    std::string tag_name;
    std::optional<std::string> tag_color;
    std::int64_t spent;
    std::int64_t received;
    std::int64_t savings;
    std::int64_t debt_payments;
    std::int64_t transaction_count;
};

template <> struct record::Description<TagSummary> {
    using R = TagSummary;
    static constexpr std::string_view name = "TagSummary";
    static constexpr auto fields = std::make_tuple(required("tag_id", &R::tag_id), required("tag_name", &R::tag_name),
        optional("tag_color", &R::tag_color), required("spent", &R::spent), required("received", &R::received),
        required("savings", &R::savings), required("debt_payments", &R::debt_payments),
        required("transaction_count", &R::transaction_count));
};

// Owner id (a transaction or a document) to that owner's tags in name order. An owner without tags has no entry,
// so no entry holds an empty list. Written as one JSON object whose member names are the decimal ids, in the map's
// own order, which carries no meaning: readers look owners up by id.
struct TagsById {
    std::unordered_map<std::int64_t, std::vector<Tag>> entries;
};

void write_json(JsonWriter& writer, const TagsById& tags);

template <> struct record::Shape<TagsById> {
    static constexpr std::string_view name = "TagsById";
    using written_as = KeyedMembers<std::vector<Tag>>;
};

namespace tag_repo {

// A profile's tags by name, in byte order (upper-case ASCII before lower-case).
[[nodiscard]] Result<std::vector<Tag>> list_tags(db::Connection& connection, std::int64_t person_id);
// Any profile's tag; none when no row has the id.
[[nodiscard]] Result<std::optional<Tag>> get_tag(db::Connection& connection, std::int64_t id);
// How many distinct ids of the list are tags of the profile: unknown ids and other profiles' tags do not count,
// an id listed twice counts once. An empty list is 0 without a query.
[[nodiscard]] Result<std::int64_t> count_owned_tags(
    db::Connection& connection, std::int64_t person_id, std::span<const std::int64_t> tag_ids);
// The tags linked to a transaction or a document, by name, whatever profile they belong to.
[[nodiscard]] Result<std::vector<Tag>> list_transaction_tags(db::Connection& connection, std::int64_t transaction_id);
[[nodiscard]] Result<std::vector<Tag>> list_document_tags(db::Connection& connection, std::int64_t document_id);
// The profile's transactions that carry the tag, newest date first and, within a date, highest id first.
[[nodiscard]] Result<std::vector<Transaction>> list_tag_transactions(
    db::Connection& connection, std::int64_t tag_id, std::int64_t person_id);

// The writes, each one statement inside the caller's transaction. The schema guards the rest: a name the profile
// already has breaks UNIQUE(person_id, name), an unknown profile or tag id breaks a foreign key.
[[nodiscard]] Result<std::int64_t> insert_tag(db::Connection& connection, const NewTag& tag);
// Answers the number of rows changed (0 or 1).
[[nodiscard]] Result<std::int64_t> update_tag(db::Connection& connection, std::int64_t id, const TagEntry& entry);
// Answers the number of rows deleted (0 or 1); the links to transactions and documents go with the row.
[[nodiscard]] Result<std::int64_t> delete_tag(db::Connection& connection, std::int64_t id);
[[nodiscard]] Result<void> remove_transaction_tags(db::Connection& connection, std::int64_t transaction_id);
[[nodiscard]] Result<void> add_transaction_tag(
    db::Connection& connection, std::int64_t transaction_id, std::int64_t tag_id);

// The totals of a tag found by its id alone, counting only the profile's transactions; none when no tag has the id.
[[nodiscard]] Result<std::optional<TagSummary>> get_tag_summary(
    db::Connection& connection, std::int64_t tag_id, std::int64_t person_id);
// One summary for every tag of the profile, tags on no transaction included, by tag name.
[[nodiscard]] Result<std::vector<TagSummary>> list_tag_summaries(db::Connection& connection, std::int64_t person_id);
// The tags of every listed transaction in one query; the ids alone decide, whatever their profile.
[[nodiscard]] Result<TagsById> batch_transaction_tags(
    db::Connection& connection, std::span<const std::int64_t> transaction_ids);
// The tags of every document of the profile that has any.
[[nodiscard]] Result<TagsById> document_tags_map(db::Connection& connection, std::int64_t person_id);

}
