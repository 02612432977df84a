#include "lib/folder_lock.hpp"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/utf8_text.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace folder_lock {

namespace {

std::string system_text(int error_number)
{
    return std::error_code(error_number, std::generic_category()).message();
}

// The descriptor named in the environment by the program this one replaced, when it is the lock file at `path` and
// holds its lock. The variable is taken out of the environment either way, so that nothing started later sees it.
std::optional<files::FileDescriptor> handed_over(const std::filesystem::path& path)
{
    const char* named = std::getenv(HANDED_OVER);
    if (!named)
        return std::nullopt;
    std::string_view digits(named);
    int descriptor = -1;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), descriptor);
    ::unsetenv(HANDED_OVER);
    if (error != std::errc() || end != digits.data() + digits.size() || descriptor < 0)
        return std::nullopt;
    struct stat held { };
    struct stat named_file { };
    if (::fstat(descriptor, &held) != 0 || ::lstat(path.c_str(), &named_file) != 0 || !S_ISREG(held.st_mode)
        || held.st_dev != named_file.st_dev || held.st_ino != named_file.st_ino)
        return std::nullopt;
    // The lock belongs to the open file the descriptor names: taking it again succeeds only if it is held there.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
        return std::nullopt;
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    return files::FileDescriptor(descriptor);
}

}

void FolderLock::keep_across_exec()
{
    if (!m_descriptor.is_open())
        return;
    int flags = ::fcntl(m_descriptor.get(), F_GETFD);
    if (flags < 0 || ::fcntl(m_descriptor.get(), F_SETFD, flags & ~FD_CLOEXEC) != 0)
        return;
    ::setenv(HANDED_OVER, std::to_string(m_descriptor.get()).c_str(), 1);
}

std::expected<FolderLock, Refusal> acquire(const std::filesystem::path& data_dir)
{
    auto path = data_dir / LOCK_FILE;
    if (auto kept = handed_over(path))
        return FolderLock(std::move(*kept));
    // Looked at before it is opened: a link would be refused by the open with a text that names no file, and a
    // folder with one that names no lock.
    if (auto kind = files::kind_other_than_file(path, files::Links::Refuse))
        return std::unexpected(Refusal { .held_elsewhere = false,
            .error = "the lock file " + text::path_text(path) + " is " + *kind
                + ", not a file. Move it out of the data folder, then start Tarnovelle again." });
    // Close-on-exec: a restart replaces the process with the new program, which takes the lock afresh; a program the
    // window hands a link to must not inherit it.
    files::FileDescriptor descriptor(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, files::PRIVATE_FILE_MODE));
    if (!descriptor.is_open())
        return std::unexpected(Refusal { .held_elsewhere = false, .error = system_text(errno) });
    struct stat details { };
    if (::fstat(descriptor.get(), &details) != 0)
        return std::unexpected(Refusal { .held_elsewhere = false, .error = system_text(errno) });
    if (!S_ISREG(details.st_mode))
        return std::unexpected(Refusal { .held_elsewhere = false,
            .error = "the lock file " + text::path_text(path)
                + " is not a file. Move it out of the data folder, then start Tarnovelle again." });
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
