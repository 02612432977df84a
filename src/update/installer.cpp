/*
 * Replaces an executable on disk through a staged file in the same folder, and starts a program in
 * place of the current process. After create, either commit takes the whole contents at once, or
 * append, check_written and install_written take them in steps. The staged file held in the object
 * is the state they share: commit and install_written move it out, and later calls then answer an
 * Install error. The caller keeps the order of the steps: install_written renames whatever has
 * been appended, so it belongs after a check_written that succeeded.
 */
#include "update/installer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace update {

namespace {

std::string system_error(std::string_view what, const std::filesystem::path& path, int error)
{
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

}

std::optional<std::filesystem::path> running_executable()
{
    // With an error code passed in, an unreadable link gives an empty answer instead of an
    // exception.
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty())
        return std::nullopt;
    return path;
}

StagedExecutable::StagedExecutable(std::filesystem::path executable, files::DurableFile file)
    : m_executable(std::move(executable))
    , m_file(std::move(file))
{
}

Result<StagedExecutable> StagedExecutable::create(const std::filesystem::path& executable)
{
    // stat follows symbolic links, so the type and mode are those of the file a link leads to.
    struct stat status { };
    if (::stat(executable.c_str(), &status) != 0)
        return fail(ErrorKind::Install, system_error("cannot read", executable, errno));
    if (!S_ISREG(status.st_mode))
        return fail(ErrorKind::Install, executable.string() + " is not a regular file");
    // Beside the executable, so the final rename stays inside one file system and replaces it in one step; with
    // the executable's own mode, which the rename keeps.
    auto folder = executable.parent_path();
    // The mask keeps the nine permission bits and drops the file type and the set-user-ID bit:
    // 0104755 becomes 0755. For an executable named tool the name begins with ".tool.update-".
    auto file = files::DurableFile::create(
        folder, "." + executable.filename().string() + ".update-", "", status.st_mode & 0777);
    if (!file)
        return fail(ErrorKind::Install,
            "cannot write into the folder " + folder.string() + ": " + std::string(file.error().message()));
    return StagedExecutable(executable, std::move(*file));
}

Result<void> StagedExecutable::commit(std::span<const std::uint8_t> contents)
{
    if (!m_file)
        return fail(ErrorKind::Install, "the new executable was already installed");
    // Taken out first: a failed commit leaves nothing to try again, and the staged file goes with it.
    files::DurableFile file = std::move(*m_file);
    // An optional that was moved from still counts as holding a value; the reset is what makes the
    // next call's check refuse.
    m_file.reset();
    auto failed = [&](std::string_view what, const std::filesystem::path& path, const AppError& error) {
        return fail(ErrorKind::Install, std::string(what) + " " + path.string() + ": " + std::string(error.message()));
    };
    // The order matters: the bytes must be on the disk before the executable's name leads to them,
    // or a power cut could leave that name on incomplete contents.
    if (auto written = file.write(contents); !written)
        return failed("cannot write", file.path(), written.error());
    if (auto flushed = file.flush(); !flushed)
        return failed("cannot flush", file.path(), flushed.error());
    if (auto closed = file.close(); !closed)
        return failed("cannot close", file.path(), closed.error());
    if (auto moved = file.move_onto(m_executable, files::Replace::Existing); !moved)
        return failed("cannot replace", m_executable, moved.error());
    return {};
}

// Pieces land in the order of the calls. A failed write keeps the staged file in the object, so
// later calls are not refused here; the caller has to stop at the first error.
Result<void> StagedExecutable::append(std::span<const std::uint8_t> piece)
{
    if (!m_file)
        return fail(ErrorKind::Install, "the new executable was already installed");
    if (auto written = m_file->write(piece); !written)
        return fail(ErrorKind::Install,
            "cannot write " + m_file->path().string() + ": " + std::string(written.error().message()));
    return {};
}

Result<void> StagedExecutable::check_written(const std::function<Result<void>(std::span<const std::uint8_t>)>& check)
{
    if (!m_file)
        return fail(ErrorKind::Install, "the new executable was already installed");
    if (auto flushed = m_file->flush(); !flushed)
        return fail(ErrorKind::Install,
            "cannot flush " + m_file->path().string() + ": " + std::string(flushed.error().message()));
    // Read back through a descriptor of its own: what is checked is what lies on the disk.
    files::FileDescriptor reader(::open(m_file->path().c_str(), O_RDONLY | O_CLOEXEC));
    if (!reader.is_open())
        return fail(ErrorKind::Install, system_error("cannot read", m_file->path(), errno));
    struct stat status { };
    if (::fstat(reader.get(), &status) != 0)
        return fail(ErrorKind::Install, system_error("cannot read", m_file->path(), errno));
    auto size = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file reaches the check as an empty span and the
    // check decides about it.
    if (size == 0)
        return check({});
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, reader.get(), 0);
    if (mapped == MAP_FAILED)
        return fail(ErrorKind::Install, system_error("cannot read", m_file->path(), errno));
    // The span points into the mapping and ends with it, so the check must not keep it. The answer
    // is held until the mapping is released, for a refusal as for a success.
    auto checked = check({ static_cast<const std::uint8_t*>(mapped), size });
    ::munmap(mapped, size);
    return checked;
}

// Ends the stepped path with the last two steps of commit. It calls no flush itself but builds on
// the one in check_written, so nothing may be appended between the two.
Result<void> StagedExecutable::install_written()
{
    if (!m_file)
        return fail(ErrorKind::Install, "the new executable was already installed");
    files::DurableFile file = std::move(*m_file);
    m_file.reset();
    // Closed before the rename, as Linux refuses to execute a file that is still open for writing.
    if (auto closed = file.close(); !closed)
        return fail(
            ErrorKind::Install, "cannot close " + file.path().string() + ": " + std::string(closed.error().message()));
    if (auto moved = file.move_onto(m_executable, files::Replace::Existing); !moved)
        return fail(ErrorKind::Install,
            "cannot replace " + m_executable.string() + ": " + std::string(moved.error().message()));
    return {};
}

AppError restart_executable(const std::filesystem::path& executable, const std::vector<std::string>& arguments)
{
    // The pointers borrow the strings of the two parameters. execv takes them as non-const but
    // does not change them, hence the casts.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    if (argv.empty())
        argv.push_back(const_cast<char*>(executable.c_str()));
    argv.push_back(nullptr);
    // execv discards this process's memory, and with it any output still waiting in stdio buffers,
    // so those are written out first.
    std::fflush(nullptr);
    ::execv(executable.c_str(), argv.data());
    return update_error(ErrorKind::Install, system_error("cannot start", executable, errno));
}

}
