#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

// The threads of staging a bank file, kept apart from its rules. Reading a line needs nothing but its text and
// the layout, so a large file is read in parts side by side, each part by a thread of its own, while the calling
// thread goes on with the database (which only it ever touches). Once the rows are written, the texts they were
// read into are let go of on another thread while the transaction commits.
namespace staging_threads {

// Lines read by one thread before the file is split among several (and the most lines of a part where the threads
// allow), and the most threads that read.
inline constexpr std::size_t LINES_PER_THREAD = 2'000;
inline constexpr std::size_t MOST_THREADS = 8;

// Reads the lines of a part; `first_number` is the file's line number of its first line.
template <class Part> using ReadRange = std::function<Part(std::span<const std::string_view>, std::int64_t)>;

// The processors the process may run on.
std::size_t usable_processors();

// How many threads read `lines`: none below two parts' worth of lines, at most MOST_THREADS, and one of the usable
// processors left for the calling thread (but two threads read even on two processors).
std::size_t reading_threads(std::size_t lines);

// How many parts the threads read `lines` in: each thread reads as many, none of more than LINES_PER_THREAD lines
// where the threads allow, so that the calling thread can go on with the first parts while the last are read.
std::size_t reading_parts(std::size_t lines, std::size_t threads);

// The parts of a file being read, in the file's order: a part is waited for with its future's get(). Destroying
// it waits for the threads that read.
template <class Part> class Reading {
public:
    std::vector<std::future<Part>> parts;

private:
    template <class P>
    friend Reading<P> read_aside(std::span<const std::string_view>, std::int64_t, const ReadRange<P>&);
    std::vector<std::future<void>> m_threads;
};

// Every line, in parts that follow each other in the file's order, read by threads that each take the next part
// not yet taken. A small file is one part, read by the calling thread when it asks for it. `read` must be safe to
// call from several threads at once, and it and the lines must outlive the reading.
template <class Part>
Reading<Part> read_aside(
    std::span<const std::string_view> lines, std::int64_t first_number, const ReadRange<Part>& read)
{
    Reading<Part> reading;
    std::size_t threads = reading_threads(lines.size());
    if (threads <= 1) {
        reading.parts.push_back(std::async(std::launch::deferred, read, lines, first_number));
        return reading;
    }
    struct Shared {
        std::vector<std::promise<Part>> promises;
        std::vector<std::size_t> begins;
        std::atomic<std::size_t> next { 0 };
    };
    auto shared = std::make_shared<Shared>();
    std::size_t count = reading_parts(lines.size(), threads);
    std::size_t size = (lines.size() + count - 1) / count;
    for (std::size_t begin = 0; begin < lines.size(); begin += size) {
        shared->begins.push_back(begin);
        reading.parts.push_back(shared->promises.emplace_back().get_future());
    }
    for (std::size_t thread = 0; thread < threads; ++thread)
        reading.m_threads.push_back(std::async(std::launch::async, [shared, lines, first_number, size, &read] {
            for (std::size_t n; (n = shared->next.fetch_add(1)) < shared->begins.size();) {
                std::size_t begin = shared->begins[n];
                try {
                    shared->promises[n].set_value(read(lines.subspan(begin, std::min(size, lines.size() - begin)),
                        first_number + static_cast<std::int64_t>(begin)));
                } catch (...) {
                    shared->promises[n].set_exception(std::current_exception());
                }
            }
        }));
    return reading;
}

// Destroys `held` on a thread of its own; here, when no thread can be started. The future waits for that thread
// when it is destroyed.
template <class Held> std::future<void> let_go_aside(Held held)
{
    try {
        return std::async(std::launch::async, [held = std::move(held)]() mutable { Held gone = std::move(held); });
    } catch (const std::system_error&) {
        return {};
    }
}

}
