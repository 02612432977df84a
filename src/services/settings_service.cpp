/*
 * Loads all settings into one record for reading, and pairs each change of a setting with an audit
 * entry.
 */
#include "services/settings_service.hpp"

#include <nlohmann/json.hpp>

#include "core/json_writer.hpp"
#include "db/transaction.hpp"
#include "repositories/audit_repo.hpp"

namespace settings_service {

Result<SettingsValues> get_settings(db::Connection& connection)
{
    SettingsValues settings;
    for (auto& setting : TRY(settings_repo::list_all(connection)))
        settings.values.entries.emplace_back(std::move(setting.key), std::move(setting.value));
    return settings;
}

Result<void> update_setting(db::Connection& connection, std::string_view key, std::string_view value)
{
    return db::with_transaction(connection, [&](db::WriteScope& scope) -> Result<void> {
        auto& c = scope.connection();
        // A failed write returns here, before anything is logged.
        TRY(settings_repo::set(c, key, value));
        // Each inner pair starts with a string, so nlohmann builds an object, not an array:
        // {"key":"theme","value":"dark"}.
        nlohmann::json change = { { "key", key }, { "value", value } };
        // record_id is 0 for every setting; only the key in new_values tells which one changed.
        return audit_repo::log(c,
            AuditEntry { .table = "settings",
                .record_id = 0,
                .action = AuditAction::Update,
                .new_values = json_value_to_string(change) });
    });
}

}
