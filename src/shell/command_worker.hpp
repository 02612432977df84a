#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The one thread that runs the page's commands, one at a time in the order they arrived. Requests may come in
// before the worker is started (while start-up still runs); they wait in the queue and are answered after it.
class CommandWorker {
public:
    using Answerer = std::function<std::string(const std::string& request)>;
    using Reply = std::function<void(std::string answer)>; // called on the worker thread

    CommandWorker() = default;
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;
    ~CommandWorker() { stop(); }

    void submit(std::string request, Reply reply);
    void start(Answerer answerer);
    // Lets the command that runs finish, drops the ones still waiting and joins the thread.
    void stop();

private:
    struct Job {
        std::string request;
        Reply reply;
    };

    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    Answerer m_answerer;
    bool m_stopping { false };
    std::thread m_thread;
};
