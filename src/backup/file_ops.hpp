#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/utf8_text.hpp"
#include "files/atomic_file.hpp"
#include "files/file_access.hpp"

// File-system steps the snapshots and the vault share. Everything they write appears under its final name only
// when it is complete, so a process killed half-way never leaves a truncated file where a copy is expected.
namespace backup {

// Whether a path's metadata can be read (links followed): the test for "exists" wherever a missing or
// unreachable path is treated alike.
bool has_metadata(const std::filesystem::path& path);

// A name for a file that is being written, unique within this process and telling which process writes it:
// "{base}{process id}-{counter}" (the vault's database copy uses "corvanest.db.tmp-" as its base).
std::string unique_temporary_name(std::string_view base);

// Renames `from` to `to` unless `to` exists already (then Moved::NameTaken, and nothing moves).
using files::rename_without_replacing;

// Copies an open file to `target` by a durable write through a temporary file in the target's folder, so that
// `target` either does not exist or holds the whole content; the copy is private to the user (0600) whatever the
// source's mode. An existing target is never overwritten (the system's file-exists text). Failures are validation
// errors whose message is the system's error text.
[[nodiscard]] Result<void> copy_file_whole(const files::FileDescriptor& source, const std::filesystem::path& target);

// The lower-case hexadecimal SHA-256 of what the descriptor reads from where it stands to its end; none when it
// cannot be read. The descriptor is left at the start of the file again.
[[nodiscard]] std::optional<std::string> content_digest(const files::FileDescriptor& file);

// The digest a stored document's name gives it: the 64 lower-case hexadecimal digits before its extension, or none
// for a name of another form.
[[nodiscard]] std::optional<std::string_view> digest_in_name(std::string_view file_name);

// As `copy_file_whole`, replacing what is at `target` (a file, or a link in its place) in one step once the copy is
// whole.
[[nodiscard]] Result<void> copy_file_over(const files::FileDescriptor& source, const std::filesystem::path& target);

// Appends a byte copy of the database file `database` to `target` (see db::copy_folded_file): the caller holds the
// database's write lock through a connection of its own until this returns. Answers false, with nothing written,
// when the log could not be folded into the file; the caller then copies the database another way.
[[nodiscard]] Result<bool> write_folded_copy(const std::filesystem::path& database, files::DurableFile& target);

// A file as found by lstat (or, with `Links::Followed`, by stat): another file put in its place, or the same file
// written, renamed or truncated, is another identity. Absent is an identity of its own.
struct FileIdentity {
    enum class Links { Kept, Followed };

    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};
    timespec changed {};

    static FileIdentity of(const std::filesystem::path& path, Links links = Links::Kept);

    bool operator==(const FileIdentity& other) const;
};

// Removes the temporary files that an interrupted `copy_file_whole` left in a folder. Errors are ignored.
void sweep_partial_copies(const std::filesystem::path& folder);

// Flushes a folder's entries to the disk, so that a rename into it survives a power cut. Errors are ignored.
using files::sync_folder;

}
