#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "support/temp_dir.hpp"

struct HostRun {
    std::vector<std::string> lines;
    int exit_code;
};

// How the host's standard input reaches it: as the file itself, or through a pipe, which hands it over in pieces.
enum class HostInput { File, Pipe };

// Runs the built test host once on the given input text, with its data folder "data" inside `dir`, and collects its
// output lines and exit code (-1 when it could not start or did not exit by itself).
inline HostRun run_host_on_text(
    const TempDir& dir, const std::string& text, const std::string& options = "", HostInput input = HostInput::File)
{
    auto input_path = dir / "input.jsonl";
    {
        std::ofstream out(input_path, std::ios::binary);
        out << text;
    }
    std::string host = std::string(TARNOVELLE_HOST_PATH) + " --data-dir '" + (dir / "data").string() + "' " + options;
    std::string command = input == HostInput::File ? host + " < '" + input_path.string() + "'"
                                                   : "cat '" + input_path.string() + "' | " + host;
    FILE* pipe = popen(command.c_str(), "r");
    HostRun run { {}, -1 };
    if (!pipe)
        return run;
    char buffer[65536];
    std::string output;
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    int status = pclose(pipe);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::size_t start = 0;
    for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1)
        run.lines.push_back(output.substr(start, end - start));
    return run;
}

// The same on the given input lines, each ended by a newline.
inline HostRun run_host(const TempDir& dir, const std::vector<std::string>& input, const std::string& options = "")
{
    std::string text;
    for (const auto& line : input)
        text += line + '\n';
    return run_host_on_text(dir, text, options);
}
