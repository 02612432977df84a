/*
 * Plans, locks and copies a profile's monthly budgets. A write comes as two overloads: the one
 * taking a connection runs whatever checks apply, opens a transaction and calls the one taking a
 * WriteScope, which writes through budget_repo and then adds the audit row on the same connection.
 * The write bodies do not repeat those checks, so code that calls one directly has to run them
 * first. The month's lock is the exception: setting and copying look at it inside the transaction,
 * just before they write. The preview only counts rows and opens no transaction.
 */
#include "services/budget_service.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "core/format.hpp"
#include "core/json_writer.hpp"
#include "core/money.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"
#include "services/category_service.hpp"

namespace budget_service {

namespace {

bool is_valid_month(std::int32_t month)
{
    return month >= 1 && month <= 12;
}

// A conflict rather than a validation error, because the input itself is well formed and the same
// call can succeed once the month is unlocked. Year 2024 and month 3 give "Budget for 2024-03 is
// locked".
AppError month_locked_error(std::int32_t year, std::int32_t month)
{
    return AppError::conflict(text::format("Budget for {} is locked", period_text(year, month)));
}

// Turns the lock flag into an error, so that a write body can leave through TRY before it changes
// anything. A failed read of the flag is returned as its own error and is not taken for an
// unlocked month.
[[nodiscard]] Result<void> refuse_locked_month(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month)
{
    if (TRY(budget_repo::is_month_locked(connection, person_id, year, month)))
        return std::unexpected(month_locked_error(year, month));
    return {};
}

// A budget may be planned for any live category of the profile, whatever its flow group; an archived category or
// another profile's is refused with the planner's own message. Database failures pass through unchanged.
[[nodiscard]] Result<void> check_budget_category(
    db::Connection& connection, std::int64_t person_id, std::int64_t category_id)
{
    // Without a flow type the call only asks whether the category is live in this profile, so
    // rewording its validation error below hides no flow mismatch.
    auto checked = category_service::validate_category_for_flow(connection, person_id, category_id, std::nullopt);
    if (!checked && checked.error().is_validation())
        return std::unexpected(AppError::validation("Category does not belong to this profile or has been deleted"));
    return checked;
}

}

std::string period_text(std::int32_t year, std::int32_t month)
{
    char text[32];
    // Two 32-bit numbers take at most 11 characters each, so with the dash and the terminator 24
    // of the 32 bytes are enough. The year is not padded: 2024 and 3 give "2024-03", 987 and 3
    // give "987-03".
    std::snprintf(text, sizeof text, "%d-%02d", static_cast<int>(year), static_cast<int>(month));
    return text;
}

Result<void> check_budget_input(std::int32_t month, std::int64_t planned_amount)
{
    if (planned_amount < 0)
        return std::unexpected(AppError::validation("Planned amount cannot be negative"));
    // Comes after the sign test, so that a negative amount gets the message above whatever this
    // check would say about it.
    TRY(money::check_amount(planned_amount, "Planned amount"));
    if (!is_valid_month(month))
        return std::unexpected(AppError::validation(text::format("Invalid month: {}", month)));
    return {};
}

Result<void> check_copy_months(std::int32_t src_month, std::int32_t dst_month)
{
    // The months are not compared with each other, so copying from December (12) to January (1)
    // passes. Both share one message, which does not tell which of them was out of range.
    if (!is_valid_month(src_month) || !is_valid_month(dst_month))
        return std::unexpected(AppError::validation("Invalid month"));
    return {};
}

Result<void> set_budget(db::Connection& connection, std::int64_t person_id, std::int64_t category_id, std::int32_t year,
    std::int32_t month, std::int64_t planned_amount)
{
    // Needs no database, so it goes before the category lookup; input that either check refuses
    // opens no transaction.
    TRY(check_budget_input(month, planned_amount));
    TRY(check_budget_category(connection, person_id, category_id));
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        // The argument is a WriteScope, which selects the write body below and not this function
        // again.
        return set_budget(scope, person_id, category_id, year, month, planned_amount);
    });
}

Result<void> set_budget(db::WriteScope& scope, std::int64_t person_id, std::int64_t category_id, std::int32_t year,
    std::int32_t month, std::int64_t planned_amount)
{
    auto& connection = scope.connection();
    // Has to come before the upsert, which is not asked to look at the lock itself.
    TRY(refuse_locked_month(connection, person_id, year, month));
    TRY(budget_repo::upsert_planned_amount(connection,
        NewBudget { .person_id = person_id,
            .category_id = category_id,
            .year = year,
            .month = month,
            .planned_amount = planned_amount }));
    // Each inner pair starts with a string, which is what makes nlohmann build an object here and
    // not an array of arrays.
    nlohmann::json change = { { "category_id", category_id }, { "month", month }, { "person_id", person_id },
        { "planned_amount", planned_amount }, { "year", year } };
    // The audit result is the result of the whole call: if the row cannot be written, the
    // transaction fails and the new amount goes with it.
    return audit_repo::log(connection,
        AuditEntry { .table = "budgets",
            .record_id = 0,
            .action = AuditAction::Update,
            .new_values = json_value_to_string(change),
            .person_id = person_id });
}

Result<void> lock_month(
    db::Connection& connection, std::int64_t person_id, std::int32_t year, std::int32_t month, bool locked)
{
    return db::with_transaction(connection,
        [&](db::WriteScope& scope) -> Result<void> { return lock_month(scope, person_id, year, month, locked); });
}

// The current lock is not consulted, since unlocking has to work on a locked month. Each
// successful call leaves an audit row, even when the flag already had the requested value.
Result<void> lock_month(
    db::WriteScope& scope, std::int64_t person_id, std::int32_t year, std::int32_t month, bool locked)
{
    auto& connection = scope.connection();
    // How many rows the flag reached does not matter: a month without rows simply stays unlocked.
    TRY(budget_repo::set_month_locked(connection, person_id, year, month, locked));
    nlohmann::json change = { { "locked", locked }, { "month", month }, { "person_id", person_id }, { "year", year } };
    return audit_repo::log(connection,
        AuditEntry { .table = "budgets",
            .record_id = 0,
            .action = locked ? AuditAction::Lock : AuditAction::Unlock,
            .new_values = json_value_to_string(change),
            .person_id = person_id });
}

Result<std::int64_t> copy_budgets_forward(db::Connection& connection, std::int64_t person_id, std::int32_t src_year,
    std::int32_t src_month, std::int32_t dst_year, std::int32_t dst_month, CopyMode mode)
{
    TRY(check_copy_months(src_month, dst_month));
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<std::int64_t> {
        return copy_budgets_forward(scope, person_id, src_year, src_month, dst_year, dst_month, mode);
    });
}

Result<std::int64_t> copy_budgets_forward(db::WriteScope& scope, std::int64_t person_id, std::int32_t src_year,
    std::int32_t src_month, std::int32_t dst_year, std::int32_t dst_month, CopyMode mode)
{
    auto& connection = scope.connection();
    // Only the destination's lock matters: copying reads the source month without changing it.
    TRY(refuse_locked_month(connection, person_id, dst_year, dst_month));
    // The mode is handed on to the repository, and the count it answers serves both the audit row
    // and the caller.
    auto rows_copied
        = TRY(budget_repo::copy_month(connection, person_id, src_year, src_month, dst_year, dst_month, mode));
    nlohmann::json change = { { "dst", period_text(dst_year, dst_month) }, { "overwrite", mode == CopyMode::Overwrite },
        { "person_id", person_id }, { "rows_copied", rows_copied }, { "src", period_text(src_year, src_month) } };
    // Unlike in the other write bodies the audit result is not returned directly, because success
    // has to answer the row count; a failure still ends the call here.
    TRY(audit_repo::log(connection,
        AuditEntry { .table = "budgets",
            .record_id = 0,
            .action = AuditAction::CopyForward,
            .new_values = json_value_to_string(change),
            .person_id = person_id }));
    return rows_copied;
}

Result<std::pair<std::int64_t, std::int64_t>> preview_budgets_forward(db::Connection& connection,
    std::int64_t person_id, std::int32_t src_year, std::int32_t src_month, std::int32_t dst_year,
    std::int32_t dst_month)
{
    TRY(check_copy_months(src_month, dst_month));
    auto source_rows = TRY(budget_repo::count_for_month(connection, person_id, src_year, src_month));
    auto overlapping
        = TRY(budget_repo::count_shared_categories(connection, person_id, src_year, src_month, dst_year, dst_month));
    // The two numbers add up to the source rows: with 8 source rows, 3 of them in categories that
    // the destination already plans, the answer is (5, 3).
    return std::pair { source_rows - overlapping, overlapping };
}

}
