#include "files/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/format.hpp"

namespace files {

namespace {

constexpr int MAX_CREATE_ATTEMPTS = 8;

// Shared by every durable write in the process and advanced on every attempt, so a name is never tried twice and
// concurrent writes into one folder never pick the same temporary file.
std::atomic<std::uint64_t> temporary_name_counter { 0 };

AppError system_failure(int error_number)
{
    return AppError::validation(std::generic_category().message(error_number));
}

std::filesystem::path folder_or_current(const std::filesystem::path& folder)
{
    return folder.empty() ? std::filesystem::path(".") : folder;
}

[[nodiscard]] Result<Moved> rename_keeping(
    FileSystem& system, const std::filesystem::path& from, const std::filesystem::path& to);

// Errors are ignored: a folder that cannot be flushed only weakens the guarantee of its renames.
void flush_folder(FileSystem& system, const std::filesystem::path& folder)
{
    while (system.sync_folder(folder_or_current(folder)) != 0 && errno == EINTR) { }
}

// Copies from the source's current offset to its end; answers 0 or the errno of the failure. The kernel copies
// within one file system where it can, else the bytes pass through a buffer.
int copy_content(FileSystem& system, int source, int target)
{
    for (;;) {
        ssize_t copied = system.copy_range(source, target, 1 << 30);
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
    std::vector<std::uint8_t> buffer(1 << 18);
    for (;;) {
        ssize_t got = ::read(source, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        for (ssize_t done = 0; done < got;) {
            ssize_t written = system.write(target,
                std::span(buffer).subspan(static_cast<std::size_t>(done), static_cast<std::size_t>(got - done)));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return written < 0 ? errno : EIO;
            done += written;
        }
    }
}

}

DurableFile::DurableFile(FileSystem& system, std::filesystem::path path, int descriptor)
    : m_system(&system)
    , m_path(std::move(path))
    , m_file(descriptor)
{
}

DurableFile::DurableFile(DurableFile&& other) noexcept
    : m_system(other.m_system)
    , m_path(std::move(other.m_path))
    , m_file(std::move(other.m_file))
    , m_moved(std::exchange(other.m_moved, true))
{
}

DurableFile::~DurableFile()
{
    // Closed first, then removed; nothing else can be done about a temporary file that will not go away.
    m_file = files::FileDescriptor();
    if (!m_moved)
        (void)::unlink(m_path.c_str());
}

Result<DurableFile> DurableFile::create(
    const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix, mode_t mode)
{
    FileSystem& system = file_system();
    int last_error = EEXIST;
    for (int attempt = 0; attempt < MAX_CREATE_ATTEMPTS; ++attempt) {
        std::uint64_t counter = temporary_name_counter.fetch_add(1, std::memory_order_relaxed);
        std::filesystem::path path
            = folder / text::format("{}{}-{}{}", prefix, static_cast<long long>(::getpid()), counter, suffix);
        int descriptor = system.create_new(path, mode);
        if (descriptor < 0) {
            last_error = errno;
            if (last_error != EEXIST)
                return std::unexpected(system_failure(last_error));
            continue;
        }
        DurableFile file(system, std::move(path), descriptor);
        // The umask can only take bits away; the mode is set once more so that it is exactly the one asked for.
        // The rename keeps it.
        if (::fchmod(descriptor, mode) != 0)
            return std::unexpected(system_failure(errno));
        return file;
    }
    return std::unexpected(system_failure(last_error));
}

Result<void> DurableFile::write(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        ssize_t written = m_system->write(m_file.get(), bytes);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return std::unexpected(system_failure(errno));
        // A regular file never accepts zero bytes of a non-empty write; treat it as an I/O error rather than spin.
        if (written == 0)
            return std::unexpected(system_failure(EIO));
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void> DurableFile::copy_from(const files::FileDescriptor& source)
{
    if (int error = copy_content(*m_system, source.get(), m_file.get()); error != 0)
        return std::unexpected(system_failure(error));
    return {};
}

Result<void> DurableFile::flush()
{
    while (m_system->sync_file(m_file.get()) != 0) {
        if (errno != EINTR)
            return std::unexpected(system_failure(errno));
    }
    return {};
}

Result<void> DurableFile::close()
{
    // The descriptor is released by close even when close reports an error, so it is never closed twice.
    if (int error = m_file.close(); error != 0)
        return std::unexpected(system_failure(error));
    return {};
}

Result<void> DurableFile::move_onto(const std::filesystem::path& target, Replace replace)
{
    if (m_file.is_open())
        TRY(close());
    if (replace == Replace::Existing) {
        // Only a regular file is ever replaced: a pipe, a socket or a device under the chosen name (or behind a
        // link of that name) stays what it is, and the user is told why nothing was saved. A folder is refused by
        // the rename itself.
        struct stat existing { };
        if (::stat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
            return std::unexpected(AppError::validation(std::string(NOT_A_REGULAR_FILE)));
        if (m_system->rename(m_path, target) != 0)
            return std::unexpected(system_failure(errno));
    } else if (TRY(rename_keeping(*m_system, m_path, target)) == Moved::NameTaken) {
        return std::unexpected(system_failure(EEXIST));
    }
    m_moved = true;
    flush_folder(*m_system, target.parent_path());
    return {};
}

Result<void> DurableFile::commit(const std::filesystem::path& target, Replace replace)
{
    TRY(flush());
    TRY(close());
    return move_onto(target, replace);
}

namespace {

Result<Moved> rename_keeping(FileSystem& system, const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (system.rename_without_replacing(from, to) == 0)
        return Moved::Done;
    if (errno == EEXIST)
        return Moved::NameTaken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return std::unexpected(system_failure(errno));
    // A file system without the no-replace rename: a hard link refuses an existing name just as well.
    if (system.link(from, to) == 0) {
        (void)::unlink(from.c_str());
        return Moved::Done;
    }
    if (errno == EEXIST)
        return Moved::NameTaken;
    // Nor hard links (a memory stick's file system): look first, then rename. Only another writer racing for
    // the same name in the same instant could slip between the two.
    struct stat status { };
    if (::stat(to.c_str(), &status) == 0)
        return Moved::NameTaken;
    if (system.rename(from, to) != 0)
        return std::unexpected(system_failure(errno));
    return Moved::Done;
}

}

Result<Moved> rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return rename_keeping(file_system(), from, to);
}

void sync_folder(const std::filesystem::path& folder)
{
    flush_folder(file_system(), folder);
}

namespace {

AppError save_failure(const AppError& error)
{
    return AppError::validation(text::format("Could not save the file: {}", error.message()));
}

}

AtomicSave::AtomicSave(std::filesystem::path target)
    : m_target(std::move(target))
{
}

Result<void> AtomicSave::write_unworded(std::string_view bytes)
{
    if (!m_file) {
        // An empty path or a bare root has no folder that a temporary file could go into. A plain file name has the
        // empty parent, which means the current folder.
        if (!m_target.has_relative_path())
            return std::unexpected(AppError::validation("The chosen location has no parent folder."));
        m_file.emplace(TRY(DurableFile::create(m_target.parent_path(), ".tarnovelle-save-", ".tmp")));
    }
    return m_file->write(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<void> AtomicSave::write(std::string_view bytes)
{
    if (auto written = write_unworded(bytes); !written) {
        if (!m_target.has_relative_path())
            return written;
        return std::unexpected(save_failure(written.error()));
    }
    return {};
}

Result<void> AtomicSave::commit()
{
    TRY(write(""));
    if (auto committed = m_file->commit(m_target, Replace::Existing); !committed)
        return std::unexpected(save_failure(committed.error()));
    return {};
}

Result<void> write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes)
{
    AtomicSave save(target);
    TRY(save.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return save.commit();
}

namespace detail {

std::uint64_t peek_atomic_save_counter()
{
    return temporary_name_counter.load(std::memory_order_relaxed);
}

}

}
