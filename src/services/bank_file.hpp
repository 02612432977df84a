#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/utf8_text.hpp"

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

// A bank text with its stray control characters made readable.
struct CleanedBankText {
    // The text with each control character other than TAB, CR and LF replaced by one space; none when the text
    // holds no such character and stands as it is.
    std::optional<std::string> text;
    // The numbers of the lines that held one, counted from 1 as staging counts them.
    std::vector<std::int64_t> cleaned_lines;
};

// Control characters other than TAB, CR and LF (a NUL, for instance) are no part of a bank's text. A few of them
// inside a description, as a bank's own system sometimes leaves, each become a space. A text that is not text at
// all is refused: one whose first line holds such a character, or one where more than one line and more than 1 in
// 100 of its lines hold one (binary data, a wrongly decoded file).
[[nodiscard]] Result<CleanedBankText> clean_bank_text(std::string_view text);

// Refuses a file name whose extension is not csv, txt or tab (in any letter case); looks at the text only.
[[nodiscard]] Result<void> check_bank_file_extension(std::string_view path);

// The text of a .csv, .txt or .tab file of at most 64 MiB, or a validation error naming why not. Only a regular
// file is read.
[[nodiscard]] Result<std::string> read_bank_file_text(std::string_view path);

// The same for a file the drop guard admitted under its canonical path `admitted`: the messages name the path as
// the page gave it, and a link that took the admitted file's place is not followed.
[[nodiscard]] Result<std::string> read_bank_file_text(std::string_view path, const std::filesystem::path& admitted);

}
