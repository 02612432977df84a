#include "commands/recurring.hpp"

#include <nlohmann/json.hpp>

#include "db/local_clock.hpp"

namespace commands {

Result<std::vector<RecurringItem>> list_recurring(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return recurring_repo::list_for_person(lock.connection(), person_id);
}

Result<RecurringItem> create_recurring(DbState& db, AppHandle& app, std::int64_t person_id, std::string name,
    std::string flow_type, std::int64_t category_id, std::int64_t amount, std::string billing_cycle,
    std::int64_t billing_day, std::string start_date, std::optional<std::string> end_date, std::int64_t account_id,
    bool auto_create)
{
    auto lock = TRY(db.lock());
    auto created = TRY(recurring_service::create(lock.connection(), person_id,
        RecurringFields {
            .name = std::move(name),
            .flow_type = std::move(flow_type),
            .category_id = category_id,
            .amount = amount,
            .billing_cycle = std::move(billing_cycle),
            .billing_day = billing_day,
            .start_date = std::move(start_date),
            .end_date = std::move(end_date),
            .account_id = account_id,
            .auto_create = auto_create,
        }));
    app.emit("recurring:changed", nlohmann::json(nullptr));
    return created;
}

Result<RecurringItem> update_recurring(DbState& db, AppHandle& app, std::int64_t id, std::string name,
    std::string flow_type, std::int64_t category_id, std::int64_t amount, std::string billing_cycle,
    std::int64_t billing_day, std::string start_date, std::optional<std::string> end_date, bool is_active,
    std::optional<std::int64_t> account_id, bool auto_create)
{
    auto lock = TRY(db.lock());
    auto updated = TRY(recurring_service::update(lock.connection(), id,
        RecurringFields {
            .name = std::move(name),
            .flow_type = std::move(flow_type),
            .category_id = category_id,
            .amount = amount,
            .billing_cycle = std::move(billing_cycle),
            .billing_day = billing_day,
            .start_date = std::move(start_date),
            .end_date = std::move(end_date),
            .account_id = account_id,
            .auto_create = auto_create,
        },
        is_active));
    app.emit("recurring:changed", nlohmann::json(nullptr));
    return updated;
}

Result<void> delete_recurring(DbState& db, AppHandle& app, std::int64_t id)
{
    auto lock = TRY(db.lock());
    TRY(recurring_service::delete_item(lock.connection(), id));
    app.emit("recurring:changed", nlohmann::json(nullptr));
    return {};
}

Result<std::vector<NextDue>> recurring_next_due(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return recurring_service::next_due(lock.connection(), person_id);
}

Result<CatchupPreview> recurring_catchup_preview(DbState& db, std::int64_t person_id)
{
    auto lock = TRY(db.lock());
    return recurring_service::catchup_preview(lock.connection(), person_id, local_clock::today());
}

Result<CatchupResult> run_recurring_catchup(
    DbState& db, AppHandle& app, std::int64_t person_id, std::vector<ConfirmedItem> confirmed)
{
    auto lock = TRY(db.lock());
    auto result = TRY(recurring_service::catch_up(lock.connection(), person_id, confirmed));
    // The page only reloads; the payload says where the new rows came from, not which months they fall in.
    if (result.generated > 0)
        app.emit("transactions:created", nlohmann::json { { "recurring_catchup", result.generated } });
    return result;
}

}
