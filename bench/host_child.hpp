#pragma once

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_ledger.hpp"

namespace bench {

// A built host started on a data folder, its standard error thrown away: its process and the two ends of its pipes.
struct HostChild {
    pid_t pid;
    int input;
    int output;
    // What was read from the host beyond the last answer line handed out.
    std::string pending {};

    void send(const std::string& line) const
    {
        for (std::size_t done = 0; done < line.size();) {
            ssize_t written = write(input, line.data() + done, line.size() - done);
            if (written <= 0)
                fail("cannot write to the host");
            done += static_cast<std::size_t>(written);
        }
    }

    // The next line of the host's output, read in large pieces: an answer may be megabytes long.
    std::string read_line()
    {
        std::size_t searched = 0;
        for (;;) {
            if (auto end = pending.find('\n', searched); end != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                return line;
            }
            searched = pending.size();
            char chunk[1 << 16];
            ssize_t got = read(output, chunk, sizeof chunk);
            if (got <= 0)
                fail("the host ended without answering");
            pending.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Closes its input and waits for it to end.
    void finish() const
    {
        close(input);
        close(output);
        waitpid(pid, nullptr, 0);
    }
};

inline HostChild start_host(const char* host, const std::filesystem::path& data)
{
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0)
        fail("cannot make pipes");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(to_child[0], STDIN_FILENO);
        dup2(from_child[1], STDOUT_FILENO);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execl(host, host, "--data-dir", data.c_str(), nullptr);
        _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    return { pid, to_child[1], from_child[0] };
}

}
