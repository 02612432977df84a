#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 character that starts at `at` (positive), or of the longest ill-formed
// start of one there (negative, at least one byte): no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] int utf8_sequence(std::string_view text, std::size_t at);

// True when the bytes are well-formed UTF-8 throughout.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Bytes as valid UTF-8 text: every byte that does not begin a well-formed sequence becomes U+FFFD. Paths and
// other outside bytes go through it before they are shown or sent to the page as text.
[[nodiscard]] std::string replace_invalid_utf8(std::string_view bytes);
