/*
 * Reads the arguments from left to right and answers with a Choice, printing nothing itself.
 * "--version", "--help" and an unknown option end the reading at once with their text, while
 * "--automation" only sets a flag and lets it go on.
 */
#include "lib/command_line.hpp"

#include "core/format.hpp"
#include "lib/app_config.hpp"

namespace command_line {

namespace {

constexpr std::string_view PROGRAM = "tarnovelle";

std::string usage()
{
    // The placeholders are filled in order, so the identifier is given twice, once for each
    // folder.
    return text::format("Usage: {} [--version] [--help]\n"
                        "\n"
                        "{}, a household budget, opens its window. Its data live in $XDG_DATA_HOME/{}\n"
                        "(else ~/.local/share/{}).\n"
                        "\n"
                        "  --version  print the version and exit\n"
                        "  --help     print this help and exit\n",
        PROGRAM, app_config::PRODUCT_NAME, app_config::IDENTIFIER, app_config::IDENTIFIER);
}

}

Choice read(std::span<const std::string_view> arguments)
{
    Choice choice { .action = Action::open_window, .automation = false, .text = {} };
    // The first is the program's own name.
    for (std::string_view argument : arguments.subspan(arguments.empty() ? 0 : 1)) {
        // Options match as whole words: "--version=1" gets past these tests and is refused below
        // as unknown.
        if (argument == "--version")
            return { .action = Action::print_and_exit,
                .automation = false,
                .text = text::format("{} {}\n", app_config::PRODUCT_NAME, app_config::version()) };
        if (argument == "--help")
            return { .action = Action::print_and_exit, .automation = false, .text = usage() };
        // The flag counts only if the window opens: "--automation --help" still answers with
        // `automation` false.
        if (argument == "--automation") {
            choice.automation = true;
            continue;
        }
        // Words that are not options are left alone, as a launcher may pass them.
        if (argument.starts_with("-"))
            return { .action = Action::refuse,
                .automation = false,
                .text = text::format("{}: unknown option {}\n{}", PROGRAM, argument, usage()) };
    }
    return choice;
}

}
