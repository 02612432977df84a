// Prints the argument and result types of every command the dispatcher knows, as JSON on standard output; the
// page's generated command types are written from it (ui/scripts/gen-command-types.mjs).

#include <cstdio>
#include <string_view>

#include "commands/dispatcher.hpp"

int main(int argc, char** argv)
{
    constexpr const char* usage = "usage: print-command-types\n"
                                  "Prints the argument and result types of every command as JSON.\n";
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "print-command-types: unexpected argument %s\n%s", argv[1], usage);
        return 2;
    }
    auto text = commands::command_types_json();
    if (!text) {
        std::fprintf(stderr, "print-command-types: %s\n", text.error().c_str());
        return 1;
    }
    std::fputs(text->c_str(), stdout);
    return 0;
}
