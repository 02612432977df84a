#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/connection.hpp"

namespace settings_repo {

// One stored setting.
struct Setting {
    std::string key;
    std::string value;
};

[[nodiscard]] Result<std::optional<std::string>> get(db::Connection& connection, std::string_view key);
// Upserts one pair; no transaction of its own and no audit row.
[[nodiscard]] Result<void> set(db::Connection& connection, std::string_view key, std::string_view value);
// Removes one pair, if it is there; no transaction of its own and no audit row.
[[nodiscard]] Result<void> remove(db::Connection& connection, std::string_view key);
[[nodiscard]] Result<std::vector<Setting>> list_all(db::Connection& connection);

}
