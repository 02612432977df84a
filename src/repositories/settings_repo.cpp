#include "repositories/settings_repo.hpp"

namespace settings_repo {

Result<std::optional<std::string>> get(db::Connection& connection, std::string_view key)
{
    return db::query_optional(
        connection, "SELECT value FROM settings WHERE key = ?1", [](db::Row& row) { return row.get<std::string>(0); },
        key);
}

Result<void> set(db::Connection& connection, std::string_view key, std::string_view value)
{
    TRY(db::execute(connection,
        "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
        value));
    return {};
}

Result<void> remove(db::Connection& connection, std::string_view key)
{
    TRY(db::execute(connection, "DELETE FROM settings WHERE key = ?1", key));
    return {};
}

Result<std::vector<Setting>> list_all(db::Connection& connection)
{
    return db::query_all(connection, "SELECT key, value FROM settings", [](db::Row& row) {
        return Setting { row.get<std::string>(0), row.get<std::string>(1) };
    });
}

}
