#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

class JsonWriter;

// The fields the page edits, as written by a create or an update. `is_active` is only written by an update: a new
// item always starts active.
struct RecurringFields {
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

// The template of a regular income or expense of one profile: the fields the page edits, and what the item keeps
// beside them. It never moves money by itself: the catch-up turns its due occurrences into ordinary transactions
// once the user has confirmed them.
struct RecurringItem : RecurringFields {
    std::int64_t id;
    std::int64_t person_id;
    bool is_active;
    // The local date of the last catch-up that generated a transaction for the item.
    std::optional<std::string> last_generated_at;
    // UTC time of the soft delete; live items have none.
    std::optional<std::string> deleted_at;
};

template <> struct record::Description<RecurringItem> {
    using R = RecurringItem;
    static constexpr std::string_view name = "RecurringItem";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("person_id", &R::person_id),
        required("name", &R::name), required("flow_type", &R::flow_type), required("category_id", &R::category_id),
        required("amount", &R::amount), required("billing_cycle", &R::billing_cycle),
        required("billing_day", &R::billing_day), required("start_date", &R::start_date),
        optional("end_date", &R::end_date), required("is_active", &R::is_active),
        required("auto_create", &R::auto_create), optional("last_generated_at", &R::last_generated_at),
        optional("deleted_at", &R::deleted_at), optional("account_id", &R::account_id));
};

// The statements on recurring items. They run on the caller's connection and open no transaction of their own.
namespace recurring_repo {

// The select list of every read, in the field order of `RecurringItem`.
inline constexpr std::string_view RECURRING_COLUMNS
    = "id, person_id, name, flow_type, category_id, amount, billing_cycle, billing_day, start_date, end_date, "
      "is_active, auto_create, last_generated_at, deleted_at, account_id";

// Maps the columns of RECURRING_COLUMNS by position; a column of the wrong type fails the read.
RecurringItem map_recurring_row(db::Row& row);

// The profile's live items, active and paused, by name in byte order (upper case before lower case).
[[nodiscard]] Result<std::vector<RecurringItem>> list_for_person(db::Connection& connection, std::int64_t person_id);
// Any item by its id, soft-deleted ones included; none when no row has the id.
[[nodiscard]] Result<std::optional<RecurringItem>> get(db::Connection& connection, std::int64_t id);
// Inserts an active item with the fields as given (the name already trimmed) and answers its id.
[[nodiscard]] Result<std::int64_t> insert(
    db::Connection& connection, std::int64_t person_id, const RecurringFields& fields);
// Writes every editable column of a live item, so a missing end date or account clears the stored one. The
// profile, the generation stamp and the deletion time never change here. False when no live row has the id.
[[nodiscard]] Result<bool> update(
    db::Connection& connection, std::int64_t id, const RecurringFields& fields, bool is_active);
// Soft-deletes a live item; answers the number of changed rows (0 when it is unknown or already deleted).
[[nodiscard]] Result<std::int64_t> soft_delete(db::Connection& connection, std::int64_t id);
[[nodiscard]] Result<void> set_last_generated_at(db::Connection& connection, std::int64_t id, std::string_view date);
// Whether a transaction has been generated for the item and period "YYYY-MM", whoever's it is.
[[nodiscard]] Result<bool> period_generated(
    db::Connection& connection, std::int64_t recurring_id, std::string_view period);

}
