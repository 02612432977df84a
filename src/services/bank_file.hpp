#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/utf8_text.hpp"
#include "db/app_error.hpp"

// Reading a bank file that the user dropped onto the import screen. The banks deliver either UTF-8 or
// Windows-1252 text; both arrive here as UTF-8.
namespace bank_file {

// The largest file that is read, in bytes.
inline constexpr std::uintmax_t MAX_BANK_FILE_BYTES = 64ull * 1024 * 1024;

// The code of the refusal of a text that no bank writes, which the page shows in its own words.
inline constexpr const char* NOT_A_BANK_FILE = "not_a_bank_file";

// UTF-16 with a byte-order mark (either order) decoded as UTF-16; valid UTF-8 unchanged (a byte-order mark
// included); otherwise each line on its own: UTF-8 when it is valid UTF-8, else Windows-1252. Always UTF-8 out.
std::string decode_bank_text(std::string bytes);

// Refuses text that holds a control character other than TAB, CR and LF (a NUL, for instance): binary data or a
// wrongly decoded file, never a bank export.
[[nodiscard]] Result<void> check_bank_text(std::string_view text);

// Refuses a file name whose extension is not csv, txt or tab (in any letter case); looks at the text only.
[[nodiscard]] Result<void> check_bank_file_extension(std::string_view path);

// The text of a .csv, .txt or .tab file of at most 64 MiB, or a validation error naming why not. Only a regular
// file is read.
[[nodiscard]] Result<std::string> read_bank_file_text(std::string_view path);

// The same for a file the drop guard admitted under its canonical path `admitted`: the messages name the path as
// the page gave it, and a link that took the admitted file's place is not followed.
[[nodiscard]] Result<std::string> read_bank_file_text(std::string_view path, const std::filesystem::path& admitted);

}
