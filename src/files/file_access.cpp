/*
 * Keeps the program's folders and files closed to other accounts, and opens regular files without
 * waiting. Folders are made by recursing upwards until a parent exists and then creating each
 * level on the way back. The privacy functions take an entry's status with lstat and hand it to
 * one shared helper that does the chmod. Failures travel as errno values and turn into text at the
 * edge, in create_private_folders and OpenFailure::message.
 */
#include "files/file_access.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

// Serves both as a umask and as the bits to strip from a mode: 0666 asked for under it becomes
// 0600.
constexpr mode_t SHARED_BITS = 077;

// Takes the group's and others' bits away and nothing else: a folder or file the user made read-only for
// themselves stays read-only.
void make_private(const std::filesystem::path& path, const struct stat& status)
{
    // The callers pass an lstat status, so a link shows up as a link and stops here; chmod would
    // otherwise follow it and change its target.
    if (!S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode))
        return;
    // 07777 drops the file type but keeps the setuid, setgid and sticky bits: 0644 becomes 0600,
    // 01755 becomes 01700, and 0500 is not touched at all.
    if ((status.st_mode & SHARED_BITS) != 0)
        (void)::chmod(path.c_str(), status.st_mode & 07777 & ~SHARED_BITS);
}

}

void restrict_process_umask()
{
    ::umask(SHARED_BITS);
}

Result<std::filesystem::path> path_argument(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos)
        return std::unexpected(AppError::validation("A path cannot contain a NUL character"));
    return std::filesystem::path(std::string(text));
}

namespace {

// Answers 0 or the errno of the failure.
int create_folders(const std::filesystem::path& folder)
{
    if (folder.empty())
        return 0;
    auto make = [&] {
        if (::mkdir(folder.c_str(), PRIVATE_FOLDER_MODE) != 0)
            return errno;
        // The umask can only take bits away; the mode is set once more so that it is exactly 0700.
        (void)::chmod(folder.c_str(), PRIVATE_FOLDER_MODE);
        return 0;
    };
    // The full path is tried first, so one mkdir is enough when the parents exist. For a/b/c with
    // only a present, it fails with ENOENT, the recursion makes a/b, and the second attempt makes
    // a/b/c.
    int error = make();
    auto parent = folder.parent_path();
    // The root is its own parent and a single relative name has an empty one; both end the
    // recursion.
    if (error == ENOENT && !parent.empty() && parent != folder) {
        if (int failed = create_folders(parent); failed != 0)
            return failed;
        error = make();
    }
    // EEXIST is given for an entry of any type. A folder, or a link to one, counts as success,
    // even if another process made it a moment ago.
    if (error == EEXIST) {
        struct stat status { };
        if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return 0;
        return ENOTDIR;
    }
    return error;
}

}

Result<void> create_private_folders(const std::filesystem::path& folder)
{
    if (int error = create_folders(folder); error != 0)
        return std::unexpected(AppError::validation(std::generic_category().message(error)));
    return {};
}

void make_private(const std::filesystem::path& path)
{
    struct stat status { };
    if (::lstat(path.c_str(), &status) == 0)
        make_private(path, status);
}

void make_private_tree(const std::filesystem::path& folder)
{
    struct stat status { };
    // lstat makes a link to a folder fail this test, so the walk never leaves the tree through
    // one.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    make_private(folder, status);
    std::error_code error;
    // The error_code overloads keep a folder that cannot be read from throwing; its walk just
    // ends.
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        struct stat entry { };
        if (::lstat(entries->path().c_str(), &entry) != 0)
            continue;
        if (S_ISDIR(entry.st_mode))
            make_private_tree(entries->path());
        else
            make_private(entries->path(), entry);
    }
}

bool is_shared(const std::filesystem::path& path)
{
    // Unlike make_private this follows links, so a link is judged by its target's mode. A path
    // that cannot be looked at answers false.
    struct stat status { };
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & SHARED_BITS) != 0;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    // Without this test a self-move would close the descriptor and then go on holding its number.
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

int FileDescriptor::close()
{
    // The member becomes -1 before the call, so the destructor cannot close the same number again
    // after the system has given it to another file.
    return ::close(std::exchange(m_descriptor, -1)) == 0 || errno == EINTR ? 0 : errno;
}

bool OpenFailure::is_not_a_file() const
{
    // When links are followed, ELOOP means a chain that never ends, which counts as not a file
    // too.
    return not_regular || error_number == ELOOP;
}

std::string OpenFailure::message() const
{
    if (not_regular)
        return "Not a regular file";
    return std::generic_category().message(error_number);
}

std::expected<FileDescriptor, OpenFailure> open_regular_for_reading(const std::filesystem::path& path, Links links)
{
    struct stat status { };
    int looked = links == Links::Follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (looked != 0)
        return std::unexpected(OpenFailure { .error_number = errno });
    // A refused link fails as the open itself would fail on it.
    if (S_ISLNK(status.st_mode))
        return std::unexpected(OpenFailure { .error_number = ELOOP });
    if (!S_ISREG(status.st_mode))
        return std::unexpected(OpenFailure { .not_regular = true });

    // O_NONBLOCK keeps a pipe without a writer from blocking the open, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_NOFOLLOW refuses a link put there since the lstat.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    FileDescriptor file(::open(path.c_str(), flags));
    if (!file.is_open())
        return std::unexpected(OpenFailure { .error_number = errno });
    // fstat describes what was really opened, whatever the name points to by now.
    if (::fstat(file.get(), &status) != 0)
        return std::unexpected(OpenFailure { .error_number = errno });
    if (!S_ISREG(status.st_mode))
        return std::unexpected(OpenFailure { .not_regular = true });
    return file;
}

namespace {

std::string kind_of_mode(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISLNK(mode))
        return "a link";
    return "not a regular file";
}

}

std::optional<std::string> kind_other_than_file(const std::filesystem::path& path, Links links)
{
    struct stat details { };
    // lstat comes first even when links are followed, so that the wording can tell a link from
    // what it leads to.
    if (::lstat(path.c_str(), &details) != 0 || S_ISREG(details.st_mode))
        return std::nullopt;
    if (!S_ISLNK(details.st_mode) || links == Links::Refuse)
        return kind_of_mode(details.st_mode);
    struct stat target { };
    if (::stat(path.c_str(), &target) != 0)
        return errno == ELOOP ? "a link that leads round in a circle" : "a link to nothing";
    if (S_ISREG(target.st_mode))
        return std::nullopt;
    // A link to /dev/null reads "a link to a device" here, but just "a link" with Links::Refuse.
    return "a link to " + kind_of_mode(target.st_mode);
}

}
