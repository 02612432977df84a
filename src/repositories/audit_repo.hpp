#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"

// The actions an audit row may record; the schema's CHECK list on audit_log.action names the same twelve.
enum class AuditAction {
    Insert,
    Update,
    Delete,
    Create,
    Upsert,
    Set,
    Lock,
    Unlock,
    CopyForward,
    CatchUp,
    Deactivate,
    Commit
};

// One audit row. Old and new values are compact JSON texts; a row without them, or without a profile, leaves
// them out: `AuditEntry { .table = "tags", .record_id = id, .action = AuditAction::Delete }`.
struct AuditEntry {
    std::string_view table;
    std::int64_t record_id;
    AuditAction action;
    std::optional<std::string> old_values = std::nullopt;
    std::optional<std::string> new_values = std::nullopt;
    std::optional<std::int64_t> person_id = std::nullopt;
};

namespace audit_repo {

// Must match the CHECK list of audit_log.action (migration 002): the two change together.
inline constexpr std::array<std::string_view, 12> ALLOWED_ACTIONS = { "insert", "update", "delete", "create", "upsert",
    "set", "lock", "unlock", "copy_forward", "catch_up", "deactivate", "commit" };

// The action's text as the audit_log table stores it.
std::string_view action_text(AuditAction action);

// Appends one audit row inside the caller's write transaction.
[[nodiscard]] Result<void> log(db::Connection& connection, const AuditEntry& entry);

}
