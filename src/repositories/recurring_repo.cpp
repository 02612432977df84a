#include "repositories/recurring_repo.hpp"

#include "core/format.hpp"
#include "core/json_writer.hpp"

namespace recurring_repo {

namespace {

const std::string& list_for_person_sql()
{
    static const std::string sql = text::format(
        "SELECT {} FROM recurring_items WHERE person_id = ?1 AND deleted_at IS NULL ORDER BY name", RECURRING_COLUMNS);
    return sql;
}

const std::string& get_sql()
{
    static const std::string sql = text::format("SELECT {} FROM recurring_items WHERE id = ?1", RECURRING_COLUMNS);
    return sql;
}

}

RecurringItem map_recurring_row(db::Row& row)
{
    RecurringFields fields {
        .name = row.get<std::string>(2),
        .flow_type = row.get<std::string>(3),
        .category_id = row.get<std::int64_t>(4),
        .amount = row.get<std::int64_t>(5),
        .billing_cycle = row.get<std::string>(6),
        .billing_day = row.get<std::int64_t>(7),
        .start_date = row.get<std::string>(8),
        .end_date = row.get<std::optional<std::string>>(9),
        .account_id = row.get<std::optional<std::int64_t>>(14),
        .auto_create = row.get<bool>(11),
    };
    // A base cannot be named in a designated initialiser; the item's own members follow it in declaration order.
    return RecurringItem { std::move(fields), /* id */ row.get<std::int64_t>(0),
        /* person_id */ row.get<std::int64_t>(1), /* is_active */ row.get<bool>(10),
        /* last_generated_at */ row.get<std::optional<std::string>>(12),
        /* deleted_at */ row.get<std::optional<std::string>>(13) };
}

Result<std::vector<RecurringItem>> list_for_person(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(connection, list_for_person_sql(), map_recurring_row, person_id);
}

Result<std::optional<RecurringItem>> get(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(connection, get_sql(), map_recurring_row, id);
}

Result<std::int64_t> insert(db::Connection& connection, std::int64_t person_id, const RecurringFields& fields)
{
    TRY(db::execute(connection,
        R"(INSERT INTO recurring_items (person_id, name, flow_type, category_id, amount, billing_cycle, billing_day,
               start_date, end_date, account_id, auto_create)
           VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11))",
        person_id, fields.name, fields.flow_type, fields.category_id, fields.amount, fields.billing_cycle,
        fields.billing_day, fields.start_date, fields.end_date, fields.account_id, fields.auto_create));
    return connection.last_insert_rowid();
}

Result<bool> update(db::Connection& connection, std::int64_t id, const RecurringFields& fields, bool is_active)
{
    auto changed = TRY(db::execute(connection,
        R"(UPDATE recurring_items SET name = ?1, flow_type = ?2, category_id = ?3, amount = ?4, billing_cycle = ?5,
               billing_day = ?6, start_date = ?7, end_date = ?8, is_active = ?9, account_id = ?10, auto_create = ?11
           WHERE id = ?12 AND deleted_at IS NULL)",
        fields.name, fields.flow_type, fields.category_id, fields.amount, fields.billing_cycle, fields.billing_day,
        fields.start_date, fields.end_date, is_active, fields.account_id, fields.auto_create, id));
    return changed > 0;
}

Result<std::int64_t> soft_delete(db::Connection& connection, std::int64_t id)
{
    return db::execute(
        connection, "UPDATE recurring_items SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL", id);
}

Result<void> set_last_generated_at(db::Connection& connection, std::int64_t id, std::string_view date)
{
    TRY(db::execute(connection, "UPDATE recurring_items SET last_generated_at = ?1 WHERE id = ?2", date, id));
    return {};
}

Result<bool> period_generated(db::Connection& connection, std::int64_t recurring_id, std::string_view period)
{
    return db::query_value<bool>(connection,
        "SELECT count(*) > 0 FROM transactions WHERE recurring_id = ?1 AND generated_for_period = ?2", recurring_id,
        period);
}

}
