#include "commands/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <nlohmann/json.hpp>

#include "commands/settings.hpp"

namespace commands {

namespace {

struct Entry {
    std::string_view name;
    Handler handler;
};

template <FixedString Name, auto Function, FixedString... Keys>
constexpr Entry command()
{
    return { Name.view(), &wrap<Name, Function, Keys...> };
}

// Only commands whose function exists are registered; any other name is unknown.
constexpr auto REGISTERED = std::to_array<Entry>({
    command<"get_settings", &get_settings>(),
    command<"update_setting", &update_setting, "key", "value">(),
});

// Sorted by length, then by name, so that a name's length selects the few candidates to compare.
constexpr auto TABLE = [] {
    auto table = REGISTERED;
    std::ranges::sort(table, [](const Entry& a, const Entry& b) {
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    return table;
}();

static_assert(std::ranges::adjacent_find(TABLE, [](const Entry& a, const Entry& b) { return a.name == b.name; })
        == TABLE.end(),
    "a command is registered twice");

constexpr std::size_t LONGEST_NAME = TABLE.back().name.size();

struct Range {
    std::size_t first;
    std::size_t last;
};

constexpr auto BY_LENGTH = [] {
    std::array<Range, LONGEST_NAME + 1> ranges {};
    for (std::size_t i = 0; i < TABLE.size(); ++i) {
        auto& range = ranges[TABLE[i].name.size()];
        if (range.first == range.last)
            range = { i, i };
        range.last = i + 1;
    }
    return ranges;
}();

constexpr auto NAMES = [] {
    std::array<std::string_view, TABLE.size()> names {};
    for (std::size_t i = 0; i < TABLE.size(); ++i)
        names[i] = TABLE[i].name;
    return names;
}();

}

std::optional<Answer> dispatch(CommandContext& context, std::string_view name, const args::CommandArgs& arguments)
{
    if (name.size() >= BY_LENGTH.size())
        return std::nullopt;
    auto [first, last] = BY_LENGTH[name.size()];
    for (std::size_t i = first; i < last; ++i) {
        if (std::memcmp(TABLE[i].name.data(), name.data(), name.size()) == 0)
            return TABLE[i].handler(context, arguments);
    }
    return std::nullopt;
}

std::string unknown_command_text(std::string_view name)
{
    return "Command " + std::string(name) + " not found";
}

std::span<const std::string_view> command_names()
{
    return NAMES;
}

Answer Answer::rejected(const AppError& error)
{
    return { false, json_value_to_string(error.to_json()) };
}

Answer Answer::rejected_text(std::string_view text)
{
    return { false, json_value_to_string(nlohmann::json(text)) };
}

Answer answer_internal_failure(CommandContext& context, const char* what)
{
    if (context.db.is_lost())
        return Answer::rejected(AppError::session_lost());
    return Answer::rejected(AppError::database(std::string("Internal error: ") + what));
}

}
