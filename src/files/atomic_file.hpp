#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "core/app_error.hpp"
#include "files/file_access.hpp"
#include "files/file_system.hpp"

namespace files {

// Why a file was not moved onto a name that belongs to a pipe, a socket or a device (links followed).
inline constexpr std::string_view NOT_A_REGULAR_FILE
    = "the chosen name belongs to a pipe, a socket or a device, not to a file, and it is left as it is";

// Whether moving a finished file onto its name may replace a file that has that name already.
enum class Replace { Existing, Never };

// What a move that never replaces did: the file has its name, or the name was taken and nothing moved.
enum class Moved { Done, NameTaken };

// The one way this program writes a file durably: the content goes to a fresh temporary file in the folder of
// its final name, is flushed to the storage device and is then renamed onto that name, and the folder is flushed
// so that the rename survives a power cut. A reader therefore sees either the old file (or none) or all of the new
// content, never a part of it. Every temporary name of every writer comes from one process-wide counter, so no name
// is tried twice within the process. The temporary file is removed unless the move succeeded. Every write, flush
// and rename goes through the file system in use when the file is created (see file_system.hpp).
//
// Failures are validation errors whose message is the system's error text, for the caller's own sentence.
class DurableFile {
public:
    // Creates "{prefix}{process id}-{counter}{suffix}" in the folder (the current folder when it is empty), trying
    // the next counter value while a name is taken, at most 8 times; the last refusal is the error. The file gets
    // exactly `mode` whatever the umask: private to the user unless the caller needs otherwise.
    [[nodiscard]] static Result<DurableFile> create(const std::filesystem::path& folder, std::string_view prefix,
        std::string_view suffix, mode_t mode = files::PRIVATE_FILE_MODE);

    DurableFile(DurableFile&& other) noexcept;
    DurableFile& operator=(DurableFile&&) = delete;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;
    ~DurableFile();

    const std::filesystem::path& path() const { return m_path; }

    // Appends the bytes; an interrupted or partial write carries on where it stopped.
    [[nodiscard]] Result<void> write(std::span<const std::uint8_t> bytes);
    // Appends what the open file holds from its current offset to its end.
    [[nodiscard]] Result<void> copy_from(const files::FileDescriptor& source);
    // Flushes the content to the storage device.
    [[nodiscard]] Result<void> flush();
    // Closes the file; it stays on the disk under its temporary name until it is moved or this object ends.
    [[nodiscard]] Result<void> close();
    // Renames the closed file onto the target and flushes the target's folder. With Replace::Never a target that
    // exists already is refused with the system's file-exists text and nothing moves; with Replace::Existing a
    // target that is a pipe, a socket or a device is refused with NOT_A_REGULAR_FILE.
    [[nodiscard]] Result<void> move_onto(const std::filesystem::path& target, Replace replace);

    // flush, close and move_onto in turn, stopping at the first failure.
    [[nodiscard]] Result<void> commit(const std::filesystem::path& target, Replace replace);

private:
    DurableFile(FileSystem& system, std::filesystem::path path, int descriptor);

    FileSystem* m_system;
    std::filesystem::path m_path;
    files::FileDescriptor m_file;
    bool m_moved { false };
};

// Renames `from` to `to` unless `to` exists already: then NameTaken, and nothing moves. Other failures are
// validation errors with the system's error text.
[[nodiscard]] Result<Moved> rename_without_replacing(
    const std::filesystem::path& from, const std::filesystem::path& to);

// Flushes a folder's entries to the disk, so that a rename into it survives a power cut. A folder that cannot be
// flushed only weakens that guarantee, so errors are ignored.
void sync_folder(const std::filesystem::path& folder);

// Saves a file the user chose so that the target holds either its old content or all of the new bytes, written
// durably (see DurableFile) through ".tarnovelle-save-{process id}-{counter}.tmp" in the target's folder and
// private to the user (0600). Failures are Validation errors; no temporary file is left behind.
[[nodiscard]] Result<void> write_file_atomically(
    const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

// The same save written piece by piece as the content is made, so that a large file never has to be held whole. The
// temporary file is created at the first piece, so a content that fails before its first piece leaves nothing
// behind and costs no file; commit() moves what was written onto the target (an empty file when nothing was).
// Without commit() the target is left as it was and the temporary file is removed. Failures are the Validation
// errors of write_file_atomically.
class AtomicSave {
public:
    explicit AtomicSave(std::filesystem::path target);

    [[nodiscard]] Result<void> write(std::string_view bytes);
    [[nodiscard]] Result<void> commit();

private:
    Result<void> write_unworded(std::string_view bytes);

    std::filesystem::path m_target;
    std::optional<DurableFile> m_file;
};

namespace detail {

// The counter value the next temporary name will use. Tests read it to predict the next names.
std::uint64_t peek_atomic_save_counter();

}

}
