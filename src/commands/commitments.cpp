#include "commands/commitments.hpp"

#include <nlohmann/json.hpp>

namespace commands {

namespace {

// The page reloads its commitments on this event and reads no payload.
void emit_commitments_changed(AppHandle& app)
{
    app.emit("commitments:changed", nlohmann::json(nullptr));
}

}

namespace commitments {

void fill_month_deltas(const MonthSums& income, const MonthSums& expenses, const MonthSums& savings,
    std::int32_t first_month, std::int32_t last_month, std::vector<MonthDelta>& deltas)
{
    for (std::int32_t month = first_month; month <= last_month; ++month) {
        auto slot = static_cast<std::size_t>(month - 1);
        deltas.push_back(MonthDelta {
            .month = month,
            .income = income[slot],
            .expenses = expenses[slot],
            .savings = savings[slot],
        });
    }
}

}

Result<std::vector<PeriodicCommitment>> list_commitments(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return commitment_repo::list_active(lock.connection(), person_id);
}

Result<std::vector<PeriodicCommitment>> list_recurring_linked_commitments(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return commitment_repo::list_recurring_linked(lock.connection(), person_id);
}

Result<PeriodicCommitment> create_commitment(DbState& db, AppHandle& app, std::int64_t person_id, std::string name,
    std::int64_t category_id, std::int64_t amount, std::string period, std::string start_date,
    std::optional<std::string> end_date, std::string allocation_mode, bool auto_link,
    std::optional<std::int64_t> recurring_item_id)
{
    TRY(commitment_service::validate_input(name, amount, period, start_date, end_date, allocation_mode));
    auto lock = TRY(db.lock());
    auto created = TRY(commitment_service::create_commitment(lock.connection(), person_id,
        CommitmentFields {
            .name = std::move(name),
            .category_id = category_id,
            .amount = amount,
            .period = std::move(period),
            .start_date = std::move(start_date),
            .end_date = std::move(end_date),
            .allocation_mode = std::move(allocation_mode),
            .auto_link = auto_link,
        },
        recurring_item_id));
    emit_commitments_changed(app);
    return created;
}

Result<PeriodicCommitment> update_commitment(DbState& db, AppHandle& app, std::int64_t id, std::string name,
    std::int64_t category_id, std::int64_t amount, std::string period, std::string start_date,
    std::optional<std::string> end_date, bool is_active, std::string allocation_mode, bool auto_link)
{
    TRY(commitment_service::validate_input(name, amount, period, start_date, end_date, allocation_mode));
    auto lock = TRY(db.lock());
    auto updated = TRY(commitment_service::update_commitment(lock.connection(), id,
        CommitmentFields {
            .name = std::move(name),
            .category_id = category_id,
            .amount = amount,
            .period = std::move(period),
            .start_date = std::move(start_date),
            .end_date = std::move(end_date),
            .allocation_mode = std::move(allocation_mode),
            .auto_link = auto_link,
        },
        is_active));
    emit_commitments_changed(app);
    return updated;
}

Result<void> delete_commitment(DbState& db, AppHandle& app, std::int64_t id)
{
    auto lock = TRY(db.lock());
    TRY(commitment_service::delete_tx(lock.connection(), id));
    emit_commitments_changed(app);
    return {};
}

Result<std::vector<CommitmentReserve>> commitment_reserves(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return commitment_service::reserves(lock.connection(), person_id);
}

Result<std::vector<CommitmentAllocation>> commitment_allocations(DbState& db, std::int64_t person_id, std::int32_t year)
{
    auto lock = TRY(db.lock());
    return commitment_service::allocations(lock.connection(), person_id, year);
}

Result<std::vector<MonthDelta>> commitment_month_deltas(DbState& db, std::int64_t person_id, std::int32_t year)
{
    auto lock = TRY(db.lock());
    auto sums = TRY(commitment_service::month_delta_sums(lock.connection(), person_id, year));
    std::vector<MonthDelta> deltas;
    deltas.reserve(12);
    commitments::fill_month_deltas(sums.income, sums.expenses, sums.savings, 1, 12, deltas);
    return deltas;
}

Result<std::vector<PaymentCandidate>> commitment_payment_candidates(
    DbState& db, std::int64_t person_id, std::int64_t commitment_id)
{
    auto lock = TRY(db.lock());
    return commitment_service::payment_candidates(lock.connection(), person_id, commitment_id);
}

Result<void> set_commitment_payments(DbState& db, AppHandle& app, std::int64_t person_id, std::int64_t commitment_id,
    std::vector<std::int64_t> transaction_ids, std::vector<std::int64_t> ignore_transaction_ids)
{
    auto lock = TRY(db.lock());
    TRY(commitment_service::set_payments(
        lock.connection(), person_id, commitment_id, transaction_ids, ignore_transaction_ids));
    emit_commitments_changed(app);
    return {};
}

Result<TransactionCommitmentState> transaction_commitment_state(
    DbState& db, std::int64_t person_id, std::int64_t transaction_id)
{
    auto lock = TRY(db.lock());
    return commitment_service::transaction_commitment_state(lock.connection(), person_id, transaction_id);
}

Result<void> link_transaction_commitment(DbState& db, AppHandle& app, std::int64_t person_id,
    std::int64_t transaction_id, std::int64_t new_commitment_id,
    std::optional<std::int64_t> expected_current_commitment_id)
{
    auto lock = TRY(db.lock());
    bool changed = TRY(commitment_service::link_transaction(
        lock.connection(), person_id, transaction_id, new_commitment_id, expected_current_commitment_id));
    if (changed)
        emit_commitments_changed(app);
    return {};
}

Result<void> unlink_transaction_commitment(DbState& db, AppHandle& app, std::int64_t person_id,
    std::int64_t transaction_id, std::int64_t expected_commitment_id, bool ignore)
{
    auto lock = TRY(db.lock());
    TRY(commitment_service::unlink_transaction(
        lock.connection(), person_id, transaction_id, expected_commitment_id, ignore));
    emit_commitments_changed(app);
    return {};
}

Result<std::vector<BudgetOverlap>> check_commitment_overlaps(
    DbState& db, std::int64_t person_id, std::int64_t commitment_id, std::int32_t year)
{
    auto lock = TRY(db.lock());
    return commitment_service::check_overlaps(lock.connection(), person_id, commitment_id, year);
}

Result<void> apply_commitment_conversion(DbState& db, AppHandle& app, std::int64_t person_id, std::int64_t category_id,
    std::vector<ConversionAction> conversions)
{
    std::vector<MonthConversion> steps;
    steps.reserve(conversions.size());
    for (auto& conversion : conversions) {
        steps.push_back(MonthConversion {
            .year = conversion.year,
            .month = conversion.month,
            .action = std::move(conversion.action),
            .commitment_alloc = conversion.commitment_alloc,
        });
    }
    auto lock = TRY(db.lock());
    auto converted = TRY(commitment_service::apply_conversion_tx(lock.connection(), person_id, category_id, steps));
    // One event per converted month, the same shape as after setting a budget, so the page reloads each month.
    for (const auto& month : converted) {
        app.emit("budgets:updated",
            nlohmann::json { { "month", month.month }, { "person_id", person_id }, { "year", month.year } });
    }
    return {};
}

}
