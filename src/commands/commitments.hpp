#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "commands/records.hpp"
#include "db/db_state.hpp"
#include "services/commitment_service.hpp"

namespace commands {

// The profile's live, active commitments by name.
[[nodiscard]] Result<std::vector<PeriodicCommitment>> list_commitments(DbState& db, std::int64_t person_id);
// The profile's live commitments tied to a recurring item, paused ones included, by name.
[[nodiscard]] Result<std::vector<PeriodicCommitment>> list_recurring_linked_commitments(
    DbState& db, std::int64_t person_id);
[[nodiscard]] Result<PeriodicCommitment> create_commitment(DbState& db, AppHandle& app, std::int64_t person_id,
    std::string name, std::int64_t category_id, std::int64_t amount, std::string period, std::string start_date,
    std::optional<std::string> end_date, std::string allocation_mode, bool auto_link,
    std::optional<std::int64_t> recurring_item_id);
[[nodiscard]] Result<PeriodicCommitment> update_commitment(DbState& db, AppHandle& app, std::int64_t id,
    std::string name, std::int64_t category_id, std::int64_t amount, std::string period, std::string start_date,
    std::optional<std::string> end_date, bool is_active, std::string allocation_mode, bool auto_link);
// Archives the commitment.
[[nodiscard]] Result<void> delete_commitment(DbState& db, AppHandle& app, std::int64_t id);

[[nodiscard]] Result<std::vector<CommitmentReserve>> commitment_reserves(DbState& db, std::int64_t person_id);
[[nodiscard]] Result<std::vector<CommitmentAllocation>> commitment_allocations(
    DbState& db, std::int64_t person_id, std::int32_t year);
// Always twelve months, January first.
[[nodiscard]] Result<std::vector<MonthDelta>> commitment_month_deltas(
    DbState& db, std::int64_t person_id, std::int32_t year);

[[nodiscard]] Result<std::vector<PaymentCandidate>> commitment_payment_candidates(
    DbState& db, std::int64_t person_id, std::int64_t commitment_id);
[[nodiscard]] Result<void> set_commitment_payments(DbState& db, AppHandle& app, std::int64_t person_id,
    std::int64_t commitment_id, std::vector<std::int64_t> transaction_ids,
    std::vector<std::int64_t> ignore_transaction_ids);
[[nodiscard]] Result<TransactionCommitmentState> transaction_commitment_state(
    DbState& db, std::int64_t person_id, std::int64_t transaction_id);
[[nodiscard]] Result<void> link_transaction_commitment(DbState& db, AppHandle& app, std::int64_t person_id,
    std::int64_t transaction_id, std::int64_t new_commitment_id,
    std::optional<std::int64_t> expected_current_commitment_id);
[[nodiscard]] Result<void> unlink_transaction_commitment(DbState& db, AppHandle& app, std::int64_t person_id,
    std::int64_t transaction_id, std::int64_t expected_commitment_id, bool ignore);

[[nodiscard]] Result<std::vector<BudgetOverlap>> check_commitment_overlaps(
    DbState& db, std::int64_t person_id, std::int64_t commitment_id, std::int32_t year);
[[nodiscard]] Result<void> apply_commitment_conversion(DbState& db, AppHandle& app, std::int64_t person_id,
    std::int64_t category_id, std::vector<ConversionAction> conversions);

namespace commitments {

// Appends one MonthDelta per month of the range, taking slot month − 1 of each of the three sums.
void fill_month_deltas(const MonthSums& income, const MonthSums& expenses, const MonthSums& savings,
    std::int32_t first_month, std::int32_t last_month, std::vector<MonthDelta>& deltas);

}

}
