/*
 * Runs the commitment commands: each takes the database lock, lets commitment_service do the work
 * and tells the page what to reload. Creating and updating use change_and_tell; linking and
 * converting lock for themselves, since their events depend on what the service answers. The month
 * deltas are a plain read and send nothing.
 */
#include "commands/commitments.hpp"

#include <nlohmann/json.hpp>

#include "commands/change.hpp"

namespace commands {

namespace commitments {

void fill_month_deltas(const MonthSums& income, const MonthSums& expenses, const MonthSums& savings,
    std::int32_t first_month, std::int32_t last_month, std::vector<MonthDelta>& deltas)
{
    for (std::int32_t month = first_month; month <= last_month; ++month) {
        // Months count from 1 and slots from 0, so January (1) reads slot 0 and December (12) slot
        // 11. A first month below 1 would wrap to a huge index.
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
    // Checked before the lock is taken, so bad input is refused without waiting for the database,
    // and before args is moved from.
    TRY(commitment_service::validate_input(args));
    return change_and_tell(db, app, "commitments:changed",
        [&](db::Connection& connection) { return commitment_service::create_commitment(connection, std::move(args)); });
}

Result<PeriodicCommitment> update_commitment(DbState& db, AppHandle& app, CommitmentChange change)
{
    TRY(commitment_service::validate_input(change));
    return change_and_tell(db, app, "commitments:changed", [&](db::Connection& connection) {
        return commitment_service::update_commitment(connection, std::move(change));
    });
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

Result<void> link_transaction_commitment(DbState& db, AppHandle& app, CommitmentLinkArgs link)
{
    auto lock = TRY(db.lock());
    // The commitment the caller believes is linked now goes along with the new one, for the
    // service to compare.
    bool changed = TRY(commitment_service::link_transaction(lock.connection(), link.person_id, link.transaction_id,
        link.new_commitment_id, link.expected_current_commitment_id));
    // A link that stays as it was changes nothing, so the page has nothing to reload.
    if (changed)
        app.emit("commitments:changed", nlohmann::json(nullptr));
    return {};
}

Result<void> apply_commitment_conversion(DbState& db, AppHandle& app, CommitmentConversionArgs conversion)
{
    auto lock = TRY(db.lock());
    auto converted = TRY(commitment_service::apply_conversion(
        lock.connection(), conversion.person_id, conversion.category_id, conversion.conversions));
    // One event per converted month, the same shape as after setting a budget, so the page reloads each month.
    for (const auto& month : converted) {
        // The payload's keys are snake_case, unlike the camelCase keys of the arguments. Three
        // converted months send three events, an empty answer none, and commitments:changed is not
        // sent here.
        app.emit("budgets:updated",
            nlohmann::json { { "month", month.month }, { "person_id", conversion.person_id }, { "year", month.year } });
    }
    return {};
}

}
