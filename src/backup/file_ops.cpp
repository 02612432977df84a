#include "backup/file_ops.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace backup {

namespace {

// Temporary copies are hidden files with a prefix no stored document name (hexadecimal digits) can have.
constexpr std::string_view PARTIAL_COPY_PREFIX = ".partial-";

std::atomic<std::uint64_t> temporary_counter { 0 };

// Copies from the source's current offset to its end; answers 0 or the errno of the failure. The kernel copies
// within one file system where it can, else the bytes pass through a buffer.
int copy_content(int source, int target)
{
    for (;;) {
        ssize_t copied = copy_file_range(source, nullptr, target, nullptr, 1 << 30, 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
            return errno;
        break;
    }
    std::vector<char> buffer(1 << 18);
    for (;;) {
        ssize_t got = read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        for (ssize_t done = 0; done < got;) {
            ssize_t written = write(target, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : EIO;
            done += written;
        }
    }
}

// The sequence at the start of a non-empty text: how many bytes it spans and whether it is well-formed UTF-8.
// An ill-formed one spans its lead byte and the continuation bytes that could still have belonged to it (its
// "maximal subpart"), so each such stretch becomes one replacement character, as the Unicode standard advises.
struct Sequence {
    std::size_t length;
    bool valid;
};

Sequence next_sequence(std::string_view text)
{
    auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return { 1, true };
    std::size_t expected = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        expected = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        expected = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        expected = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return { 1, false };
    }
    std::size_t length = 1;
    while (length < expected && length < text.size()) {
        auto byte = static_cast<unsigned char>(text[length]);
        if (byte < low || byte > high)
            break;
        low = 0x80;
        high = 0xbf;
        ++length;
    }
    return { length, length == expected };
}

}

std::string path_text(const std::filesystem::path& path)
{
    std::string_view bytes = path.native();
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        auto [length, valid] = next_sequence(bytes);
        if (valid)
            text.append(bytes.substr(0, length));
        else
            text += "\xEF\xBF\xBD";
        bytes.remove_prefix(length);
    }
    return text;
}

bool has_metadata(const std::filesystem::path& path)
{
    struct stat details { };
    return stat(path.c_str(), &details) == 0;
}

std::string unique_temporary_name(std::string_view base)
{
    return std::string(base) + std::to_string(getpid()) + "-" + std::to_string(temporary_counter.fetch_add(1));
}

std::error_code rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return { errno, std::generic_category() };
    // A file system without the no-replace rename: a hard link refuses an existing name just as well.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return {};
    }
    if (errno == EEXIST)
        return std::make_error_code(std::errc::file_exists);
    // Nor hard links (a memory stick's file system): look first, then rename. Only another writer racing for
    // the same name in the same instant could slip between the two.
    if (has_metadata(to))
        return std::make_error_code(std::errc::file_exists);
    std::error_code error;
    std::filesystem::rename(from, to, error);
    return error;
}

std::error_code copy_file_whole(const file_access::FileDescriptor& source, const std::filesystem::path& target)
{
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, error)))
        return std::make_error_code(std::errc::file_exists);
    auto temporary = target.parent_path()
        / unique_temporary_name(std::string(PARTIAL_COPY_PREFIX) + target.filename().string() + "-");
    file_access::FileDescriptor copy(
        open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, file_access::PRIVATE_FILE_MODE));
    if (!copy.is_open())
        return { errno, std::generic_category() };
    int failed = copy_content(source.get(), copy.get());
    if (int closed = copy.close(); failed == 0)
        failed = closed;
    if (failed != 0)
        error = { failed, std::generic_category() };
    else
        error = rename_without_replacing(temporary, target);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return error;
}

void sweep_partial_copies(const std::filesystem::path& folder)
{
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        if (entries->path().filename().native().starts_with(PARTIAL_COPY_PREFIX)) {
            std::error_code ignored;
            std::filesystem::remove(entries->path(), ignored);
        }
    }
}

void sync_folder(const std::filesystem::path& folder)
{
    int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    fsync(descriptor);
    close(descriptor);
}

}
