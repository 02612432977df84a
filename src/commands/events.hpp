#pragma once

#include <algorithm>
#include <array>
#include <string_view>

// Every event the backend tells the page of, named once. The page's command types are generated with this list,
// so the page's table of what each change makes stale is checked against it.
enum class EventKind {
    // The household's data changed: the page's query cache makes the answers that the change alters stale.
    Change,
    // The window's own news (a drag, a drop, a link) and the updater's progress.
    Shell,
};

struct EventEntry {
    std::string_view name;
    EventKind kind;
};

inline constexpr auto EVENTS = std::to_array<EventEntry>({
    { "accounts:changed", EventKind::Change },
    { "budgets:locked", EventKind::Change },
    { "budgets:updated", EventKind::Change },
    { "categories:changed", EventKind::Change },
    { "commitments:changed", EventKind::Change },
    { "documents:changed", EventKind::Change },
    { "recurring:changed", EventKind::Change },
    { "tags:changed", EventKind::Change },
    { "transactions:created", EventKind::Change },
    { "transactions:deleted", EventKind::Change },
    { "transactions:updated", EventKind::Change },
    { "updater:download", EventKind::Shell },
    { "window:file-drag", EventKind::Shell },
    { "window:file-drop", EventKind::Shell },
    { "window:open-link", EventKind::Shell },
});

static_assert(std::ranges::adjacent_find(EVENTS, std::ranges::greater_equal {}, &EventEntry::name) == EVENTS.end(),
    "the events are listed by name, each once");

// The name of an event of the list above. A name converts only while compiling and only when the list holds it,
// so sending an event that the list does not name does not compile.
class EventName {
public:
    consteval EventName(const char* name)
        : m_name(name)
    {
        if (std::ranges::find(EVENTS, m_name, &EventEntry::name) == EVENTS.end())
            throw "not an event of the list in commands/events.hpp";
    }

    constexpr std::string_view view() const { return m_name; }

private:
    std::string_view m_name;
};
