#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "files/file_access.hpp"

// One application per data folder. Every process that opens a data folder (the window, the test host, the tools)
// holds an exclusive lock on the folder's lock file for its whole life. The kernel releases it when the process
// ends, however it ends. A restart that replaces the program hands the held lock to the new program, so that no
// other process can take the folder in between.
namespace folder_lock {

// The lock file in the data folder.
inline constexpr const char* LOCK_FILE = "corvanest.lock";

// What a second process on a folder that is in use is told, followed by the folder.
inline constexpr const char* ALREADY_RUNNING = "Tarnovelle is already running with this data folder";

// The environment variable that names the descriptor of a lock handed over through a restart.
inline constexpr const char* HANDED_OVER = "TARNOVELLE_FOLDER_LOCK_FD";

// The held lock; it ends with this object.
class FolderLock {
public:
    explicit FolderLock(files::FileDescriptor descriptor)
        : m_descriptor(std::move(descriptor))
    {
    }

    // Just before the process replaces itself with the program again: the descriptor stays open across the exec and
    // its number is left in the environment, where `acquire` in the new program takes it up.
    void keep_across_exec();

private:
    files::FileDescriptor m_descriptor;
};

struct Refusal {
    // The folder is held by another process: ALREADY_RUNNING applies.
    bool held_elsewhere = false;
    // The system's text otherwise.
    std::string error;
};

// Takes the lock of an existing data folder without waiting: a folder held by another process (or by another
// lock of this one) is refused at once. The lock file is made private (0600); a link, a folder or anything else
// but a regular file in its place is refused, named. A lock this process was handed through a restart, for the
// same lock file, is taken up instead of taken anew.
[[nodiscard]] std::expected<FolderLock, Refusal> acquire(const std::filesystem::path& data_dir);

}
