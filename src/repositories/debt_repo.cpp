#include "repositories/debt_repo.hpp"

#include "core/format.hpp"

namespace debt_repo {

namespace {

Debt map_debt(db::Row& row)
{
    NewDebt fields {
        .person_id = row.get<std::int64_t>(1),
        .name = row.get<std::string>(2),
        .original_amount = row.get<std::int64_t>(3),
        .current_balance = row.get<std::int64_t>(4),
        .interest_rate = row.get<double>(5),
        .minimum_payment = row.get<std::optional<std::int64_t>>(6),
        .start_date = row.get<std::string>(7),
        .category_id = row.get<std::optional<std::int64_t>>(8),
    };
    // A base cannot be named in a designated initialiser; the debt's own members follow it in declaration order.
    return Debt { std::move(fields), /* id */ row.get<std::int64_t>(0), /* is_active */ row.get<bool>(9) };
}

const std::string& list_active_sql()
{
    static const std::string sql
        = text::format("SELECT {} FROM debts WHERE person_id = ?1 AND is_active = 1 ORDER BY name", DEBT_COLUMNS);
    return sql;
}

const std::string& get_sql()
{
    static const std::string sql = text::format("SELECT {} FROM debts WHERE id = ?1", DEBT_COLUMNS);
    return sql;
}

}

Result<std::vector<Debt>> list_active(db::Connection& connection, std::int64_t person_id)
{
    return db::query_all(connection, list_active_sql(), map_debt, person_id);
}

Result<std::optional<Debt>> get(db::Connection& connection, std::int64_t id)
{
    return db::query_optional(connection, get_sql(), map_debt, id);
}

Result<std::int64_t> insert(db::Connection& connection, const NewDebt& debt)
{
    TRY(db::execute(connection,
        R"(INSERT INTO debts (person_id, name, original_amount, current_balance, interest_rate, minimum_payment,
    start_date, category_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8))",
        debt.person_id, debt.name, debt.original_amount, debt.current_balance, debt.interest_rate, debt.minimum_payment,
        debt.start_date, debt.category_id));
    return connection.last_insert_rowid();
}

Result<std::int64_t> update(db::Connection& connection, const DebtChange& change)
{
    return db::execute(connection,
        "UPDATE debts SET name=?1, current_balance=?2, interest_rate=?3, minimum_payment=?4, is_active=?5 WHERE "
        "id=?6",
        change.name, change.current_balance, change.interest_rate, change.minimum_payment, change.is_active, change.id);
}

}
