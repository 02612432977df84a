#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"

namespace audit_repo {

// Must match the CHECK list of audit_log.action (migration 002): the two change together.
inline constexpr std::array<std::string_view, 12> ALLOWED_ACTIONS = { "insert", "update", "delete", "create", "upsert",
    "set", "lock", "unlock", "copy_forward", "catch_up", "deactivate", "commit" };

// Appends one audit row inside the caller's write transaction. Old and new values are compact JSON texts.
[[nodiscard]] Result<void> log(db::Connection& connection, std::string_view table_name, std::int64_t record_id,
    std::string_view action, const std::optional<std::string>& old_values, const std::optional<std::string>& new_values,
    std::optional<std::int64_t> person_id);

}
