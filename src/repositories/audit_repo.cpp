#include "repositories/audit_repo.hpp"

#include <algorithm>

#include "db/format.hpp"

namespace audit_repo {

static_assert(static_cast<std::size_t>(AuditAction::Commit) + 1 == ALLOWED_ACTIONS.size(),
    "every audit action has its text, in the same order");

std::string_view action_text(AuditAction action)
{
    return ALLOWED_ACTIONS[static_cast<std::size_t>(action)];
}

Result<void> log(db::Connection& connection, const AuditEntry& entry)
{
    return log(connection, entry.table, entry.record_id, action_text(entry.action), entry.old_values, entry.new_values,
        entry.person_id);
}

Result<void> log(db::Connection& connection, std::string_view table_name, std::int64_t record_id,
    std::string_view action, const std::optional<std::string>& old_values, const std::optional<std::string>& new_values,
    std::optional<std::int64_t> person_id)
{
    if (std::ranges::find(ALLOWED_ACTIONS, action) == ALLOWED_ACTIONS.end())
        return std::unexpected(AppError::database(text::format(
            "audit action '{}' is not in audit_repo::ALLOWED_ACTIONS (must match the audit_log CHECK list from "
            "migration 002)",
            action)));
    TRY(db::execute(connection,
        R"(INSERT INTO audit_log (table_name, record_id, action, old_values, new_values, person_id)
           VALUES (?1, ?2, ?3, ?4, ?5, ?6))",
        table_name, record_id, action, old_values, new_values, person_id));
    return {};
}

}
