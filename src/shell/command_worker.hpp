#pragma once

#include <atomic>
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
    // Lets the command that runs finish and drops the ones still waiting; finished() tells when the thread is
    // done, stop() also waits for it.
    void request_stop();
    bool finished() const { return m_finished; }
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
    std::atomic<bool> m_finished { true };
    std::thread m_thread;
};
