/*
 * Appends audit rows through the caller's connection, turning the action into its stored text by
 * using the enumerator's value as an index.
 */
#include "repositories/audit_repo.hpp"

namespace audit_repo {

// Commit must stay the last enumerator: its value 11 plus 1 matches the 12 texts.
static_assert(static_cast<std::size_t>(AuditAction::Commit) + 1 == ALLOWED_ACTIONS.size(),
    "every audit action has its text, in the same order");

std::string_view action_text(AuditAction action)
{
    return ALLOWED_ACTIONS[static_cast<std::size_t>(action)];
}

Result<void> log(db::Connection& connection, const AuditEntry& entry)
{
    TRY(db::execute(connection,
        R"(INSERT INTO audit_log (table_name, record_id, action, old_values, new_values, person_id)
           VALUES (?1, ?2, ?3, ?4, ?5, ?6))",
        entry.table, entry.record_id, action_text(entry.action), entry.old_values, entry.new_values, entry.person_id));
    return {};
}

}
