/*
 * Hands each file operation straight to the operating system and holds the process-wide pointer
 * that picks the implementation. Null stands for the real one, so nothing has to be installed
 * first. Replacements nest: each FileSystemInUse keeps the one it displaced, so they must end in
 * the reverse order of their creation.
 */
#include "files/file_system.hpp"

#include <atomic>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "files/file_access.hpp"

namespace files {

namespace {

class RealFileSystem final : public FileSystem {
public:
    int create_new(const std::filesystem::path& path, mode_t mode) override
    {
        return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
    }

    ssize_t write(int file, std::span<const std::uint8_t> bytes) override
    {
        return ::write(file, bytes.data(), bytes.size());
    }

    ssize_t copy_range(int source, int target, std::size_t size) override
    {
        // Null offsets make the kernel use and advance both files' own offsets, so a repeated call
        // carries on after a partial copy.
        return ::copy_file_range(source, nullptr, target, nullptr, size, 0);
    }

    int sync_file(int file) override { return ::fsync(file); }

    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return ::rename(from.c_str(), to.c_str());
    }

    int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    }

    int link(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return ::link(from.c_str(), to.c_str());
    }

    int sync_folder(const std::filesystem::path& folder) override
    {
        // A folder can only be opened for reading, which is enough for fsync; O_DIRECTORY makes
        // any other target fail.
        files::FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!directory.is_open())
            return -1;
        return ::fsync(directory.get());
    }
};

std::atomic<FileSystem*> current { nullptr };

}

FileSystem& FileSystem::real()
{
    // Built on the first call, so it is ready even for code that runs during static
    // initialisation.
    static RealFileSystem system;
    return system;
}

FileSystem& file_system()
{
    FileSystem* chosen = current.load(std::memory_order_acquire);
    return chosen ? *chosen : FileSystem::real();
}

FileSystemInUse::FileSystemInUse(FileSystem& replacement)
    : m_previous(current.exchange(&replacement, std::memory_order_acq_rel))
{
}

FileSystemInUse::~FileSystemInUse()
{
    current.store(m_previous, std::memory_order_release);
}

}
