#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"

class JsonWriter;

// A planned, lumpy obligation of one profile: a bill of `amount` cents that falls due monthly, quarterly or yearly.
// The stored amount is always the real bill per period; `allocation_mode` only decides how the planner shows it
// ("cadence": the whole bill in its billing months, "spread": an even monthly share). Commitments never create or
// change transactions; their payments are found among the profile's transactions.
struct PeriodicCommitment {
    std::int64_t id;
    std::int64_t person_id;
    std::string name;
    std::int64_t category_id;
    std::int64_t amount;
    std::string period;
    std::string start_date;
    std::optional<std::string> end_date;
    std::optional<std::int64_t> account_id;
    std::optional<std::int64_t> recurring_item_id;
    bool is_active;
    std::string created_at;
    std::optional<std::string> deleted_at;
    std::string allocation_mode;
    bool auto_link;
};

template <> struct record::Description<PeriodicCommitment> {
    using R = PeriodicCommitment;
    static constexpr std::string_view name = "PeriodicCommitment";
    static constexpr auto fields = std::make_tuple(required("id", &R::id), required("person_id", &R::person_id),
        required("name", &R::name), required("category_id", &R::category_id), required("amount", &R::amount),
        required("period", &R::period), required("start_date", &R::start_date), optional("end_date", &R::end_date),
        optional("account_id", &R::account_id), optional("recurring_item_id", &R::recurring_item_id),
        required("is_active", &R::is_active), required("created_at", &R::created_at),
        optional("deleted_at", &R::deleted_at), required("allocation_mode", &R::allocation_mode),
        required("auto_link", &R::auto_link));
};

// The fields of a commitment that the page sets on creation and changes on update.
struct CommitmentFields {
    std::string name;
    std::int64_t category_id;
    std::int64_t amount;
    std::string period;
    std::string start_date;
    std::optional<std::string> end_date;
    std::string allocation_mode;
    bool auto_link;
};

// The terms of a live recurring item that a commitment made from it must repeat.
struct RecurringItemTerms {
    std::string flow_type;
    std::int64_t category_id;
    std::int64_t amount;
    std::optional<std::string> billing_cycle;
};

namespace commitment_repo {

// Every query that reads whole commitments selects these expressions, in the record's field order. A NULL
// auto-link flag reads as false.
inline constexpr std::string_view COMMITMENT_COLUMNS
    = "id, person_id, name, category_id, amount, period, start_date, end_date, account_id, recurring_item_id, "
      "is_active, created_at, deleted_at, allocation_mode, COALESCE(auto_link, 0)";

PeriodicCommitment map_commitment_row(db::Row& row);

// The profile's live, active commitments by name (byte order: upper-case initials first).
[[nodiscard]] Result<std::vector<PeriodicCommitment>> list_active(db::Connection& connection, std::int64_t person_id);
// The profile's live commitments tied to a recurring item, paused ones included, by name.
[[nodiscard]] Result<std::vector<PeriodicCommitment>> list_recurring_linked(
    db::Connection& connection, std::int64_t person_id);
// Any commitment by its id, paused and archived ones included; none when no row has the id.
[[nodiscard]] Result<std::optional<PeriodicCommitment>> get(db::Connection& connection, std::int64_t id);
// The live commitment (paused or not) tied to the recurring item, if any.
[[nodiscard]] Result<std::optional<std::int64_t>> find_by_recurring_item(
    db::Connection& connection, std::int64_t recurring_item_id);

// The live recurring item of the profile with that id, whatever its active flag.
[[nodiscard]] Result<std::optional<RecurringItemTerms>> recurring_item_terms(
    db::Connection& connection, std::int64_t recurring_item_id, std::int64_t person_id);

// Every category of the profile with its flow group, archived ones included: a commitment keeps counting in the
// group of its category after the category is archived.
[[nodiscard]] Result<std::vector<std::pair<std::int64_t, std::string>>> category_groups(
    db::Connection& connection, std::int64_t person_id);

// Inserts the row and answers its id; the table's checks are the last guard of the values.
// A new row starts active, without an account.
[[nodiscard]] Result<std::int64_t> insert(
    db::Connection& connection, std::int64_t person_id, const CommitmentFields& fields);
[[nodiscard]] Result<void> set_recurring_link(
    db::Connection& connection, std::int64_t commitment_id, std::int64_t recurring_item_id);
// Changes a live commitment; answers the number of rows changed (0 for an unknown or archived id).
// The profile, the account and the recurring item stay as they are.
[[nodiscard]] Result<std::int64_t> update(
    db::Connection& connection, std::int64_t id, const CommitmentFields& fields, bool is_active);
// Archives a live commitment now; answers the number of rows changed (0 for an unknown or archived id).
[[nodiscard]] Result<std::int64_t> archive(db::Connection& connection, std::int64_t id);

}
