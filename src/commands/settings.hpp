#pragma once

#include <string>

#include "db/db_state.hpp"
#include "services/settings_service.hpp"

namespace commands {

[[nodiscard]] Result<SettingsValues> get_settings(DbState& db);
[[nodiscard]] Result<void> update_setting(DbState& db, std::string key, std::string value);

}
