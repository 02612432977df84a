#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

class JsonWriter;

// What a person enters for a recurring item: the values of its form, which the create and update commands carry
// and every stored item holds.
struct RecurringEntry {
    std::string name;
    std::string flow_type;
    std::int64_t category_id;
    std::int64_t amount;
    std::string billing_cycle;
    // 1 to 31; a month that lacks the day uses its last day instead.
    std::int64_t billing_day;
    std::string start_date;
    // Inclusive; none means open-ended.
    std::optional<std::string> end_date;
    // The account its transactions are generated into; without one the item cannot generate.
    std::optional<std::int64_t> account_id;
    // Whether the catch-up offers the item at all.
    bool auto_create;
};

// The entry is described in the pieces the records that carry it place: the stored item puts its active flag and
// generation stamps between the entry's dates and its account, the commands put the account before `details`, and
// the audit rows record only what the item is and what it charges. Each field is under the name it is stored and
// written as, with the key the page sends it under. A field added to the entry is one line at the end of
// `details`; its stored column takes the same name.
template <> struct record::Description<RecurringEntry> {
    using R = RecurringEntry;
    static constexpr std::string_view name = "RecurringEntry";
    static constexpr auto what
        = std::make_tuple(required("name", &R::name), required("flow_type", &R::flow_type).sent_as("flowType"));
    static constexpr auto category = std::make_tuple(required("category_id", &R::category_id).sent_as("categoryId"));
    static constexpr auto charge = std::make_tuple(
        required("amount", &R::amount), required("billing_cycle", &R::billing_cycle).sent_as("billingCycle"));
    static constexpr auto day = std::make_tuple(required("billing_day", &R::billing_day).sent_as("billingDay"));
    static constexpr auto dates = std::make_tuple(required("start_date", &R::start_date).sent_as("startDate"),
        optional("end_date", &R::end_date).sent_as("endDate"));
    static constexpr auto account = std::make_tuple(optional("account_id", &R::account_id).sent_as("accountId"));
    static constexpr auto details = std::make_tuple(required("auto_create", &R::auto_create).sent_as("autoCreate"));
    static constexpr auto fields = std::tuple_cat(what, category, charge, day, dates, account, details);
    // What every audit row of a write records of the entry: the name, the flow, the charge and the account.
    static constexpr auto audited = std::tuple_cat(what, charge, account);
};

// A new item: its profile and what was entered, as the create command carries it. Unlike a change, a new item
// names its account.
struct NewRecurring : RecurringEntry {
    std::int64_t person_id;
};

template <> struct record::Description<NewRecurring> {
    using R = NewRecurring;
    using Entry = Description<RecurringEntry>;
    static constexpr std::string_view name = "NewRecurring";
    static constexpr auto owner = std::make_tuple(required("person_id", &R::person_id).sent_as("personId"));
    static constexpr auto fields
        = std::tuple_cat(owner, Entry::what, Entry::category, Entry::charge, Entry::day, Entry::dates,
            std::make_tuple(required_value("account_id", &R::account_id).sent_as("accountId")), Entry::details);
};

// A change of an item, found by its id: the entry as sent, and whether the item is active. Every field of the
// entry is written as sent, a missing end date or account clearing the stored one, as the page has always sent
// all of them; a field the page may leave out is kept-if-absent (`record::kept_if_absent`), so that a caller that
// does not send it keeps it.
struct RecurringChange : RecurringEntry {
    std::int64_t id;
    bool is_active;
    record::Unsent unsent;
};

template <> struct record::Description<RecurringChange> {
    using R = RecurringChange;
    using Entry = Description<RecurringEntry>;
    static constexpr std::string_view name = "RecurringChange";
    static constexpr auto state = std::make_tuple(required("is_active", &R::is_active).sent_as("isActive"));
    static constexpr auto fields = std::tuple_cat(std::make_tuple(required("id", &R::id)), Entry::what, Entry::category,
        Entry::charge, Entry::day, Entry::dates, state, Entry::account, Entry::details);
    static constexpr auto unsent = &R::unsent;
};

// The template of a regular income or expense of one profile: what was entered, and what the item keeps beside
// it. It never moves money by itself: the catch-up turns its due occurrences into ordinary transactions once the
// user has confirmed them.
struct RecurringItem : NewRecurring {
    std::int64_t id;
    bool is_active;
    // The local date of the last catch-up that generated a transaction for the item.
    std::optional<std::string> last_generated_at;
    // UTC time of the soft delete; live items have none.
    std::optional<std::string> deleted_at;
};

template <> struct record::Description<RecurringItem> {
    using R = RecurringItem;
    using Entry = Description<RecurringEntry>;
    static constexpr std::string_view name = "RecurringItem";
    static constexpr auto fields = std::tuple_cat(std::make_tuple(required("id", &R::id)),
        Description<NewRecurring>::owner, Entry::what, Entry::category, Entry::charge, Entry::day, Entry::dates,
        std::make_tuple(required("is_active", &R::is_active)), Entry::details,
        std::make_tuple(optional("last_generated_at", &R::last_generated_at), optional("deleted_at", &R::deleted_at)),
        Entry::account);
};

// The statements on recurring items. They run on the caller's connection and open no transaction of their own.
namespace recurring_repo {

// The profile's live items, active and paused, by name in byte order (upper case before lower case).
[[nodiscard]] Result<std::vector<RecurringItem>> list_for_person(db::Connection& connection, std::int64_t person_id);
// Any item by its id, soft-deleted ones included; none when no row has the id.
[[nodiscard]] Result<std::optional<RecurringItem>> get(db::Connection& connection, std::int64_t id);
// Inserts an active item with the values as given (the name already trimmed) and answers its id.
[[nodiscard]] Result<std::int64_t> insert(db::Connection& connection, const NewRecurring& item);
// Writes the entry and the active flag of a live item as the change holds them. The profile, the generation stamp
// and the deletion time never change here. False when no live row has the id.
[[nodiscard]] Result<bool> update(db::Connection& connection, const RecurringChange& change);
// Soft-deletes a live item; answers the number of changed rows (0 when it is unknown or already deleted).
[[nodiscard]] Result<std::int64_t> soft_delete(db::Connection& connection, std::int64_t id);
[[nodiscard]] Result<void> set_last_generated_at(db::Connection& connection, std::int64_t id, std::string_view date);
// Whether a transaction has been generated for the item and period "YYYY-MM", whoever's it is.
[[nodiscard]] Result<bool> period_generated(
    db::Connection& connection, std::int64_t recurring_id, std::string_view period);

}
