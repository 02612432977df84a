#include "services/staging_threads.hpp"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace staging_threads {

std::size_t usable_processors()
{
    // The processors this process may run on: fewer than the machine has when it is bound to some of them, and
    // then more reading threads than those only take turns with the calling thread.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t reading_threads(std::size_t lines)
{
    return std::min<std::size_t>(
        { lines / LINES_PER_THREAD, MOST_THREADS, std::max<std::size_t>(3, usable_processors()) - 1 });
}

std::size_t reading_parts(std::size_t lines, std::size_t threads)
{
    if (threads == 0)
        return 1;
    std::size_t rounds = (lines + threads * LINES_PER_THREAD - 1) / (threads * LINES_PER_THREAD);
    return threads * std::max<std::size_t>(1, rounds);
}

}
