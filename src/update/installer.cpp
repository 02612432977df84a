#include "update/installer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace update {

namespace {

std::string system_error(std::string_view what, const std::filesystem::path& path, int error)
{
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

bool write_all(int fd, std::span<const std::uint8_t> contents)
{
    while (!contents.empty()) {
        ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        contents = contents.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

}

std::optional<std::filesystem::path> running_executable()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty())
        return std::nullopt;
    return path;
}

StagedExecutable::StagedExecutable(std::filesystem::path executable, std::filesystem::path staged, int fd)
    : m_executable(std::move(executable))
    , m_staged(std::move(staged))
    , m_fd(fd)
{
}

StagedExecutable::StagedExecutable(StagedExecutable&& other) noexcept
    : m_executable(std::move(other.m_executable))
    , m_staged(std::move(other.m_staged))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_committed(std::exchange(other.m_committed, true))
{
}

StagedExecutable::~StagedExecutable()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed)
        ::unlink(m_staged.c_str());
}

Expected<StagedExecutable> StagedExecutable::create(const std::filesystem::path& executable)
{
    struct stat status { };
    if (::stat(executable.c_str(), &status) != 0)
        return fail(ErrorKind::Install, system_error("cannot read", executable, errno));
    if (!S_ISREG(status.st_mode))
        return fail(ErrorKind::Install, executable.string() + " is not a regular file");
    // Beside the executable, so the final rename stays inside one file system and replaces it in one step.
    std::string name_template
        = (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX")).string();
    int fd = ::mkostemp(name_template.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(ErrorKind::Install, system_error("cannot write into the folder", executable.parent_path(), errno));
    StagedExecutable staged(executable, name_template, fd);
    if (::fchmod(fd, status.st_mode & 07777) != 0)
        return fail(ErrorKind::Install, system_error("cannot set the mode of", staged.m_staged, errno));
    return staged;
}

Expected<void> StagedExecutable::commit(std::span<const std::uint8_t> contents)
{
    if (m_fd < 0 || m_committed)
        return fail(ErrorKind::Install, "the new executable was already installed");
    if (!write_all(m_fd, contents))
        return fail(ErrorKind::Install, system_error("cannot write", m_staged, errno));
    if (::fsync(m_fd) != 0)
        return fail(ErrorKind::Install, system_error("cannot flush", m_staged, errno));
    int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        return fail(ErrorKind::Install, system_error("cannot close", m_staged, errno));
    if (::rename(m_staged.c_str(), m_executable.c_str()) != 0)
        return fail(ErrorKind::Install, system_error("cannot replace", m_executable, errno));
    m_committed = true;
    auto folder = m_executable.parent_path();
    if (int folder_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        folder_fd >= 0) {
        // The new file is in place either way; a folder that cannot be flushed only weakens the crash guarantee.
        ::fsync(folder_fd);
        ::close(folder_fd);
    }
    return {};
}

UpdateError restart_executable(const std::filesystem::path& executable, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    if (argv.empty())
        argv.push_back(const_cast<char*>(executable.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(executable.c_str(), argv.data());
    return { ErrorKind::Install, system_error("cannot start", executable, errno) };
}

}
