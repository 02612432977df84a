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

Result<PeriodicCommitment> create_commitment(DbState& db, AppHandle& app, NewCommitment args)
{
    TRY(commitment_service::validate_input(args));
    auto lock = TRY(db.lock());
    auto created = TRY(commitment_service::create_commitment(lock.connection(), std::move(args)));
    emit_commitments_changed(app);
    return created;
}

Result<PeriodicCommitment> update_commitment(DbState& db, AppHandle& app, CommitmentChange change)
{
    TRY(commitment_service::validate_input(change));
    auto lock = TRY(db.lock());
    auto updated = TRY(commitment_service::update_commitment(lock.connection(), std::move(change)));
    emit_commitments_changed(app);
    return updated;
}

Result<void> delete_commitment(DbState& db, AppHandle& app, IdArgs args)
{
    auto lock = TRY(db.lock());
    TRY(commitment_service::delete_commitment(lock.connection(), args.id));
    emit_commitments_changed(app);
    return {};
}

Result<std::vector<MonthDelta>> commitment_month_deltas(DbState& db, PersonYearArgs args)
{
    auto lock = TRY(db.lock());
    auto sums = TRY(commitment_service::month_delta_sums(lock.connection(), args.person_id, args.year));
    std::vector<MonthDelta> deltas;
    deltas.reserve(12);
    commitments::fill_month_deltas(sums.income, sums.expenses, sums.savings, 1, 12, deltas);
    return deltas;
}

Result<void> set_commitment_payments(DbState& db, AppHandle& app, CommitmentPaymentsArgs args)
{
    auto lock = TRY(db.lock());
    TRY(commitment_service::set_payments(
        lock.connection(), args.person_id, args.commitment_id, args.transaction_ids, args.ignore_transaction_ids));
    emit_commitments_changed(app);
    return {};
}

Result<void> link_transaction_commitment(DbState& db, AppHandle& app, CommitmentLinkArgs link)
{
    auto lock = TRY(db.lock());
    bool changed = TRY(commitment_service::link_transaction(lock.connection(), link.person_id, link.transaction_id,
        link.new_commitment_id, link.expected_current_commitment_id));
    if (changed)
        emit_commitments_changed(app);
    return {};
}

Result<void> unlink_transaction_commitment(DbState& db, AppHandle& app, CommitmentUnlinkArgs unlink)
{
    auto lock = TRY(db.lock());
    TRY(commitment_service::unlink_transaction(
        lock.connection(), unlink.person_id, unlink.transaction_id, unlink.expected_commitment_id, unlink.ignore));
    emit_commitments_changed(app);
    return {};
}

Result<void> apply_commitment_conversion(DbState& db, AppHandle& app, CommitmentConversionArgs conversion)
{
    auto lock = TRY(db.lock());
    auto converted = TRY(commitment_service::apply_conversion(
        lock.connection(), conversion.person_id, conversion.category_id, conversion.conversions));
    // One event per converted month, the same shape as after setting a budget, so the page reloads each month.
    for (const auto& month : converted) {
        app.emit("budgets:updated",
            nlohmann::json { { "month", month.month }, { "person_id", conversion.person_id }, { "year", month.year } });
    }
    return {};
}

}
