#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/record.hpp"
#include "db/connection.hpp"
#include "repositories/commitment_payment_repo.hpp"
#include "repositories/commitment_repo.hpp"
#include "services/argument_records.hpp"
#include "services/commitment_schedule.hpp"

class JsonWriter;

// What the linking rules read of one transaction of the caller's profile: its row, and whether it is split.
struct TransactionFacts : TransactionFactsRow {
    bool is_split;
};

// One month of the delta view: the commitments' monthly shares minus what was really paid towards them, per
// planning group. Positive means less was paid than planned.
struct MonthDelta {
    std::int32_t month;
    std::int64_t income;
    std::int64_t expenses;
    std::int64_t savings;
};

template <> struct record::Description<MonthDelta> {
    using R = MonthDelta;
    static constexpr std::string_view name = "MonthDelta";
    static constexpr auto fields = std::make_tuple(required("month", &R::month), required("income", &R::income),
        required("expenses", &R::expenses), required("savings", &R::savings));
};

// The twelve-month sums of the delta view, slot 0 being January.
struct MonthDeltaSums {
    MonthSums income {};
    MonthSums expenses {};
    MonthSums savings {};
};

// A month in which a commitment plans money in a category that already carries a manual budget above 0.
struct BudgetOverlap {
    std::int32_t year;
    std::int32_t month;
    std::int64_t existing_manual;
    std::int64_t commitment_alloc;
    bool is_locked;
};

template <> struct record::Description<BudgetOverlap> {
    using R = BudgetOverlap;
    static constexpr std::string_view name = "BudgetOverlap";
    static constexpr auto fields = std::make_tuple(required("year", &R::year), required("month", &R::month),
        required("existing_manual", &R::existing_manual), required("commitment_alloc", &R::commitment_alloc),
        required("is_locked", &R::is_locked));
};

struct ConvertedMonth {
    std::int32_t year;
    std::int32_t month;
};

// The commitment a transaction currently pays.
struct LinkedCommitment {
    std::int64_t commitment_id;
    std::string name;
    std::int64_t category_id;
    std::int64_t amount;
    std::string period;
    // Active and not archived.
    bool is_active;
    bool auto_link;
};

template <> struct record::Description<LinkedCommitment> {
    using R = LinkedCommitment;
    static constexpr std::string_view name = "LinkedCommitment";
    static constexpr auto fields = std::make_tuple(required("commitment_id", &R::commitment_id),
        required("name", &R::name), required("category_id", &R::category_id), required("amount", &R::amount),
        required("period", &R::period), required("is_active", &R::is_active), required("auto_link", &R::auto_link));
};

// A commitment a transaction could pay.
struct CommitmentOption {
    std::int64_t commitment_id;
    std::string name;
    std::int64_t category_id;
    std::int64_t amount;
    std::string period;
    std::string start_date;
    std::optional<std::string> end_date;
    bool in_period;
    bool suggested;
    // The commitment names an account and it is not the transaction's.
    bool account_mismatch;
};

template <> struct record::Description<CommitmentOption> {
    using R = CommitmentOption;
    static constexpr std::string_view name = "CommitmentOption";
    static constexpr auto fields = std::make_tuple(required("commitment_id", &R::commitment_id),
        required("name", &R::name), required("category_id", &R::category_id), required("amount", &R::amount),
        required("period", &R::period), required("start_date", &R::start_date), optional("end_date", &R::end_date),
        required("in_period", &R::in_period), required("suggested", &R::suggested),
        required("account_mismatch", &R::account_mismatch));
};

// The commitment section of a transaction's detail panel.
struct TransactionCommitmentState {
    std::optional<LinkedCommitment> current;
    // Best first; empty when the transaction cannot be linked at all.
    std::vector<CommitmentOption> options;
    // "split_parent" or "refund" when the transaction cannot be linked.
    std::optional<std::string> blocked_reason;
};

template <> struct record::Description<TransactionCommitmentState> {
    using R = TransactionCommitmentState;
    static constexpr std::string_view name = "TransactionCommitmentState";
    static constexpr auto fields = std::make_tuple(optional("current", &R::current), required("options", &R::options),
        optional("blocked_reason", &R::blocked_reason));
};

// Suggested ones first, then in-period ones, then by name in byte order; meant for a stable sort.
bool compare_commitment_options(const CommitmentOption& a, const CommitmentOption& b);

// The rules of periodic commitments: their own rows, their payment links and ignore list, the views the planner
// computes from them and the conversion of their allocations into budgets. Every write runs in one database
// transaction with its audit row; the caller, which holds the connection's lock, tells the page afterwards.
namespace commitment_service {

// The checks of a commitment's entry that need no data, the first failing one answering: name, amount, period,
// allocation mode, start date (at least 10 bytes, not parsed) and end date (not before the start, byte-wise).
[[nodiscard]] Result<void> validate_input(const CommitmentEntry& entry);
// New payment links go only to an active commitment that is not archived.
[[nodiscard]] Result<void> ensure_accepts_links(bool is_active, const std::optional<std::string>& deleted_at);

// Creates a commitment of the profile, optionally tied to one of its live outflow recurring items, whose
// category, amount and billing cycle it must repeat. The entry must have passed validate_input.
[[nodiscard]] Result<PeriodicCommitment> create_commitment(db::Connection& connection, NewCommitment commitment);
// The write of create_commitment once its checks have passed, in its own transaction.
[[nodiscard]] Result<PeriodicCommitment> create_commitment_unchecked(
    db::Connection& connection, NewCommitment commitment);
// Changes a live commitment as the change holds it (see `CommitmentChange`); one tied to a recurring item keeps its
// category, amount and period. The entry must have passed validate_input.
[[nodiscard]] Result<PeriodicCommitment> update_commitment(db::Connection& connection, CommitmentChange change);
// The write of update_commitment once its checks have passed, in its own transaction.
[[nodiscard]] Result<PeriodicCommitment> update_commitment_unchecked(
    db::Connection& connection, CommitmentChange change);
// Archives a live commitment. Its payment links and ignore rows stay; its recurring item is free again.
[[nodiscard]] Result<void> delete_commitment(db::Connection& connection, std::int64_t id);

// The profile's live, active commitments as the planner allocates them in the year, each by its own mode.
[[nodiscard]] Result<std::vector<CommitmentAllocation>> allocations(
    db::Connection& connection, std::int64_t person_id, std::int32_t year);
// The reserve of each of the profile's live, active commitments as of today, in name order.
[[nodiscard]] Result<std::vector<CommitmentReserve>> reserves(db::Connection& connection, std::int64_t person_id);
// Monthly shares minus actual payments per month, in the planning group of each commitment's category
// (inflow, outflow, savings_transfer); commitments of other groups or unknown categories are left out.
[[nodiscard]] Result<MonthDeltaSums> month_delta_sums(
    db::Connection& connection, std::int64_t person_id, std::int32_t year);

// The transaction's row for the caller's profile: missing is NotFound, another profile's a Validation error.
[[nodiscard]] Result<TransactionFacts> transaction_facts(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id);

[[nodiscard]] Result<std::vector<PaymentCandidate>> payment_candidates(
    db::Connection& connection, std::int64_t person_id, std::int64_t commitment_id);
// Replaces every payment link of the commitment by the given transactions and puts the ignored ones on its
// ignore list. All checks run before the write, so a refusal leaves everything as it was.
[[nodiscard]] Result<void> set_payments(db::Connection& connection, std::int64_t person_id, std::int64_t commitment_id,
    const std::vector<std::int64_t>& transaction_ids, const std::vector<std::int64_t>& ignore_transaction_ids);
// Moves one transaction to a commitment, guarded by the link the screen saw; answers whether the link changed.
[[nodiscard]] Result<bool> link_transaction(db::Connection& connection, std::int64_t person_id,
    std::int64_t transaction_id, std::int64_t new_commitment_id,
    std::optional<std::int64_t> expected_current_commitment_id);
// The write of link_transaction once the transaction and the commitment are checked, in its own transaction.
[[nodiscard]] Result<bool> link_transaction_unchecked(db::Connection& connection, std::int64_t person_id,
    std::int64_t transaction_id, std::int64_t new_commitment_id,
    std::optional<std::int64_t> expected_current_commitment_id);
// Removes one transaction's link, guarded by the link the screen saw, optionally remembering it as ignored.
[[nodiscard]] Result<void> unlink_transaction(db::Connection& connection, std::int64_t person_id,
    std::int64_t transaction_id, std::int64_t expected_commitment_id, bool ignore);

// The option a commitment gives a transaction, or none when its category differs or the transaction's date lies
// outside 60 days before its start to 60 days after its end (or today).
std::optional<CommitmentOption> build_commitment_option(const PeriodicCommitment& commitment, std::string_view date,
    std::int64_t amount, std::int64_t account_id, std::int64_t category_id, std::string_view today);
[[nodiscard]] Result<TransactionCommitmentState> transaction_commitment_state(
    db::Connection& connection, std::int64_t person_id, std::int64_t transaction_id);

// The months of the year in which the commitment plans money and its category has a manual budget above 0.
[[nodiscard]] Result<std::vector<BudgetOverlap>> check_overlaps(
    db::Connection& connection, std::int64_t person_id, std::int64_t commitment_id, std::int32_t year);
// Lowers the category's manual budget by the allocation (not below 0) in every month marked "convert" that is
// not locked, in one transaction; answers the converted months in the order of the actions.
[[nodiscard]] Result<std::vector<ConvertedMonth>> apply_conversion(db::Connection& connection, std::int64_t person_id,
    std::int64_t category_id, const std::vector<ConversionAction>& conversions);

}
