#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/wrapper.hpp"

namespace commands {

// Finds the command by its exact name and lets its wrapper answer. None means no command has that name: the
// request was not handled, and the shell answers it with its unknown-command text.
[[nodiscard]] std::optional<Answer> dispatch(
    CommandContext& context, std::string_view name, const args::CommandArgs& arguments);

// "Command {name} not found", the shell's answer to a name that matches no command.
std::string unknown_command_text(std::string_view name);

// Every registered command name, shortest first.
std::span<const std::string_view> command_names();

// The argument and result types of every registered command, shortest name first, as the JSON text described in
// commands/command_types.hpp; or why they cannot be described.
[[nodiscard]] std::expected<std::string, std::string> command_types_json();

}
