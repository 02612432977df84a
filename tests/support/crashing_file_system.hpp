#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "files/file_system.hpp"
#include "support/files.hpp"

// The real file system, with a model of what a power cut would leave of the folders a test watches. What a file
// holds survives from its last flush of the file on; which names a folder holds, and which file each name is,
// survives from its last flush of the folder on. `crash()` puts every watched folder back to that: each name the
// folder had at its last flush comes back with the content its file had at the file's last flush (empty for a file
// made through this file system and never flushed), and every other file in it goes.
//
// A file that was not made through this file system (the database library's own copies, a file the test put there)
// counts as flushed as it is whenever its folder is flushed: its flushes are its writer's business. Folders
// themselves and what lies outside the watched folders are left as they are. A kind of flush can be switched off,
// to show that a test sees when the code leaves one out.
class CrashingFileSystem final : public files::FileSystem {
public:
    enum class Flush { File, Folder };

    // From now on the folder is modelled, its present files counting as flushed. It need not exist yet.
    void watch(const std::filesystem::path& folder)
    {
        std::lock_guard guard(m_mutex);
        m_names[key(folder)] = names_now(folder);
    }

    // That kind of flush answers success from now on but keeps nothing.
    void skip(Flush kind)
    {
        std::lock_guard guard(m_mutex);
        m_skipped.insert(kind);
    }

    // What a power cut would leave, for every watched folder. The watched folders then count as flushed again.
    void crash()
    {
        std::lock_guard guard(m_mutex);
        for (const auto& [folder, names] : m_names) {
            std::error_code error;
            if (!std::filesystem::is_directory(folder, error))
                continue;
            for (const auto& entry : std::filesystem::directory_iterator(folder)) {
                if (entry.is_regular_file())
                    std::filesystem::remove(entry.path());
            }
            for (const auto& [name, file] : names) {
                const Flushed& flushed = m_flushed.at(file);
                test_files::write(folder / name, flushed.bytes);
                std::filesystem::permissions(folder / name, std::filesystem::perms(flushed.mode & 07777));
            }
        }
        m_flushed.clear();
        m_ours.clear();
        for (auto& [folder, names] : m_names)
            names = names_now(folder);
    }

    int create_new(const std::filesystem::path& path, mode_t mode) override
    {
        int descriptor = real().create_new(path, mode);
        struct stat status { };
        if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
            return descriptor;
        std::lock_guard guard(m_mutex);
        m_ours.insert(status.st_ino);
        m_flushed[status.st_ino] = Flushed { .bytes = {}, .mode = mode };
        return descriptor;
    }

    ssize_t write(int file, std::span<const std::uint8_t> bytes) override { return real().write(file, bytes); }

    ssize_t copy_range(int source, int target, std::size_t size) override
    {
        return real().copy_range(source, target, size);
    }

    // The model keeps what a flush would make durable; the device itself is not troubled.
    int sync_file(int file) override
    {
        std::lock_guard guard(m_mutex);
        if (m_skipped.contains(Flush::File))
            return 0;
        struct stat status { };
        if (::fstat(file, &status) != 0)
            return -1;
        // The descriptor is open for writing only; the file is read back through a descriptor of its own.
        m_flushed[status.st_ino]
            = Flushed { .bytes = test_files::read("/proc/self/fd/" + std::to_string(file)), .mode = status.st_mode };
        return 0;
    }

    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return real().rename(from, to);
    }

    int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return real().rename_without_replacing(from, to);
    }

    int link(const std::filesystem::path& from, const std::filesystem::path& to) override
    {
        return real().link(from, to);
    }

    int sync_folder(const std::filesystem::path& folder) override
    {
        std::lock_guard guard(m_mutex);
        if (m_skipped.contains(Flush::Folder))
            return 0;
        auto watched = m_names.find(key(folder));
        if (watched != m_names.end())
            watched->second = names_now(folder);
        return 0;
    }

private:
    struct Flushed {
        std::string bytes;
        mode_t mode;
    };

    static files::FileSystem& real() { return files::FileSystem::real(); }

    static std::filesystem::path key(const std::filesystem::path& folder)
    {
        return std::filesystem::weakly_canonical(std::filesystem::absolute(folder));
    }

    // The regular files of the folder by name, each named by its inode; a file that is not ours is taken as
    // flushed as it is now.
    std::map<std::string, ino_t> names_now(const std::filesystem::path& folder)
    {
        std::map<std::string, ino_t> names;
        std::error_code error;
        for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
             entries.increment(error)) {
            struct stat status { };
            if (::lstat(entries->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode))
                continue;
            names[entries->path().filename().string()] = status.st_ino;
            if (!m_ours.contains(status.st_ino))
                m_flushed[status.st_ino]
                    = Flushed { .bytes = test_files::read(entries->path()), .mode = status.st_mode };
        }
        return names;
    }

    std::mutex m_mutex;
    std::set<Flush> m_skipped;
    // Per inode, what its file held at its last flush.
    std::map<ino_t, Flushed> m_flushed;
    // The inodes of the files made through this file system since the last crash.
    std::set<ino_t> m_ours;
    // Per watched folder, its names at its last flush.
    std::map<std::filesystem::path, std::map<std::string, ino_t>> m_names;
};
