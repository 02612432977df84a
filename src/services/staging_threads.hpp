#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

// The threads of staging a bank file, kept apart from its rules. Reading a line needs nothing but its text and
// the layout, so a large file is read in parts side by side, each part by a thread of its own, while the calling
// thread goes on with the database (which only it ever touches). Once the rows are written, the texts they were
// read into are let go of on another thread while the transaction commits.
namespace staging_threads {

// Lines read by one thread before the file is split among several, and the most threads that read.
inline constexpr std::size_t LINES_PER_THREAD = 2'000;
inline constexpr std::size_t MOST_THREADS = 8;

// Reads the lines of a part; `first_number` is the file's line number of its first line.
template <class Part> using ReadRange = std::function<Part(std::span<const std::string_view>, std::int64_t)>;

// How many threads read `lines`: none below two parts' worth of lines, at most MOST_THREADS, and a processor
// left for the calling thread (but two threads read even on two processors).
std::size_t reading_threads(std::size_t lines);

// Every line, in parts that follow each other in the file's order; a part is waited for with its future's get().
// A small file is one part, read by the calling thread when it asks for it. `read` must be safe to call from
// several threads at once, and it and the lines must outlive the futures.
template <class Part>
std::vector<std::future<Part>> read_aside(
    std::span<const std::string_view> lines, std::int64_t first_number, const ReadRange<Part>& read)
{
    std::size_t threads = reading_threads(lines.size());
    std::vector<std::future<Part>> parts;
    if (threads <= 1) {
        parts.push_back(std::async(std::launch::deferred, read, lines, first_number));
        return parts;
    }
    std::size_t part = (lines.size() + threads - 1) / threads;
    for (std::size_t begin = 0; begin < lines.size(); begin += part)
        parts.push_back(std::async(std::launch::async, read, lines.subspan(begin, std::min(part, lines.size() - begin)),
            first_number + static_cast<std::int64_t>(begin)));
    return parts;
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
