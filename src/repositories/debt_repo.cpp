#include "repositories/debt_repo.hpp"

#include "repositories/column_table.hpp"

namespace debt_repo {

namespace {

using column_table::inserted;

// Every stored column of a debt: an insert writes what the page created it with, a change the terms and the flag,
// which a new debt takes from the schema's default.
constexpr auto COLUMNS = std::tuple_cat(
    std::make_tuple(column_table::read_only("id", &Debt::id), inserted("person_id", &NewDebt::person_id),
        inserted("original_amount", &NewDebt::original_amount), inserted("start_date", &NewDebt::start_date),
        inserted("category_id", &NewDebt::category_id)),
    column_table::entry_columns<DebtTerms>(),
    std::make_tuple(column_table::updated("is_active", &Debt::is_active, &DebtChange::is_active)));

constexpr column_table::Table DEBTS { .name = "debts", .columns = COLUMNS };

Debt map_debt(db::Row& row)
{
    return column_table::map_row<Debt>(COLUMNS, row);
}

}

Result<std::vector<Debt>> list_active(db::Connection& connection, std::int64_t person_id)
{
    static const std::string sql
        = column_table::select_statement(COLUMNS, "debts", "WHERE person_id = ?1 AND is_active = 1 ORDER BY name");
    return db::query_all(connection, sql, map_debt, person_id);
}

Result<std::optional<Debt>> get(db::Connection& connection, std::int64_t id)
{
    return column_table::find_row<DEBTS, Debt>(connection, id);
}

Result<std::int64_t> insert(db::Connection& connection, const NewDebt& debt)
{
    return column_table::insert_row<DEBTS>(connection, debt);
}

Result<std::int64_t> update(db::Connection& connection, const DebtChange& change)
{
    return column_table::update_row<DEBTS>(connection, change.id, change);
}

}
