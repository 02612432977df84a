#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/types.h>

#include "core/app_error.hpp"

// How the household's files are made and opened. Everything the application makes is private to the user: its
// folders are 0700 and its files 0600, given explicitly wherever one is made, so that the process's umask never
// decides who may read a household's finances. A file that comes from outside is opened only when it is a regular
// file, and never in a way that waits on a pipe or a device.
namespace files {

inline constexpr mode_t PRIVATE_FILE_MODE = 0600;
inline constexpr mode_t PRIVATE_FOLDER_MODE = 0700;

// Narrows the process's file-creation mask to the user, for what is made without an explicit mode (the web
// view's own files, whatever a library makes). Called once, first thing in the process.
void restrict_process_umask();

// A path the page sent as text. The system ends a path at its first NUL byte, so "a\0.txt" would name the file
// "a": such a text is refused with a validation error before anything looks at the disk.
[[nodiscard]] Result<std::filesystem::path> path_argument(std::string_view text);

// Creates a folder with its missing parents; each folder it creates is 0700. An existing folder keeps its mode
// (it may be one the user chose). The first failure is a validation error whose message is the system's text.
[[nodiscard]] Result<void> create_private_folders(const std::filesystem::path& folder);

// Makes one of our own folders or files private by taking away the group's and others' bits, when it has any; the
// owner's bits stay as they are. Links and anything that is neither a folder nor a regular file are left alone;
// failures are ignored.
void make_private(const std::filesystem::path& path);

// make_private on a folder and, below it, on every folder and regular file (links are not followed).
void make_private_tree(const std::filesystem::path& folder);

// Whether a folder or file can be reached by accounts other than its owner.
bool is_shared(const std::filesystem::path& path);

// A file descriptor that is closed when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1)
        : m_descriptor(descriptor)
    {
    }
    FileDescriptor(FileDescriptor&& other) noexcept
        : m_descriptor(std::exchange(other.m_descriptor, -1))
    {
    }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return m_descriptor; }
    bool is_open() const { return m_descriptor >= 0; }
    // Closes now and answers 0 or the errno of the close; an interrupted close has released the descriptor anyway.
    int close();

private:
    int m_descriptor;
};

enum class Links { Follow, Refuse };

// Why a file was not opened: it is not a regular file (a folder, a pipe, a device), or the system's errno, which
// is ELOOP for a link where links are refused.
struct OpenFailure {
    bool not_regular = false;
    int error_number = 0;

    // Not a regular file, or a link that was not followed.
    bool is_not_a_file() const;

    // The system's text for the errno, or "Not a regular file".
    std::string message() const;
};

// What stands at a path where a regular file (or nothing) belongs, in words ("a folder", "a named pipe", "a link",
// "a link to nothing", ...); none when the path holds a regular file, or nothing at all. With Links::Follow a link
// to a regular file is taken as one. A path whose details cannot be read is left to whoever opens it.
[[nodiscard]] std::optional<std::string> kind_other_than_file(const std::filesystem::path& path, Links links);

// Opens a regular file for reading. Its type is looked at before it is opened, the open itself never waits (a pipe
// put in its place meanwhile cannot hang the caller) and the open file is looked at again. With Links::Refuse a
// link as the last component is refused rather than followed.
[[nodiscard]] std::expected<FileDescriptor, OpenFailure> open_regular_for_reading(
    const std::filesystem::path& path, Links links);

}
