#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

#include <sys/types.h>

// The system calls through which this program makes its own files durable: every file it writes, flushes and
// renames into place (exports, document contents, snapshots, the vault, an installed update) goes through one
// FileSystem. The real one is the operating system's; a test puts one in its place that forgets what was never
// flushed, to see that every flush the code relies on is really made. The database's own files are written by the
// database library and never pass through here.
namespace files {

// Each function answers as the system call it stands for: a descriptor, a byte count or 0 on success, -1 with
// errno set on failure. Retrying an interrupted call is the caller's business, as with the calls themselves.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // open(2) with O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC: a new file that nobody else has under that name.
    virtual int create_new(const std::filesystem::path& path, mode_t mode) = 0;
    // write(2) at the file's offset.
    virtual ssize_t write(int file, std::span<const std::uint8_t> bytes) = 0;
    // copy_file_range(2) from the source's offset to the target's.
    virtual ssize_t copy_range(int source, int target, std::size_t size) = 0;
    // fsync(2): the file's content and size reach the storage device.
    virtual int sync_file(int file) = 0;
    // rename(2), replacing what has the name `to`.
    virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // renameat2(2) with RENAME_NOREPLACE: refused with EEXIST when `to` exists.
    virtual int rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // link(2).
    virtual int link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // fsync(2) of the folder, opened for that: the names created, renamed or removed in it reach the device.
    virtual int sync_folder(const std::filesystem::path& folder) = 0;

    // The operating system's, which every process uses unless a test says otherwise.
    static FileSystem& real();
};

// The file system durable writes go through now.
FileSystem& file_system();

// Puts another file system in place of the current one for as long as this object lives, then the previous one
// back; for tests. Files that are open already stay with the one they were made by.
class FileSystemInUse {
public:
    explicit FileSystemInUse(FileSystem& replacement);
    FileSystemInUse(const FileSystemInUse&) = delete;
    FileSystemInUse& operator=(const FileSystemInUse&) = delete;
    ~FileSystemInUse();

private:
    FileSystem* m_previous;
};

}
