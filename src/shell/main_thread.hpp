#pragma once

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

// Work handed to the GTK main thread from other threads, run there in the order it was posted. GTK and the web
// view may only be touched on that thread; the command worker goes through here for events, dialogs and links.
class MainThread {
public:
    // Must be made on the main thread, which it remembers.
    MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    bool is_current() const { return std::this_thread::get_id() == m_thread; }

    void post(std::function<void()> work);

    // Runs the work on the main thread and waits for its result; on the main thread itself it simply runs it.
    template <class F> auto call(F work) -> std::invoke_result_t<F>
    {
        if (is_current())
            return work();
        std::packaged_task<std::invoke_result_t<F>()> task(std::move(work));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }

private:
    static int drain(void* self);

    std::thread::id m_thread;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
    bool m_scheduled { false };
};
