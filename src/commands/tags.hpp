/*
 * Declares the commands that create and update a tag, and the argument records of tag requests
 * with their JSON keys. A new tag names its profile, while a change finds its tag by id alone.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arguments.hpp"
#include "db/db_state.hpp"
#include "services/tag_service.hpp"

namespace commands {

struct NewTagArgs {
    std::string name;
    // May be left out; the service then gets an empty optional, not a default colour.
    std::optional<std::string> color;
    std::int64_t person_id;
};

// Has no person_id, so a change cannot ask for the tag to move to another profile.
struct TagChange {
    std::int64_t id;
    std::string name;
    std::optional<std::string> color;
};

struct TransactionTagsArgs {
    std::int64_t transaction_id;
    // An empty list is still a list: [] can be read, while a request without the key is refused.
    std::vector<std::int64_t> tag_ids;
};

struct TagPersonArgs {
    std::int64_t tag_id;
    std::int64_t person_id;
};

struct TransactionIdsArgs {
    std::vector<std::int64_t> transaction_ids;
};

// Both check the name first and return that error at once, so a refused name never reaches
// change_and_tell, which gets the event name "tags:changed".
[[nodiscard]] Result<Tag> create_tag(DbState& db, AppHandle& app, NewTagArgs args);
[[nodiscard]] Result<Tag> update_tag(DbState& db, AppHandle& app, TagChange change);

}

template <> struct record::Description<commands::NewTagArgs> {
    using R = commands::NewTagArgs;
    static constexpr std::string_view name = "NewTagArgs";
    static constexpr auto fields = std::make_tuple(
        required("name", &R::name), optional("color", &R::color), required("personId", &R::person_id));
};

template <> struct record::Description<commands::TagChange> {
    using R = commands::TagChange;
    static constexpr std::string_view name = "TagChange";
    // The name is required even when only the colour is to change, so a caller sends the current
    // name along.
    static constexpr auto fields
        = std::make_tuple(required("id", &R::id), required("name", &R::name), optional("color", &R::color));
};

template <> struct record::Description<commands::TransactionTagsArgs> {
    using R = commands::TransactionTagsArgs;
    static constexpr std::string_view name = "TransactionTagsArgs";
    static constexpr auto fields
        = std::make_tuple(required("transactionId", &R::transaction_id), required("tagIds", &R::tag_ids));
};

template <> struct record::Description<commands::TagPersonArgs> {
    using R = commands::TagPersonArgs;
    static constexpr std::string_view name = "TagPersonArgs";
    static constexpr auto fields = std::make_tuple(required("tagId", &R::tag_id), required("personId", &R::person_id));
};

template <> struct record::Description<commands::TransactionIdsArgs> {
    using R = commands::TransactionIdsArgs;
    static constexpr std::string_view name = "TransactionIdsArgs";
    // The list may hold one id or many, but its key must be there.
    static constexpr auto fields = std::make_tuple(required("transactionIds", &R::transaction_ids));
};
