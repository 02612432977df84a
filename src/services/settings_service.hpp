#pragma once

#include <string_view>
#include <vector>

#include "core/json_writer.hpp"
#include "core/record.hpp"
#include "db/connection.hpp"
#include "repositories/settings_repo.hpp"

// Every stored setting: {"values":{key: value, …}}; the order of the inner members is not defined.
struct SettingsValues {
    KeyedMembers<std::string> values;
};

template <> struct record::Description<SettingsValues> {
    using R = SettingsValues;
    static constexpr std::string_view name = "SettingsValues";
    static constexpr auto fields = std::make_tuple(required("values", &R::values));
};

namespace settings_service {

[[nodiscard]] Result<SettingsValues> get_settings(db::Connection& connection);
// Upserts one setting with its audit row, in one write transaction. Any key and any value are taken as given.
[[nodiscard]] Result<void> update_setting(db::Connection& connection, std::string_view key, std::string_view value);

}
