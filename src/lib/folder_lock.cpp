#include "lib/folder_lock.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace folder_lock {

namespace {

std::string system_text(int error_number)
{
    return std::error_code(error_number, std::generic_category()).message();
}

}

std::expected<FolderLock, Refusal> acquire(const std::filesystem::path& data_dir)
{
    auto path = data_dir / LOCK_FILE;
    // Close-on-exec: a restart replaces the process with the new program, which takes the lock afresh; a program the
    // window hands a link to must not inherit it.
    file_access::FileDescriptor descriptor(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, file_access::PRIVATE_FILE_MODE));
    if (!descriptor.is_open())
        return std::unexpected(Refusal { .held_elsewhere = false, .error = system_text(errno) });
    struct stat details { };
    if (::fstat(descriptor.get(), &details) != 0)
        return std::unexpected(Refusal { .held_elsewhere = false, .error = system_text(errno) });
    if (!S_ISREG(details.st_mode))
        return std::unexpected(
            Refusal { .held_elsewhere = false, .error = "the lock file " + path.string() + " is not a regular file" });
    for (;;) {
        if (::flock(descriptor.get(), LOCK_EX | LOCK_NB) == 0)
            return FolderLock(std::move(descriptor));
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return std::unexpected(Refusal { .held_elsewhere = true, .error = {} });
        return std::unexpected(Refusal { .held_elsewhere = false, .error = system_text(errno) });
    }
}

}
