#include "services/staging_threads.hpp"

#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sched.h>

namespace {

// The calling thread bound to the first of its processors while it lives, as `taskset` binds a whole program.
class OneProcessor {
public:
    OneProcessor()
    {
        CPU_ZERO(&m_saved);
        m_bound = sched_getaffinity(0, sizeof m_saved, &m_saved) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE && m_bound; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &one);
                m_bound = sched_setaffinity(0, sizeof one, &one) == 0;
                return;
            }
        }
        m_bound = false;
    }
    ~OneProcessor()
    {
        if (m_bound)
            sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    bool bound() const { return m_bound; }

private:
    cpu_set_t m_saved;
    bool m_bound = false;
};

// A program bound to fewer processors than the machine has reads with threads for those alone, one left for the
// calling thread: more would only take turns with it.
TEST(StagingThreads, ReadingThreadsCountTheProcessorsTheProgramMayUse)
{
    OneProcessor one;
    ASSERT_TRUE(one.bound());
    EXPECT_EQ(staging_threads::usable_processors(), 1u);
    // Two threads read even on one or two processors.
    EXPECT_EQ(staging_threads::reading_threads(20'000), 2u);
    EXPECT_EQ(staging_threads::reading_threads(3'999), 1u);
}

// Each thread reads as many parts, of at most 2,000 lines where the threads allow.
TEST(StagingThreads, PartsAreAsManyPerThreadAndSmall)
{
    struct Case {
        std::size_t lines;
        std::size_t threads;
        std::size_t parts;
    };
    const Case cases[] = {
        { 4'000, 2, 2 },
        { 9'000, 3, 6 },
        { 20'000, 3, 12 },
        { 20'000, 8, 16 },
        { 60'000, 8, 32 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        SCOPED_TRACE(c.threads);
        std::size_t parts = staging_threads::reading_parts(c.lines, c.threads);
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(parts % c.threads, 0u);
    }
}

// The parts come in the file's order, each line in exactly one, numbered from the first line's number, whatever
// thread read them; a part that throws hands its exception to the one who waits for it.
TEST(StagingThreads, PartsFollowEachOtherInTheFilesOrder)
{
    std::vector<std::string_view> lines(20'011, "line");
    struct Part {
        std::int64_t first;
        std::size_t size;
        std::thread::id reader;
    };
    const staging_threads::ReadRange<Part> read = [](std::span<const std::string_view> part, std::int64_t first) {
        if (first == -1)
            throw std::runtime_error("unreadable");
        return Part { first, part.size(), std::this_thread::get_id() };
    };
    auto reading = staging_threads::read_aside<Part>(lines, 2, read);
    ASSERT_GT(reading.parts.size(), staging_threads::reading_threads(lines.size()));
    std::int64_t next = 2;
    std::set<std::thread::id> readers;
    for (auto& future : reading.parts) {
        Part part = future.get();
        EXPECT_EQ(part.first, next);
        EXPECT_GT(part.size, 0u);
        next += static_cast<std::int64_t>(part.size);
        readers.insert(part.reader);
    }
    EXPECT_EQ(next, 2 + static_cast<std::int64_t>(lines.size()));
    EXPECT_FALSE(readers.contains(std::this_thread::get_id()));

    auto failing = staging_threads::read_aside<Part>(std::span(lines).first(8'000), -1, read);
    EXPECT_THROW(failing.parts.front().get(), std::runtime_error);
}

}
