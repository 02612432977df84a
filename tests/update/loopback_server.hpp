/*
 * Runs one background thread that polls a listening socket, accepts a connection, reads the
 * request head and sends the stored answer, or a 404 for a path not in the table. The test thread
 * fills the table with set and reads the counters, so both maps are touched only under m_mutex.
 * Connections are handled one after another: a client that stalls holds up the next one and the
 * join in the destructor.
 */
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A small HTTP/1.1 server on 127.0.0.1 for the update tests: it answers GET requests from a table of paths, one
// request per connection, and counts what it was asked for.
class LoopbackServer {
public:
    struct Answer {
        int status { 200 };
        std::string body;
        // Without a length the body ends when the connection closes, as some servers send downloads.
        bool content_length { true };
    };

    LoopbackServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port; getsockname reads it back, so url() is right
        // once the constructor returns.
        address.sin_port = 0;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 16);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer()
    {
        // An idle loop sees the flag within about 20 ms, when its poll times out. The socket is
        // closed only after the join, when the loop can no longer poll it.
        m_stopping = true;
        m_thread.join();
        ::close(m_listener);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    void set(const std::string& path, Answer answer)
    {
        std::lock_guard guard(m_mutex);
        m_answers[path] = std::move(answer);
    }

    int requests(const std::string& path)
    {
        std::lock_guard guard(m_mutex);
        // operator[] adds a zero entry for a path never asked for, which leaves total_requests
        // unchanged.
        return m_requests[path];
    }

    int total_requests()
    {
        std::lock_guard guard(m_mutex);
        int total = 0;
        for (const auto& [path, count] : m_requests)
            total += count;
        return total;
    }

private:
    void serve()
    {
        while (!m_stopping) {
            pollfd waiting { .fd = m_listener, .events = POLLIN, .revents = 0 };
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            answer(connection);
            ::close(connection);
        }
    }

    void answer(int connection)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            request.append(buffer, static_cast<std::size_t>(got));
        }
        // For "GET /package HTTP/1.1" the spaces are at 3 and 12, so the path is the 8 characters
        // from index 4.
        auto first_space = request.find(' ');
        auto second_space = request.find(' ', first_space + 1);
        std::string path = request.substr(first_space + 1, second_space - first_space - 1);
        Answer found { .status = 404, .body = "not found" };
        {
            // Counted before the answer is sent, so a client that has its answer is already in the
            // count. The copy lets the lock go before the slow sending.
            std::lock_guard guard(m_mutex);
            ++m_requests[path];
            if (auto known = m_answers.find(path); known != m_answers.end())
                found = known->second;
        }
        std::string head = "HTTP/1.1 " + std::to_string(found.status) + " Answer\r\nConnection: close\r\n";
        if (found.content_length)
            head += "Content-Length: " + std::to_string(found.body.size()) + "\r\n";
        head += "\r\n";
        send_all(connection, head);
        send_all(connection, found.body);
        ::shutdown(connection, SHUT_WR);
    }

    static void send_all(int connection, std::string_view data)
    {
        while (!data.empty()) {
            // MSG_NOSIGNAL turns a client that hung up into an error return; SIGPIPE would by
            // default end the whole test process.
            ssize_t sent = ::send(connection, data.data(), data.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    int m_listener { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stopping { false };
    std::mutex m_mutex;
    std::map<std::string, Answer> m_answers;
    std::map<std::string, int> m_requests;
    std::thread m_thread;
};
