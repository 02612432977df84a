/*
 * Reads and changes settings through settings_service, holding the database lock until the service
 * has answered.
 */
#include "commands/settings.hpp"

namespace commands {

Result<SettingsValues> get_settings(DbState& db)
{
    auto lock = TRY(db.lock());
    return settings_service::get_settings(lock.connection());
}

Result<void> update_setting(DbState& db, SettingChange change)
{
    auto lock = TRY(db.lock());
    return settings_service::update_setting(lock.connection(), change.key, change.value);
}

}
