/*
 * Declares the commitment commands and the argument records of commitment requests. Each record is
 * paired with a description that maps its members to the JSON keys the page sends, and the command
 * receives the filled struct by value. Commands that can change data also take the AppHandle for
 * their events; the month deltas take only the database. fill_month_deltas sits in a nested
 * namespace as the helper that turns three sets of monthly sums into rows.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/arguments.hpp"
#include "commands/records.hpp"
#include "db/db_state.hpp"
#include "services/commitment_service.hpp"

namespace commands {

struct PersonCommitmentArgs {
    std::int64_t person_id;
    std::int64_t commitment_id;
};

// Both lists are required keys, so a request with nothing to ignore sends an empty list rather
// than leaving the key out.
struct CommitmentPaymentsArgs {
    std::int64_t person_id;
    std::int64_t commitment_id;
    std::vector<std::int64_t> transaction_ids;
    std::vector<std::int64_t> ignore_transaction_ids;
};

// Names the new commitment and the one the caller last saw on the transaction. The new id is not
// optional, so this record cannot ask for a link to be removed; CommitmentUnlinkArgs exists beside
// it for that.
struct CommitmentLinkArgs {
    std::int64_t person_id;
    std::int64_t transaction_id;
    std::int64_t new_commitment_id;
    // Empty when the caller expects the transaction to have no commitment yet.
    std::optional<std::int64_t> expected_current_commitment_id;
};

// Here the expected commitment is a plain id, unlike in CommitmentLinkArgs, because there must be
// a link before it can be undone.
struct CommitmentUnlinkArgs {
    std::int64_t person_id;
    std::int64_t transaction_id;
    std::int64_t expected_commitment_id;
    bool ignore;
};

struct CommitmentOverlapArgs {
    std::int64_t person_id;
    std::int64_t commitment_id;
    std::int32_t year;
};

// One person and one category apply to the whole list of conversions, and the command sends one
// budgets:updated event for each month the service reports as converted.
struct CommitmentConversionArgs {
    std::int64_t person_id;
    std::int64_t category_id;
    std::vector<ConversionAction> conversions;
};

// The input is validated before the database is locked; commitments:changed follows only on
// success.
[[nodiscard]] Result<PeriodicCommitment> create_commitment(DbState& db, AppHandle& app, NewCommitment args);
[[nodiscard]] Result<PeriodicCommitment> update_commitment(DbState& db, AppHandle& app, CommitmentChange change);

// Always twelve months, January first.
[[nodiscard]] Result<std::vector<MonthDelta>> commitment_month_deltas(DbState& db, PersonYearArgs args);

// Succeeds without an event when the link already was as asked, so a caller cannot tell from the
// answer whether anything changed.
[[nodiscard]] Result<void> link_transaction_commitment(DbState& db, AppHandle& app, CommitmentLinkArgs link);

[[nodiscard]] Result<void> apply_commitment_conversion(
    DbState& db, AppHandle& app, CommitmentConversionArgs conversion);

namespace commitments {

// Appends one MonthDelta per month of the range, taking slot month − 1 of each of the three sums.
void fill_month_deltas(const MonthSums& income, const MonthSums& expenses, const MonthSums& savings,
    std::int32_t first_month, std::int32_t last_month, std::vector<MonthDelta>& deltas);

}

}

template <> struct record::Description<commands::PersonCommitmentArgs> {
    using R = commands::PersonCommitmentArgs;
    static constexpr std::string_view name = "PersonCommitmentArgs";
    static constexpr auto fields
        = std::make_tuple(required("personId", &R::person_id), required("commitmentId", &R::commitment_id));
};

template <> struct record::Description<commands::CommitmentPaymentsArgs> {
    using R = commands::CommitmentPaymentsArgs;
    static constexpr std::string_view name = "CommitmentPaymentsArgs";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id),
        required("commitmentId", &R::commitment_id), required("transactionIds", &R::transaction_ids),
        required("ignoreTransactionIds", &R::ignore_transaction_ids));
};

template <> struct record::Description<commands::CommitmentLinkArgs> {
    using R = commands::CommitmentLinkArgs;
    static constexpr std::string_view name = "CommitmentLinkArgs";
    // Only the expected commitment may be left out of the request; the other three keys must be
    // there.
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id),
        required("transactionId", &R::transaction_id), required("newCommitmentId", &R::new_commitment_id),
        optional("expectedCurrentCommitmentId", &R::expected_current_commitment_id));
};

template <> struct record::Description<commands::CommitmentUnlinkArgs> {
    using R = commands::CommitmentUnlinkArgs;
    static constexpr std::string_view name = "CommitmentUnlinkArgs";
    static constexpr auto fields
        = std::make_tuple(required("personId", &R::person_id), required("transactionId", &R::transaction_id),
            required("expectedCommitmentId", &R::expected_commitment_id), required("ignore", &R::ignore));
};

template <> struct record::Description<commands::CommitmentOverlapArgs> {
    using R = commands::CommitmentOverlapArgs;
    static constexpr std::string_view name = "CommitmentOverlapArgs";
    static constexpr auto fields = std::make_tuple(
        required("personId", &R::person_id), required("commitmentId", &R::commitment_id), required("year", &R::year));
};

template <> struct record::Description<commands::CommitmentConversionArgs> {
    using R = commands::CommitmentConversionArgs;
    static constexpr std::string_view name = "CommitmentConversionArgs";
    static constexpr auto fields = std::make_tuple(required("personId", &R::person_id),
        required("categoryId", &R::category_id), required("conversions", &R::conversions));
};
