#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

// The built test host as a child process, fed one request line at a time, for tests that must see a real start of
// the application or kill it half-way through a command.
class HostProcess {
public:
    // Starts `tarnovelle-host --data-dir DIR` with further arguments; its standard error goes to `stderr_path`.
    HostProcess(const std::filesystem::path& data_dir, const std::vector<std::string>& extra = {},
        const std::filesystem::path& stderr_path = "/dev/null")
    {
        // Writing to a host that has ended must fail the write, not end the test.
        std::signal(SIGPIPE, SIG_IGN);
        int to_child[2];
        int from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "cannot make pipes";
            return;
        }
        std::vector<std::string> arguments = { TARNOVELLE_HOST_PATH, "--data-dir", data_dir.string() };
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::string error_path = stderr_path.string();

        m_pid = fork();
        if (m_pid == 0) {
            dup2(to_child[0], STDIN_FILENO);
            dup2(from_child[1], STDOUT_FILENO);
            int error_file = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (error_file >= 0)
                dup2(error_file, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        m_input = to_child[1];
        m_output = from_child[0];
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;
    ~HostProcess()
    {
        if (m_pid > 0)
            kill_now();
        close_pipes();
    }

    bool send(const std::string& line)
    {
        std::string text = line + "\n";
        return write(m_input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next output line, or none when the host ended or stayed silent for the whole wait.
    std::optional<std::string> read_line(std::chrono::milliseconds wait = std::chrono::seconds(30))
    {
        auto deadline = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (auto end = m_buffer.find('\n'); end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd ready { m_output, POLLIN, 0 };
            int polled = poll(&ready, 1, static_cast<int>(left.count()));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                return std::nullopt;
            char chunk[65536];
            ssize_t got = read(m_output, chunk, sizeof chunk);
            if (got <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Sends a request and answers the first line that comes back.
    std::optional<std::string> call(const std::string& line)
    {
        if (!send(line))
            return std::nullopt;
        return read_line();
    }

    void kill_now()
    {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    // Closes the host's input, as the end of a request file does, and answers its exit code.
    int finish()
    {
        close(m_input);
        m_input = -1;
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    void close_pipes()
    {
        if (m_input >= 0)
            close(m_input);
        if (m_output >= 0)
            close(m_output);
        m_input = m_output = -1;
    }

    pid_t m_pid { -1 };
    int m_input { -1 };
    int m_output { -1 };
    std::string m_buffer;
};

// A request line for the host: the command and its arguments, with the id 1.
inline std::string host_request(const std::string& command, const nlohmann::json& arguments)
{
    return nlohmann::json({ { "id", 1 }, { "cmd", command }, { "args", arguments } }).dump();
}

// The value of a host's answer line; the test fails when there was no answer or the command was refused.
inline nlohmann::json host_answer_value(const std::optional<std::string>& line)
{
    EXPECT_TRUE(line);
    auto answer = nlohmann::json::parse(line.value_or("{}"));
    EXPECT_TRUE(answer.value("ok", false)) << line.value_or("no answer");
    return answer["value"];
}
