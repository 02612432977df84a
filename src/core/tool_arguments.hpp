#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

// The first look at the command line of a tool or benchmark program, before it writes anything. Each answers the
// exit code when the program must end there, having printed what it had to; none means the program goes on.
namespace tool_arguments {

// For a program whose only option is "--help": that anywhere prints the usage and ends well, and any other argument
// that looks like an option is refused with the usage, so that a mistyped command line never becomes a file or
// folder of that name.
[[nodiscard]] inline std::optional<int> help_or_unknown_option(
    int argc, char** argv, const char* program, const char* usage)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--help") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argument.starts_with("-")) {
            std::fprintf(stderr, "%s: unknown option %s\n%s", program, argv[i], usage);
            return 2;
        }
    }
    return std::nullopt;
}

// For a program that takes no argument: "--help" as its one argument prints the usage and ends well, and any
// argument else is refused with `refusal` (such as "unknown argument") and the usage.
[[nodiscard]] inline std::optional<int> help_or_no_argument(
    int argc, char** argv, const char* program, const char* refusal, const char* usage)
{
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "%s: %s %s\n%s", program, refusal, argv[1], usage);
        return 2;
    }
    return std::nullopt;
}

}
