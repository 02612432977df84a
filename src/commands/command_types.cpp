/*
 * Collects type definitions by name and renders them with the commands, events and palette as one
 * JSON text. A conflict met while defining surfaces only when text() is called.
 */
#include "commands/command_types.hpp"

#include "commands/events.hpp"
#include "core/palette.hpp"

namespace commands {

TypeCatalog::Json TypeCatalog::define(std::string_view name, Json definition)
{
    std::string key(name);
    // An equal definition met again is accepted; a different one leaves the first in place, and
    // only the first conflicting name is kept.
    auto found = m_types.find(key);
    if (found == m_types.end())
        m_types[key] = std::move(definition);
    else if (*found != definition && !m_conflict)
        m_conflict = key;
    return Json { { "type", "ref" }, { "name", name } };
}

std::expected<std::string, std::string> TypeCatalog::text() const
{
    if (m_conflict)
        return std::unexpected("two different types are described as " + *m_conflict);
    Json events = Json::array();
    for (const EventEntry& event : EVENTS)
        events.push_back(
            Json { { "name", event.name }, { "kind", event.kind == EventKind::Change ? "change" : "shell" } });
    Json catalogue { { "commands", m_commands }, { "events", std::move(events) },
        { "palette", palette::CATEGORY_PALETTE }, { "types", m_types } };
    return catalogue.dump(2) + "\n";
}

}
