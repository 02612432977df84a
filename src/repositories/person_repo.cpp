#include "repositories/person_repo.hpp"

#include <array>
#include <string_view>

#include "core/json_writer.hpp"
#include "repositories/column_table.hpp"

namespace person_repo {

namespace {

// Every stored column of a profile: the one place that names them. An insert and an update write the entry; a new
// profile is not primary by the schema's default, and only the statements below move the flag.
constexpr auto COLUMNS = std::tuple_cat(std::make_tuple(column_table::read_only("id", &Person::id)),
    column_table::entry_columns<PersonEntry>(),
    std::make_tuple(column_table::read_only("is_primary", &Person::is_primary)));

constexpr column_table::Table PERSONS { .name = "persons", .columns = COLUMNS };

Person map_person(db::Row& row)
{
    return column_table::map_row<Person>(COLUMNS, row);
}

// The cascade of a profile deletion. The order matters: every statement removes rows that would otherwise
// hold a restricting reference to what a later statement deletes, so the profile's own data never blocks it.
constexpr std::array<std::string_view, 20> DELETE_PERSON_STATEMENTS = {
    "DELETE FROM transaction_tags WHERE transaction_id IN (SELECT id FROM transactions WHERE person_id = ?1)",
    "DELETE FROM transactions WHERE person_id = ?1",
    "DELETE FROM import_staging WHERE batch_id IN (SELECT batch_id FROM import_batches WHERE person_id = ?1 AND "
    "status = 'staging')",
    "DELETE FROM import_batches WHERE person_id = ?1 AND status = 'staging'",
    "DELETE FROM budgets WHERE person_id = ?1",
    "DELETE FROM savings_goals WHERE person_id = ?1",
    "DELETE FROM debts WHERE person_id = ?1",
    "DELETE FROM recurring_items WHERE person_id = ?1",
    "DELETE FROM periodic_commitments WHERE person_id = ?1",
    "DELETE FROM documents WHERE person_id = ?1",
    "DELETE FROM alerts WHERE category_id IN (SELECT id FROM categories WHERE person_id = ?1)",
    "DELETE FROM import_mappings WHERE person_id = ?1",
    "DELETE FROM import_staging WHERE suggested_category_id IN (SELECT id FROM categories WHERE person_id = ?1)",
    // A shared account goes to the lowest id among the other profiles linked to it, with its snapshots and the
    // other profiles' links and transactions.
    "UPDATE accounts SET person_id = (SELECT MIN(pa.person_id) FROM person_accounts pa WHERE pa.account_id = "
    "accounts.id AND pa.person_id != ?1) WHERE person_id = ?1 AND id IN (SELECT account_id FROM person_accounts "
    "WHERE person_id != ?1)",
    "DELETE FROM person_accounts WHERE person_id = ?1",
    "DELETE FROM balance_snapshots WHERE account_id IN (SELECT id FROM accounts WHERE person_id = ?1 AND id NOT IN "
    "(SELECT account_id FROM person_accounts))",
    "DELETE FROM accounts WHERE person_id = ?1 AND id NOT IN (SELECT account_id FROM person_accounts)",
    "DELETE FROM categories WHERE person_id = ?1",
    "DELETE FROM tags WHERE person_id = ?1",
    "DELETE FROM persons WHERE id = ?1",
};

}

// A missing profile answers the database's "Query returned no rows", not the not-found error other records give;
// kept on purpose, since every profile command and the page's failure texts answer it that way today.
Result<Person> get_person(db::Connection& connection, std::int64_t id)
{
    static const std::string sql = column_table::select_statement(COLUMNS, "persons", "WHERE id = ?1");
    return db::query_one(connection, sql, map_person, id);
}

Result<std::vector<Person>> list_persons(db::Connection& connection)
{
    static const std::string sql
        = column_table::select_statement(COLUMNS, "persons", "ORDER BY is_primary DESC, id ASC");
    return db::query_all(connection, sql, map_person);
}

Result<std::int64_t> update_person(db::Connection& connection, std::int64_t id, const PersonEntry& entry)
{
    return column_table::update_row<PERSONS>(connection, id, entry);
}

Result<std::optional<std::int32_t>> get_planning_start_year(db::Connection& connection, std::int64_t id)
{
    return db::query_value<std::optional<std::int32_t>>(
        connection, "SELECT planning_start_year FROM persons WHERE id = ?1", id);
}

Result<bool> count_primary_persons(db::Connection& connection)
{
    return TRY(db::query_value<std::int64_t>(connection, "SELECT COUNT(*) FROM persons WHERE is_primary = 1")) > 0;
}

Result<void> promote_lowest_id_to_primary(db::Connection& connection)
{
    TRY(db::execute(connection, "UPDATE persons SET is_primary = 1 WHERE id = (SELECT MIN(id) FROM persons)"));
    return {};
}

Result<void> delete_person(db::Connection& connection, std::int64_t id)
{
    for (std::string_view statement : DELETE_PERSON_STATEMENTS)
        TRY(db::execute(connection, statement, id));
    if (!TRY(count_primary_persons(connection)))
        TRY(promote_lowest_id_to_primary(connection));
    return {};
}

Result<std::int64_t> count_persons(db::Connection& connection)
{
    return db::query_value<std::int64_t>(connection, "SELECT COUNT(*) FROM persons");
}

Result<std::int64_t> insert_person(db::Connection& connection, const PersonEntry& person)
{
    return column_table::insert_row<PERSONS>(connection, person);
}

Result<void> lower_planning_start_year(db::Connection& connection, std::int64_t id, std::int32_t year)
{
    TRY(db::execute(connection,
        "UPDATE persons SET planning_start_year = ?2 WHERE id = ?1 AND planning_start_year IS NOT NULL AND "
        "planning_start_year > ?2",
        id, year));
    return {};
}

}
