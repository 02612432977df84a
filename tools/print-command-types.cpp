// Prints the argument and result types of every command the dispatcher knows, as JSON on standard output; the
// page's generated command types are written from it (ui/scripts/gen-command-types.mjs).

#include <cstdio>

#include "commands/dispatcher.hpp"
#include "core/tool_arguments.hpp"

int main(int argc, char** argv)
{
    constexpr const char* usage = "usage: print-command-types\n"
                                  "Prints the argument and result types of every command as JSON.\n";
    if (auto ended
        = tool_arguments::help_or_no_argument(argc, argv, "print-command-types", "unexpected argument", usage))
        return *ended;
    auto text = commands::command_types_json();
    if (!text) {
        std::fprintf(stderr, "print-command-types: %s\n", text.error().c_str());
        return 1;
    }
    std::fputs(text->c_str(), stdout);
    return 0;
}
