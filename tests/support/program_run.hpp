#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.hpp"

struct ProgramRun {
    int exit_code; // -1 when the program could not start or did not exit by itself
    std::string out;
    std::string err;
};

// Runs a built program to its end in the folder `cwd`, with TMPDIR set to `tmp` and its standard input empty, so a
// test can see what it printed and whether it left anything behind in either folder. The two output files are
// written into `capture`, which should be neither of the two.
inline ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& cwd, const std::filesystem::path& tmp, const std::filesystem::path& capture)
{
    std::vector<std::string> command = { program };
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const std::string out_path = (capture / "stdout").string();
    const std::string err_path = (capture / "stderr").string();
    const std::string tmp_text = tmp.string();
    const std::string cwd_text = cwd.string();

    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || chdir(cwd_text.c_str()) != 0)
            _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        setenv("TMPDIR", tmp_text.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ProgramRun run { -1, {}, {} };
    if (pid < 0)
        return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = test_files::read(out_path);
    run.err = test_files::read(err_path);
    return run;
}
