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

// What a person enters for a commitment: the values of its form, which the create and update commands carry and
// every stored commitment holds.
struct CommitmentEntry {
    std::string name;
    std::int64_t category_id;
    // The real bill per period, in cents.
    std::int64_t amount;
    std::string period;
    std::string start_date;
    std::optional<std::string> end_date;
    // Only how the planner shows the bill: "cadence", the whole bill in its billing months, or "spread", an even
    // monthly share.
    std::string allocation_mode;
    bool auto_link;
};

// The entry is described in the pieces the records that carry it place: the stored commitment puts its account,
// recurring item and state between the bill and `details`. Each field is under the name it is stored and written
// as, with the key the page sends it under. A field added to the entry is one line at the end of `details`, and one
// in the repository's column table.
template <> struct record::Description<CommitmentEntry> {
    using R = CommitmentEntry;
    static constexpr std::string_view name = "CommitmentEntry";
    // The bill and its term: what every audit row of a write records of the entry.
    static constexpr auto bill = std::make_tuple(required("name", &R::name),
        required("category_id", &R::category_id).sent_as("categoryId"), required("amount", &R::amount),
        required("period", &R::period), required("start_date", &R::start_date).sent_as("startDate"),
        optional("end_date", &R::end_date).sent_as("endDate"));
    static constexpr auto details
        = std::make_tuple(required("allocation_mode", &R::allocation_mode).sent_as("allocationMode"),
            required("auto_link", &R::auto_link).sent_as("autoLink"));
    static constexpr auto fields = std::tuple_cat(bill, details);
};

// A new commitment: its profile, what was entered, and the recurring item it may be made from.
struct NewCommitment : CommitmentEntry {
    std::int64_t person_id;
    std::optional<std::int64_t> recurring_item_id;
};

template <> struct record::Description<NewCommitment> {
    using R = NewCommitment;
    using Entry = Description<CommitmentEntry>;
    static constexpr std::string_view name = "NewCommitment";
    static constexpr auto owner = std::make_tuple(required("person_id", &R::person_id).sent_as("personId"));
    static constexpr auto link
        = std::make_tuple(optional("recurring_item_id", &R::recurring_item_id).sent_as("recurringItemId"));
    static constexpr auto fields = std::tuple_cat(owner, Entry::fields, link);
};

// A change of a commitment, found by its id: the entry as sent, and whether the commitment is active. Every field
// of the entry is written as sent, a missing end date clearing the stored one, as the page has always sent all of
// them; a field the page may leave out is kept-if-absent (`record::kept_if_absent`), so that a caller that does not
// send it keeps it.
struct CommitmentChange : CommitmentEntry {
    std::int64_t id;
    bool is_active;
    record::Unsent unsent;
};

template <> struct record::Description<CommitmentChange> {
    using R = CommitmentChange;
    using Entry = Description<CommitmentEntry>;
    static constexpr std::string_view name = "CommitmentChange";
    static constexpr auto state = std::make_tuple(required("is_active", &R::is_active).sent_as("isActive"));
    static constexpr auto fields
        = std::tuple_cat(std::make_tuple(required("id", &R::id)), Entry::bill, state, Entry::details);
    static constexpr auto unsent = &R::unsent;
};

// A planned, lumpy obligation of one profile: a bill of `amount` cents that falls due monthly, quarterly or yearly.
// Commitments never create or change transactions; their payments are found among the profile's transactions.
struct PeriodicCommitment : NewCommitment {
    std::int64_t id;
    std::optional<std::int64_t> account_id;
    bool is_active;
    std::string created_at;
    std::optional<std::string> deleted_at;
};

template <> struct record::Description<PeriodicCommitment> {
    using R = PeriodicCommitment;
    using New = Description<NewCommitment>;
    static constexpr std::string_view name = "PeriodicCommitment";
    static constexpr auto fields = std::tuple_cat(std::make_tuple(required("id", &R::id)), New::owner,
        Description<CommitmentEntry>::bill, std::make_tuple(optional("account_id", &R::account_id)), New::link,
        std::make_tuple(required("is_active", &R::is_active), required("created_at", &R::created_at),
            optional("deleted_at", &R::deleted_at)),
        Description<CommitmentEntry>::details);
};

// The terms of a live recurring item that a commitment made from it must repeat.
struct RecurringItemTerms {
    std::string flow_type;
    std::int64_t category_id;
    std::int64_t amount;
    std::optional<std::string> billing_cycle;
};

namespace commitment_repo {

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

// Inserts the row, with its recurring item when it has one, and answers its id; the table's checks are the last
// guard of the values. A new row starts active, without an account.
[[nodiscard]] Result<std::int64_t> insert(db::Connection& connection, const NewCommitment& commitment);
// Writes the entry and the active flag of a live commitment; answers the number of rows changed (0 for an unknown
// or archived id). The profile, the account and the recurring item stay as they are.
[[nodiscard]] Result<std::int64_t> update(db::Connection& connection, const CommitmentChange& change);
// Archives a live commitment now; answers the number of rows changed (0 for an unknown or archived id).
[[nodiscard]] Result<std::int64_t> archive(db::Connection& connection, std::int64_t id);

}
