/*
 * Collects work under a mutex and lets one GLib idle callback run it in batches, outside the lock.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

MainThread::MainThread()
    : m_thread(std::this_thread::get_id())
{
}

void MainThread::post(std::function<void()> work)
{
    std::lock_guard guard(m_mutex);
    m_queue.push_back(std::move(work));
    if (m_scheduled)
        return;
    m_scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainThread::drain, this, nullptr);
}

int MainThread::drain(void* self_pointer)
{
    auto& self = *static_cast<MainThread*>(self_pointer);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard guard(self.m_mutex);
        batch.swap(self.m_queue);
        // Cleared before the batch runs, so work posted by the batch itself schedules a new drain.
        self.m_scheduled = false;
    }
    for (auto& work : batch)
        work();
    return G_SOURCE_REMOVE;
}
