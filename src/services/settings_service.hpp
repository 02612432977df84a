#pragma once

#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "repositories/settings_repo.hpp"

class JsonWriter;

// Every stored setting: {"values":{key: value, …}}; the order of the inner members is not defined.
struct SettingsValues {
    std::vector<settings_repo::Setting> values;
};

void write_json(JsonWriter& writer, const SettingsValues& settings);

namespace settings_service {

[[nodiscard]] Result<SettingsValues> get_settings(db::Connection& connection);
// Upserts one setting with its audit row, in one write transaction. Any key and any value are taken as given.
[[nodiscard]] Result<void> update_setting(db::Connection& connection, std::string_view key, std::string_view value);

}
