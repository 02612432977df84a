#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace text {

// The one place UTF-8 is decoded and encoded; the bank files' other encodings (UTF-16, Windows-1252) become UTF-8
// through append_utf8. A sequence is well-formed without overlong forms, surrogates or anything above
// U+10FFFF; an ill-formed stretch is its "maximal subpart" (a lead byte and the continuation bytes that could
// still have belonged to it, or one stray byte), and each such stretch counts as one replacement character, as
// the Unicode standard recommends.

// The length of the well-formed UTF-8 character that starts at `at` (positive), or of the maximal subpart of an
// ill-formed one there (negative, at least one byte).
[[nodiscard]] int utf8_sequence(std::string_view text, std::size_t at);

// One character read at `at`: its code point and length, or U+FFFD with the length of the ill-formed stretch.
struct Utf8Character {
    char32_t value;
    std::size_t length;
    bool well_formed;
};
[[nodiscard]] Utf8Character decode_utf8(std::string_view text, std::size_t at);

// Appends the UTF-8 form of a code point (one to four bytes). The code point is a Unicode scalar value: no
// surrogate, nothing above U+10FFFF.
void append_utf8(std::string& out, char32_t code_point);

// True when the bytes are well-formed UTF-8 throughout.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Bytes as valid UTF-8 text: every ill-formed stretch becomes one U+FFFD. Outside bytes go through it before they
// are shown or sent to the page as text.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view bytes);

// A path as text for the page and for messages: its bytes through replace_invalid_utf8. Every path the program
// shows or answers goes through this one, so the same folder always reads the same.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

}
