#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

// The content files of the documents: one file per content and extension, named by the SHA-256 of the content,
// directly inside the documents folder. Failures are validation errors whose message is the system's own error
// text; the document service puts it into its messages.
namespace content_files {

// The SHA-256 of the content as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> content);

// The extension of the last path component of a file name, lower-cased with the full Unicode mapping: the text
// after its last dot, when it has a dot that is not its first character. None for a name without one, and for a
// name that is not well-formed UTF-8.
std::optional<std::string> lower_case_extension(std::string_view file_name);

// The digits, then "." and the lower-cased extension of the file name when it has one.
std::string stored_file_name(std::string_view digest_hex, std::string_view original_filename);

// Whether a name has the form that `stored_file_name` gives: 64 lower-case hexadecimal digits, optionally followed
// by a dot and an extension holding no dot, no slash, no backslash and no NUL. Only such a name is ever joined to
// the documents folder, so that a stored name taken from the database cannot reach any other file.
bool is_stored_file_name(std::string_view name);

// Makes sure that the folder holds the content under the name. A file there that already holds exactly this
// content (same size, same digest) is used as it is. Anything else is replaced by a durable write (a temporary
// file in the folder, flushed, renamed onto the name, the folder flushed), so that the name never holds part of a
// content. The temporary file is removed on every failure.
[[nodiscard]] Result<void> store(const std::filesystem::path& folder, std::string_view name,
    std::span<const std::uint8_t> content, std::string_view digest_hex);

// The whole content of a stored file. A name of any other form reads as a file that does not exist.
[[nodiscard]] Result<std::vector<std::uint8_t>> read(const std::filesystem::path& folder, std::string_view name);

// Removes a stored file; a name of any other form, or a file that cannot be removed, is left alone silently.
void remove(const std::filesystem::path& folder, std::string_view name);

}
