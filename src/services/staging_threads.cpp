#include "services/staging_threads.hpp"

#include <algorithm>
#include <thread>

namespace staging_threads {

std::size_t reading_threads(std::size_t lines)
{
    return std::min<std::size_t>(
        { lines / LINES_PER_THREAD, MOST_THREADS, std::max(3u, std::thread::hardware_concurrency()) - 1 });
}

}
