#include "db/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "core/format.hpp"
#include "db/file_access.hpp"

namespace db {

namespace {

constexpr int max_create_attempts = 8;

// Shared by every call in the process and advanced on every attempt, so a name is never tried twice and
// concurrent saves into one folder never pick the same temporary file.
std::atomic<std::uint64_t> temporary_name_counter { 0 };

std::string system_error_text(int error_number)
{
    return std::generic_category().message(error_number);
}

AppError save_failed(int error_number)
{
    return AppError::validation(text::format("Could not save the file: {}", system_error_text(error_number)));
}

std::filesystem::path next_temporary_path(const std::filesystem::path& folder)
{
    std::uint64_t counter = temporary_name_counter.fetch_add(1, std::memory_order_relaxed);
    return folder / text::format(".tarnovelle-save-{}-{}.tmp", static_cast<long long>(::getpid()), counter);
}

struct TemporaryFile {
    std::filesystem::path path;
    int descriptor;
};

// Creates a temporary file that did not exist before, trying the next name while the names are taken.
Result<TemporaryFile> create_temporary_file(const std::filesystem::path& folder)
{
    int last_error = EEXIST;
    for (int attempt = 0; attempt < max_create_attempts; ++attempt) {
        std::filesystem::path path = next_temporary_path(folder);
        // Private whatever the umask; the rename keeps the mode, so the saved file is the user's alone.
        int descriptor = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, file_access::PRIVATE_FILE_MODE);
        if (descriptor >= 0)
            return TemporaryFile { .path = std::move(path), .descriptor = descriptor };
        last_error = errno;
        if (last_error != EEXIST)
            return std::unexpected(save_failed(last_error));
    }
    return std::unexpected(save_failed(last_error));
}

// Returns 0 or the errno of the failing call. An interrupted or partial write carries on where it stopped.
int write_all(int descriptor, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A regular file never accepts zero bytes of a non-empty write; treat it as an I/O error rather than spin.
        if (written == 0)
            return EIO;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

int flush_to_device(int descriptor)
{
    while (::fsync(descriptor) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Writes, flushes and closes the temporary file, then renames it onto the target. Returns 0 or the errno of the
// first failure; the descriptor is closed in every case.
int fill_and_move(TemporaryFile& file, const std::filesystem::path& target, std::span<const std::uint8_t> bytes)
{
    int error = write_all(file.descriptor, bytes);
    if (error == 0)
        error = flush_to_device(file.descriptor);
    // The descriptor is released by close even when close reports an error, so it is never closed twice. An
    // interrupted close after a successful flush has lost nothing.
    int close_error = ::close(file.descriptor) == 0 || errno == EINTR ? 0 : errno;
    if (error != 0)
        return error;
    if (close_error != 0)
        return close_error;
    if (::rename(file.path.c_str(), target.c_str()) != 0)
        return errno;
    return 0;
}

}

Result<void> write_file_atomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes)
{
    // An empty path or a bare root has no folder that a temporary file could go into. A plain file name
    // has the empty parent, which means the current folder.
    if (!target.has_relative_path())
        return std::unexpected(AppError::validation("The chosen location has no parent folder."));

    TemporaryFile file = TRY(create_temporary_file(target.parent_path()));
    int error = fill_and_move(file, target, bytes);
    if (error == 0)
        return {};
    // Nothing else can be done about a temporary file that will not go away; the save's own error matters more.
    ::unlink(file.path.c_str());
    return std::unexpected(save_failed(error));
}

namespace detail {

std::uint64_t peek_atomic_save_counter()
{
    return temporary_name_counter.load(std::memory_order_relaxed);
}

}

}
