#include <cstdlib>
#include <optional>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lib/folder_lock.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

// Set for the program this test starts in place of itself; names the data folder whose lock it was handed.
constexpr const char* CHILD_FOLDER = "TARNOVELLE_TEST_HANDED_LOCK_FOLDER";

// Whether another open of the lock file finds it held, as a second instance would.
bool lock_is_held(const fs::path& lock_file)
{
    int descriptor = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(descriptor);
    return held;
}

// A restart replaces the process with the program again: the lock it holds goes along, so that the folder is never
// free in between (another instance started in that moment would get in, and the restarted one be turned away).
// Here the test program replaces a child of itself, which holds the only open copy of the lock, with itself; the
// new program finds the folder still held, then takes the lock up as its own.
TEST(FolderLock, ARestartHandsTheHeldLockToTheNewProgram)
{
    TempDir dir;
    std::optional<folder_lock::FolderLock> lock;
    {
        auto acquired = folder_lock::acquire(dir.path());
        ASSERT_TRUE(acquired) << acquired.error().error;
        lock.emplace(std::move(*acquired));
    }
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(go[1]);
        char byte;
        // Only once the parent has let go of its copy is this the only holder.
        if (::read(go[0], &byte, 1) != 1)
            _exit(125);
        lock->keep_across_exec();
        ::setenv(CHILD_FOLDER, dir.path().c_str(), 1);
        ::execl("/proc/self/exe", "tarnovelle_tests", "--gtest_filter=FolderLockHandedOver.*", nullptr);
        _exit(126);
    }
    ::close(go[0]);
    lock.reset();
    ASSERT_EQ(::write(go[1], "x", 1), 1);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the restarted program found the folder free, or could not take it";
    EXPECT_FALSE(lock_is_held(dir / folder_lock::LOCK_FILE)) << "the lock ended with the restarted program";
}

// Runs only as the program started by the test above.
TEST(FolderLockHandedOver, TheRestartedProgramFindsTheFolderHeldAndTakesItUp)
{
    const char* folder = std::getenv(CHILD_FOLDER);
    if (!folder)
        GTEST_SKIP() << "runs as the restarted program of FolderLock.ARestartHandsTheHeldLockToTheNewProgram";
    fs::path data_dir(folder);
    ASSERT_TRUE(lock_is_held(data_dir / folder_lock::LOCK_FILE)) << "the folder was free across the exec";
    auto taken = folder_lock::acquire(data_dir);
    ASSERT_TRUE(taken) << (taken ? "" : taken.error().error);
    EXPECT_EQ(std::getenv(folder_lock::HANDED_OVER), nullptr) << "nothing started later sees the descriptor";
    EXPECT_TRUE(lock_is_held(data_dir / folder_lock::LOCK_FILE));
    auto second = folder_lock::acquire(data_dir);
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().held_elsewhere);
}

}
