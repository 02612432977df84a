/*
 * Runs helper programs as child processes and speaks HTTP to one of them, so that tests can drive
 * a browser window. VirtualDisplay keeps an Xvfb server in a Process and learns its display number
 * over a pipe; WebDriver keeps WebKitWebDriver in another and sends it JSON through http(). The
 * display comes first, because its name has to be in the environment handed to WebDriver. A helper
 * that fails to start is recorded, in an empty name() or in failure(), so callers check that
 * before sending commands, whereas a command answered with an error throws WebDriverError.
 */
#include "window/window_harness.hpp"

#include <array>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace window_test {

namespace {

// The result points into the strings of texts, so that vector must outlive it and stay unchanged.
// The closing null is how exec-style calls find the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Follows the shell's convention for signals: a child ended by SIGTERM (15) gives 143, one ended
// by SIGKILL (9) gives 137.
int exit_code(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

}

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
    const std::optional<std::filesystem::path>& output, int keep_fd)
{
    // Copies, because the spawn call takes pointers to non-const characters and the parameters are
    // const.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables = environment;
    auto argument_pointers = pointers(arguments);
    auto variable_pointers = pointers(variables);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (output) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Must follow the open above: it duplicates the already redirected output, so both streams
        // share one file offset and do not overwrite each other.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    (void)keep_fd; // inherited as it is: the caller made it without close-on-exec
    // Returns an error number instead of setting errno, and leaves the pid unspecified on failure,
    // hence the reset to -1 that started() relies on.
    if (posix_spawnp(
            &m_pid, arguments[0].c_str(), &actions, nullptr, argument_pointers.data(), variable_pointers.data())
        != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process()
{
    // Once a status is stored the child has been reaped and its pid may belong to another process;
    // a pid of -1 would make kill signal a whole set of processes.
    if (m_pid <= 0 || m_status)
        return;
    kill(m_pid, SIGTERM);
    if (wait(5s))
        return;
    kill(m_pid, SIGKILL);
    // Reaps the killed child, which would otherwise remain a zombie.
    wait(5s);
}

std::optional<int> Process::wait(std::chrono::milliseconds timeout)
{
    // A child can be reaped only once, so later calls answer from the stored status.
    if (m_status || m_pid <= 0)
        return m_status;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        // Polls before looking at the deadline, so wait(0ms) still checks once and serves as a
        // test of whether the child has ended.
        pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = exit_code(status);
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

std::vector<std::string> environment_with(const std::vector<std::string>& overrides)
{
    std::vector<std::string> result;
    for (char** variable = environ; *variable; ++variable) {
        std::string_view entry = *variable;
        auto name = entry.substr(0, entry.find('='));
        bool replaced = false;
        // Compares whole names up to the equals sign: an override DISPLAY=:5 drops the inherited
        // DISPLAY=:0 but keeps WAYLAND_DISPLAY. An override with nothing after the sign sets an
        // empty value; it does not unset the variable.
        for (const auto& override : overrides)
            replaced = replaced || std::string_view(override).substr(0, override.find('=')) == name;
        if (!replaced)
            result.emplace_back(entry);
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

VirtualDisplay::VirtualDisplay()
{
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return;
    // Only the read end is closed on exec; the write end has to survive into Xvfb, which is told
    // its number through -displayfd.
    fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
    m_server.emplace(std::vector<std::string> { "Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                         "1600x1000x24", "-nolisten", "tcp", "-ac", "-noreset" },
        environment_with({}), std::nullopt, pipe_fds[1]);
    // The parent's copy must go before reading: while it is open, the read below would never see
    // end of file if the server died.
    close(pipe_fds[1]);
    std::string number;
    char c;
    // Xvfb writes the display number once it accepts clients; a server that cannot start closes the pipe.
    while (m_server->started() && read(pipe_fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(pipe_fds[0]);
    if (!number.empty())
        m_name = ":" + number;
}

HttpAnswer http(const std::string& method, int port, const std::string& path, const std::string& body)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Nothing the tests ask takes this long; a stuck peer fails the test instead of hanging it.
    timeval limit { .tv_sec = 120, .tv_usec = 0 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return {};
    }
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nConnection: close\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
        // A send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error return instead of a SIGPIPE that would end the test process.
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            close(fd);
            return {};
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    std::array<char, 65536> buffer;
    // The request asked for Connection: close, so the end of the stream marks the end of the
    // answer and no Content-Length is needed.
    for (ssize_t n; (n = recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
        answer.append(buffer.data(), static_cast<std::size_t>(n));
    close(fd);

    HttpAnswer result;
    // Twelve characters are the shortest text holding a status: in "HTTP/1.1 200" the code sits at
    // offset 9.
    if (answer.size() < 12 || !answer.starts_with("HTTP/1."))
        return result;
    result.status = std::stoi(answer.substr(9, 3));
    auto header_end = answer.find("\r\n\r\n");
    if (header_end == std::string::npos)
        return result;
    std::string headers = answer.substr(0, header_end);
    std::string payload = answer.substr(header_end + 4);
    if (headers.find("Transfer-Encoding: chunked") != std::string::npos
        || headers.find("transfer-encoding: chunked") != std::string::npos) {
        std::string joined;
        std::size_t at = 0;
        // Each chunk is a hexadecimal size line, the data and a CRLF. For "5\r\nhello\r\n0\r\n",
        // line_end is 1, the data starts at 3 and the next size line at 1 + 2 + 5 + 2 = 10, where
        // size 0 ends the loop.
        for (;;) {
            auto line_end = payload.find("\r\n", at);
            if (line_end == std::string::npos)
                break;
            std::size_t size = std::stoul(payload.substr(at, line_end - at), nullptr, 16);
            if (size == 0)
                break;
            joined += payload.substr(line_end + 2, size);
            at = line_end + 2 + size + 2;
        }
        payload = std::move(joined);
    }
    result.body = std::move(payload);
    return result;
}

int free_loopback_port()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, which asks the kernel to pick a free one; getsockname then
    // reads back its choice.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

WebDriver::WebDriver(const std::vector<std::string>& environment, const std::filesystem::path& binary)
{
    m_port = free_loopback_port();
    m_driver.emplace(std::vector<std::string> { "WebKitWebDriver", "--port=" + std::to_string(m_port) }, environment);
    if (!m_driver->started()) {
        m_failure = "WebKitWebDriver could not be started";
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (http("GET", m_port, "/status").status != 200) {
        // Also stops as soon as the driver has exited, rather than asking a dead process for the
        // full 30 seconds.
        if (std::chrono::steady_clock::now() > deadline || m_driver->wait(0ms)) {
            m_failure = "WebKitWebDriver did not answer";
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    // A script dialog that the window let through stays open for a test to find, rather than being dismissed by the
    // driver at the next command.
    nlohmann::json capabilities = { { "capabilities",
        { { "alwaysMatch",
            { { "unhandledPromptBehavior", "ignore" },
                { "webkitgtk:browserOptions",
                    { { "binary", binary.string() },
                        { "args", nlohmann::json::array({ "--automation" }) } } } } } } } };
    auto answer = http("POST", m_port, "/session", capabilities.dump());
    // With exceptions off, a body that is not JSON gives a discarded value, which has to be ruled
    // out before it is indexed.
    auto parsed = nlohmann::json::parse(answer.body, nullptr, false);
    if (answer.status != 200 || parsed.is_discarded() || !parsed["value"].contains("sessionId")) {
        m_failure = "no session: " + std::to_string(answer.status) + " " + answer.body;
        return;
    }
    m_session = parsed["value"]["sessionId"].get<std::string>();
}

WebDriver::~WebDriver()
{
    // Runs before the members are destroyed, so the driver is still alive to end the session and
    // its browser.
    if (!m_session.empty())
        http("DELETE", m_port, "/session/" + m_session);
}

nlohmann::json WebDriver::command(const std::string& method, const std::string& path, const nlohmann::json& body)
{
    auto answer = http(method, m_port, "/session/" + m_session + path, body.is_null() ? std::string() : body.dump());
    auto parsed = nlohmann::json::parse(answer.body, nullptr, false);
    if (answer.status != 200 || parsed.is_discarded()) {
        // Stays empty when the answer carries no WebDriver error object, as when nothing answered;
        // callers that compare codes then see no match.
        std::string code;
        if (!parsed.is_discarded() && parsed["value"].is_object() && parsed["value"]["error"].is_string())
            code = parsed["value"]["error"].get<std::string>();
        throw WebDriverError(code, method + " " + path + ": " + std::to_string(answer.status) + " " + answer.body);
    }
    return parsed["value"];
}

nlohmann::json WebDriver::execute(const std::string& script, const nlohmann::json& arguments)
{
    return command("POST", "/execute/sync", { { "script", script }, { "args", arguments } });
}

nlohmann::json WebDriver::execute_async(const std::string& script, const nlohmann::json& arguments)
{
    // The driver appends a callback as the script's last argument, and the answer is what the
    // script passes to it.
    return command("POST", "/execute/async", { { "script", script }, { "args", arguments } });
}

}
