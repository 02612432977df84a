#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/dates.hpp"

// Small text functions that several services share. Texts are UTF-8 throughout; bytes that are not well-formed
// UTF-8 are never taken for white space.
namespace text {

// Whether a code point has the Unicode White_Space property (tabs, line breaks, no-break and ideographic spaces).
bool is_unicode_white_space(char32_t code_point);

// The length in bytes of the well-formed white-space character that starts at `at`; 0 when another character, or
// bytes that are not well-formed UTF-8, start there.
std::size_t white_space_length_at(std::string_view text, std::size_t at);

// The text without Unicode white space at either end; what is inside is left untouched.
std::string trim_white_space(std::string_view text);
// The same, as a part of the text it was given.
std::string_view trim_white_space_view(std::string_view text);

// The key under which two names or counterparties count as the same: runs of white space collapsed to one space
// and trimmed, then canonical composition (NFC, so ligatures and full-width letters stay), then the full Unicode
// lower-case mapping of the whole text. Category names and counterparties are compared by this key. Account
// names and bank names are not: their uniqueness check compares SQLite's lower(trim(…)) of the stored text, which
// folds ASCII letters only and trims only spaces.
std::string normalize_match_key(std::string_view text);

// Appends two lower-case hexadecimal digits per byte.
void hex_lower(std::span<const std::uint8_t> bytes, std::string& out);

// The value of one hexadecimal digit of either case, or -1 for any other character.
int hex_digit_value(char c);

// A signed 64-bit integer written as an optional "+" or "-" and ASCII digits, with Unicode white space allowed
// around it. Anything else, and any value out of range, gives nothing.
std::optional<std::int64_t> parse_trimmed_i64(std::string_view text);

namespace detail {

// The matching key computed without the pure-ASCII shortcut, so tests can check that both paths agree.
std::string normalize_match_key_with_icu(std::string_view text);

}

}
