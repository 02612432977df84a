#include "repositories/commitment_repo.hpp"

#include "core/format.hpp"
#include "core/json_writer.hpp"

namespace commitment_repo {

namespace {

const std::string& list_active_sql()
{
    static const std::string sql = text::format("SELECT {} FROM periodic_commitments WHERE person_id = ?1 AND "
                                                "deleted_at IS NULL AND is_active = 1 ORDER BY name",
        COMMITMENT_COLUMNS);
    return sql;
}

const std::string& list_recurring_linked_sql()
{
    static const std::string sql = text::format("SELECT {} FROM periodic_commitments WHERE person_id = ?1 AND "
                                                "deleted_at IS NULL AND recurring_item_id IS NOT NULL ORDER BY name",
        COMMITMENT_COLUMNS);
    return sql;
}

const std::string& get_sql()
{
    static const std::string sql
        = text::format("SELECT {} FROM periodic_commitments WHERE id = ?1", COMMITMENT_COLUMNS);
    return sql;
}

}

PeriodicCommitment map_commitment_row(db::Row& row)
{
    return PeriodicCommitment {
        .id = row.get<std::int64_t>(0),
        .person_id = row.get<std::int64_t>(1),
        .name = row.get<std::string>(2),
        .category_id = row.get<std::int64_t>(3),
        .amount = row.get<std::int64_t>(4),
        .period = row.get<std::string>(5),
        .start_date = row.get<std::string>(6),
        .end_date = row.get<std::optional<std::string>>(7),
        .account_id = row.get<std::optional<std::int64_t>>(8),
        .recurring_item_id = row.get<std::optional<std::int64_t>>(9),
        .is_active = row.get<bool>(10),
        .created_at = row.get<std::string>(11),
        .deleted_at = row.get<std::optional<std::string>>(12),
        .allocation_mode = row.get<std::string>(13),
        .auto_link = row.get<std::int64_t>(14) != 0,
    };
}

Result<std::vector<PeriodicCommitment>> list_active(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(connection, list_active_sql(), map_commitment_row, person_id);
}

Result<std::vector<PeriodicCommitment>> list_recurring_linked(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(connection, list_recurring_linked_sql(), map_commitment_row, person_id);
}

Result<std::optional<PeriodicCommitment>> get(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(connection, get_sql(), map_commitment_row, id);
}

Result<std::optional<std::int64_t>> find_by_recurring_item(db::Connection& connection, std::int64_t recurring_item_id)
{
    return db::query_optional(
        connection, "SELECT id FROM periodic_commitments WHERE recurring_item_id = ?1 AND deleted_at IS NULL LIMIT 1",
        [](db::Row& row) { return row.get<std::int64_t>(0); }, recurring_item_id);
}

Result<std::optional<RecurringItemTerms>> recurring_item_terms(
    db::Connection& connection, std::int64_t recurring_item_id, std::int64_t person_id)
{
    return db::query_optional(
        connection,
        "SELECT flow_type, category_id, amount, billing_cycle FROM recurring_items WHERE id = ?1 AND person_id = ?2 "
        "AND deleted_at IS NULL",
        [](db::Row& row) {
            return RecurringItemTerms {
                .flow_type = row.get<std::string>(0),
                .category_id = row.get<std::int64_t>(1),
                .amount = row.get<std::int64_t>(2),
                .billing_cycle = row.get<std::optional<std::string>>(3),
            };
        },
        recurring_item_id, person_id);
}

Result<std::vector<std::pair<std::int64_t, std::string>>> category_groups(
    db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(
        connection, "SELECT id, flow_type_group FROM categories WHERE person_id = ?1",
        [](db::Row& row) {
            return std::pair { row.get<std::int64_t>(0), row.get<std::string>(1) };
        },
        person_id);
}

Result<std::int64_t> insert(db::Connection& connection, std::int64_t person_id, const CommitmentFields& fields)
{
    TRY(db::execute(connection,
        R"(INSERT INTO periodic_commitments (person_id, name, category_id, amount, period, start_date, end_date,
               allocation_mode, auto_link)
           VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9))",
        person_id, fields.name, fields.category_id, fields.amount, fields.period, fields.start_date, fields.end_date,
        fields.allocation_mode, fields.auto_link));
    return connection.last_insert_rowid();
}

Result<void> set_recurring_link(db::Connection& connection, std::int64_t commitment_id, std::int64_t recurring_item_id)
{
    TRY(db::execute(connection, "UPDATE periodic_commitments SET recurring_item_id = ?1 WHERE id = ?2",
        recurring_item_id, commitment_id));
    return {};
}

Result<std::int64_t> update(db::Connection& connection, std::int64_t id, const CommitmentFields& fields, bool is_active)
{
    return db::execute(connection,
        R"(UPDATE periodic_commitments SET name = ?1, category_id = ?2, amount = ?3, period = ?4, start_date = ?5,
               end_date = ?6, is_active = ?7, allocation_mode = ?8, auto_link = ?9
           WHERE id = ?10 AND deleted_at IS NULL)",
        fields.name, fields.category_id, fields.amount, fields.period, fields.start_date, fields.end_date, is_active,
        fields.allocation_mode, fields.auto_link, id);
}

Result<std::int64_t> archive(db::Connection& connection, std::int64_t id)
{
    return db::execute(connection,
        "UPDATE periodic_commitments SET deleted_at = datetime('now') WHERE id = ?1 AND deleted_at IS NULL", id);
}

}
