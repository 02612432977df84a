#include "repositories/goal_repo.hpp"

#include "repositories/column_table.hpp"
#include "repositories/transaction_repo.hpp"

namespace goal_repo {

namespace {

// Every stored column of a goal: an insert writes the profile and the entry, a change the entry and the flag,
// which a new goal takes from the schema's default.
constexpr auto COLUMNS = std::tuple_cat(std::make_tuple(column_table::read_only("id", &SavingsGoal::id),
                                            column_table::inserted("person_id", &NewGoal::person_id)),
    column_table::entry_columns<GoalEntry>(),
    std::make_tuple(column_table::updated("is_active", &SavingsGoal::is_active, &GoalChange::is_active)));

constexpr column_table::Table GOALS { .name = "savings_goals", .columns = COLUMNS };

SavingsGoal map_goal(db::Row& row)
{
    return column_table::map_row<SavingsGoal>(COLUMNS, row);
}

}

Result<std::vector<SavingsGoal>> list_active(db::Connection& connection, std::int64_t person_id)
{
    static const std::string sql = column_table::select_statement(
        COLUMNS, "savings_goals", "WHERE person_id = ?1 AND is_active = 1 ORDER BY name");
    return db::query_all(connection, sql, map_goal, person_id);
}

Result<std::optional<SavingsGoal>> get(db::Connection& connection, std::int64_t id)
{
    return column_table::find_row<GOALS, SavingsGoal>(connection, id);
}

Result<std::int64_t> insert(db::Connection& connection, const NewGoal& goal)
{
    return column_table::insert_row<GOALS>(connection, goal);
}

Result<std::int64_t> update(db::Connection& connection, const GoalChange& change)
{
    return column_table::update_row<GOALS>(connection, change.id, change);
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
