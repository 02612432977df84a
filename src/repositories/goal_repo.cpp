#include "repositories/goal_repo.hpp"

#include "repositories/transaction_repo.hpp"

#include "core/format.hpp"

namespace goal_repo {

namespace {

SavingsGoal map_goal(db::Row& row)
{
    return SavingsGoal {
        .id = row.get<std::int64_t>(0),
        .person_id = row.get<std::int64_t>(1),
        .name = row.get<std::string>(2),
        .target_amount = row.get<std::int64_t>(3),
        .target_date = row.get<std::optional<std::string>>(4),
        .category_id = row.get<std::optional<std::int64_t>>(5),
        .is_active = row.get<bool>(6),
    };
}

const std::string& list_active_sql()
{
    static const std::string sql = text::format(
        "SELECT {} FROM savings_goals WHERE person_id = ?1 AND is_active = 1 ORDER BY name", GOAL_COLUMNS);
    return sql;
}

const std::string& get_sql()
{
    static const std::string sql = text::format("SELECT {} FROM savings_goals WHERE id = ?1", GOAL_COLUMNS);
    return sql;
}

}

Result<std::vector<SavingsGoal>> list_active(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(connection, list_active_sql(), map_goal, person_id);
}

Result<std::optional<SavingsGoal>> get(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(connection, get_sql(), map_goal, id);
}

Result<std::int64_t> insert(db::Connection& connection, const NewGoal& goal)
{
    TRY(db::execute(connection,
        "INSERT INTO savings_goals (person_id, name, target_amount, target_date, category_id) VALUES (?1, ?2, ?3, "
        "?4, ?5)",
        goal.person_id, goal.name, goal.target_amount, goal.target_date, goal.category_id));
    return connection.last_insert_rowid();
}

Result<std::int64_t> update(db::Connection& connection, const GoalChange& change)
{
    return db::execute(connection,
        "UPDATE savings_goals SET name=?1, target_amount=?2, target_date=?3, category_id=?4, is_active=?5 WHERE "
        "id=?6",
        change.name, change.target_amount, change.target_date, change.category_id, change.is_active, change.id);
}

Result<std::int64_t> progress(db::Connection& connection, std::int64_t category_id, std::int64_t person_id)
{
    // Transfers on an account that the profile keeps out of its budget do not count toward its goals.
    static const std::string sql
        = "SELECT COALESCE(SUM(amount), 0) FROM transactions WHERE person_id = ?1 AND category_id = ?2 AND flow_type = "
          "'savings_transfer' AND "
        + transaction_repo::in_budget_condition("account_id", "?1");
    return db::query_value<std::int64_t>(connection, sql, person_id, category_id);
}

}
