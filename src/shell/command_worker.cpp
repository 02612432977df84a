/*
 * A mutex-guarded queue feeds one thread: submit() adds jobs, and run() takes them from the front
 * and answers each outside the lock, so requests can still be queued while a command runs.
 */
#include "shell/command_worker.hpp"

void CommandWorker::submit(std::string request, Reply reply)
{
    {
        std::lock_guard guard(m_mutex);
        if (m_stopping)
            return;
        m_jobs.push_back({ std::move(request), std::move(reply) });
    }
    m_wake.notify_one();
}

void CommandWorker::start(Answerer answerer)
{
    m_answerer = std::move(answerer);
    m_finished = false;
    m_thread = std::thread([this] { run(); });
}

void CommandWorker::request_stop()
{
    // Emptied under the lock but destroyed after it, so the destructors of the dropped replies do
    // not run while the mutex is held.
    std::deque<Job> dropped;
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        dropped.swap(m_jobs);
    }
    m_wake.notify_one();
}

void CommandWorker::stop()
{
    request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

void CommandWorker::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping) {
                m_finished = true;
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job.reply(m_answerer(job.request));
    }
}
