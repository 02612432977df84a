/*
 * Keeps settings as key and value strings in one table, at most one row per key. Reading or
 * removing an absent key is not an error.
 */
#include "repositories/settings_repo.hpp"

#include "repositories/column_table.hpp"

namespace settings_repo {

namespace {

// Every stored column of a setting: an insert writes both, and a second insert of a key replaces its value.
constexpr auto COLUMNS
    = std::make_tuple(column_table::inserted("key", &Setting::key), column_table::inserted("value", &Setting::value));

Setting map_setting_row(db::Row& row)
{
    return column_table::map_row<Setting>(COLUMNS, row);
}

}

Result<std::optional<std::string>> get(db::Connection& connection, std::string_view key)
{
    return db::query_optional(
        connection, "SELECT value FROM settings WHERE key = ?1", [](db::Row& row) { return row.get<std::string>(0); },
        key);
}

Result<void> set(db::Connection& connection, std::string_view key, std::string_view value)
{
    // The conflict clause needs a unique key column. Setting "a" to "1" and then to "2" leaves one
    // row holding "2", since excluded.value is the value the insert tried to store.
    static const std::string sql = column_table::insert_statement(COLUMNS, "settings")
        + " ON CONFLICT(key) DO UPDATE SET value = excluded.value";
    // The column list reads members of Setting, so both views are copied into one first.
    const Setting setting { .key = std::string(key), .value = std::string(value) };
    TRY(column_table::execute_with(connection, sql, column_table::inserted_values(COLUMNS, setting)));
    return {};
}

Result<void> remove(db::Connection& connection, std::string_view key)
{
    TRY(db::execute(connection, "DELETE FROM settings WHERE key = ?1", key));
    return {};
}

Result<std::vector<Setting>> list_all(db::Connection& connection)
{
    // Without an ORDER BY the row order is unspecified.
    static const std::string sql = column_table::select_statement(COLUMNS, "settings", "");
    return db::query_all(connection, sql, map_setting_row);
}

}
