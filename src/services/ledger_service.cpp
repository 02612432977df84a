#include "services/ledger_service.hpp"

#include <nlohmann/json.hpp>

#include "db/json_writer.hpp"
#include "db/text_helpers.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"

namespace ledger_service {

MonthWindow typical_monthly_window(std::chrono::year_month_day today)
{
    std::chrono::year_month_day end { today.year(), today.month(), std::chrono::day(1) };
    std::chrono::year_month_day start { today.year() - std::chrono::years(1), today.month(), std::chrono::day(1) };
    return MonthWindow {
        .period_start = db::naive_date_to_string(start), .period_end = db::naive_date_to_string(end), .months = 12
    };
}

Result<std::vector<CategoryTypicalMonthly>> category_typical_monthly(
    db::Connection& connection, std::int64_t person_id, std::chrono::year_month_day today)
{
    auto window = typical_monthly_window(today);
    return ledger_totals_repo::category_typical_monthly(
        connection, person_id, window.period_start, window.period_end, window.months);
}

Result<std::int64_t> bulk_recategorize_by_counterparty(db::Connection& connection, std::int64_t person_id,
    std::string_view counterparty, std::int64_t new_category_id, bool count_only)
{
    auto key = db::normalize_match_key(counterparty);
    if (key.empty())
        return std::unexpected(AppError::validation("Counterparty cannot be empty"));

    // Only a missing category is the user's mistake; a failed read is a database failure and is reported as
    // one, rather than as a category the user would look for in vain.
    auto group = TRY(ledger_totals_repo::query_target_category_group(connection, new_category_id, person_id));
    if (!group)
        return std::unexpected(
            AppError::validation("Target category does not belong to this profile or has been deleted"));

    auto ids = TRY(ledger_totals_repo::find_counterparty_matches(connection, person_id, *group, new_category_id, key));
    if (count_only)
        return static_cast<std::int64_t>(ids.size());

    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<std::int64_t> {
        return bulk_recategorize(scope, person_id, counterparty, new_category_id, ids);
    });
}

Result<std::int64_t> bulk_recategorize(db::WriteScope& scope, std::int64_t person_id, std::string_view counterparty,
    std::int64_t new_category_id, const std::vector<std::int64_t>& ids)
{
    auto& connection = scope.connection();
    std::int64_t changed = 0;
    for (std::int64_t id : ids)
        changed += TRY(ledger_totals_repo::set_transaction_category(connection, id, new_category_id));
    if (changed == 0)
        return changed;

    nlohmann::json change = {
        { "counterparty", counterparty },
        { "new_category_id", new_category_id },
        { "op", "bulk_recategorize" },
        { "person_id", person_id },
        { "rows_changed", changed },
    };
    TRY(audit_repo::log(connection,
        AuditEntry { .table = "transactions",
            .record_id = 0,
            .action = AuditAction::Update,
            .new_values = json_value_to_string(change),
            .person_id = person_id }));
    return changed;
}

}
