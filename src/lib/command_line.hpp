#pragma once

#include <span>
#include <string>
#include <string_view>

// What the application's own command line asks for, read before anything else runs: "--version" and "--help"
// print and end without opening the window or touching a file, and an option it does not know is refused the
// same way, so that a mistyped one never opens the window on the user's data.
namespace command_line {

enum class Action {
    open_window,
    print_and_exit, // `text` goes to standard output, exit code 0
    refuse, // `text` goes to standard error, exit code 2
};

struct Choice {
    Action action;
    bool automation; // "--automation", which WebKitWebDriver passes when it drives the window
    std::string text;
};

[[nodiscard]] Choice read(std::span<const std::string_view> arguments);

}
