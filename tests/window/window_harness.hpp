#pragma once

// What the window tests run on: a virtual X display of their own, processes started and ended by the test, and
// a small WebDriver client for WebKitWebDriver on loopback.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

namespace window_test {

using namespace std::chrono_literals;

// A child process; ended (TERM, then KILL) when the object goes.
class Process {
public:
    // Starts the program with the arguments and the environment; standard output and error go to the given
    // file when one is named.
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
        const std::optional<std::filesystem::path>& output = std::nullopt, int keep_fd = -1);
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // The exit code (128 + signal for a signal), or none when it has not ended within the time.
    std::optional<int> wait(std::chrono::milliseconds timeout);

private:
    pid_t m_pid { -1 };
    std::optional<int> m_status;
};

// The environment of this process with the given variables set (NAME=VALUE) in place of its own.
std::vector<std::string> environment_with(const std::vector<std::string>& overrides);

// An Xvfb display that nobody else uses, gone with the object.
class VirtualDisplay {
public:
    VirtualDisplay();
    const std::string& name() const { return m_name; } // ":N"; empty when Xvfb could not start

private:
    std::optional<Process> m_server;
    std::string m_name;
};

struct HttpAnswer {
    int status { 0 };
    std::string body;
};

// One HTTP/1.1 request to 127.0.0.1; status 0 when nothing answered.
HttpAnswer http(const std::string& method, int port, const std::string& path, const std::string& body = {});

int free_loopback_port();

// A WebDriver command's error answer: the error code ("no such frame", ...) and the whole answer.
class WebDriverError : public std::runtime_error {
public:
    WebDriverError(std::string code, const std::string& what)
        : std::runtime_error(what)
        , m_code(std::move(code))
    {
    }
    const std::string& code() const { return m_code; }

private:
    std::string m_code;
};

// A WebDriver session on our own binary, started by WebKitWebDriver with the automation flag.
class WebDriver {
public:
    WebDriver(const std::vector<std::string>& environment, const std::filesystem::path& binary);
    ~WebDriver();

    bool has_session() const { return !m_session.empty(); }
    const std::string& failure() const { return m_failure; }

    // The value of a WebDriver command's answer; throws a WebDriverError with the answer when it is an error.
    nlohmann::json command(const std::string& method, const std::string& path, const nlohmann::json& body = {});
    nlohmann::json execute(const std::string& script, const nlohmann::json& arguments = nlohmann::json::array());
    nlohmann::json execute_async(const std::string& script, const nlohmann::json& arguments = nlohmann::json::array());

private:
    int m_port { 0 };
    std::optional<Process> m_driver;
    std::string m_session;
    std::string m_failure;
};

}
