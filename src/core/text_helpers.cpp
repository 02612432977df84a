#include "core/text_helpers.hpp"

#include <charconv>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/stringpiece.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/utf8_text.hpp"

namespace text {

namespace {

bool is_continuation_byte(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

bool is_white_space_at(std::string_view text, std::size_t at, std::size_t& length)
{
    Utf8Character decoded = decode_utf8(text, at);
    length = decoded.length;
    return decoded.well_formed && is_unicode_white_space(decoded.value);
}

// The start of the code point that ends at `end`, if the bytes before `end` are one well-formed white-space
// code point; otherwise nothing. Reading backwards only ever looks at the last four bytes.
std::optional<std::size_t> white_space_start_before(std::string_view text, std::size_t begin, std::size_t end)
{
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_continuation_byte(static_cast<unsigned char>(text[start])))
        --start;
    std::size_t length = 0;
    if (!is_white_space_at(text, start, length) || start + length != end)
        return std::nullopt;
    return start;
}

}

std::string_view trim_white_space_view(std::string_view text)
{
    // Most texts begin and end with a visible ASCII character, which is never white space.
    auto visible_ascii = [](char c) { return c > 0x20 && c < 0x7F; };
    if (text.empty() || (visible_ascii(text.front()) && visible_ascii(text.back())))
        return text;
    std::size_t begin = 0;
    std::size_t length = 0;
    while (begin < text.size() && is_white_space_at(text, begin, length))
        begin += length;
    std::size_t end = text.size();
    while (end > begin) {
        auto start = white_space_start_before(text, begin, end);
        if (!start)
            break;
        end = *start;
    }
    return text.substr(begin, end - begin);
}

namespace {

// Collapses every run of white space to one U+0020 and drops it at both ends. Bytes that are not well-formed
// UTF-8 are kept; the conversion to UTF-16 later replaces them with U+FFFD.
std::string collapse_white_space(std::string_view text)
{
    std::string collapsed;
    collapsed.reserve(text.size());
    bool space_pending = false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t length = 0;
        if (is_white_space_at(text, at, length)) {
            space_pending = true;
            at += length;
            continue;
        }
        if (space_pending && !collapsed.empty())
            collapsed += ' ';
        space_pending = false;
        collapsed.append(text.substr(at, length));
        at += length;
    }
    return collapsed;
}

bool is_ascii_white_space(unsigned char byte)
{
    return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// The matching key of a pure-ASCII text in one pass. ASCII is already in NFC and its full lower-case mapping is
// just A-Z to a-z, so this gives exactly what the general path gives. Returns nothing at the first byte outside
// ASCII, leaving that text to the general path.
std::optional<std::string> ascii_match_key(std::string_view text)
{
    std::string key;
    key.reserve(text.size());
    bool space_pending = false;
    for (char character : text) {
        auto byte = static_cast<unsigned char>(character);
        if (byte >= 0x80)
            return std::nullopt;
        if (is_ascii_white_space(byte)) {
            space_pending = true;
            continue;
        }
        if (space_pending && !key.empty())
            key += ' ';
        space_pending = false;
        key += (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : character;
    }
    return key;
}

// ICU reports failure here only when its data is missing or memory has run out. Neither can be answered with a
// key, and a wrong key would silently merge or split names, so it surfaces as an exception.
void check_icu(UErrorCode status)
{
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("Unicode normalisation failed: ") + u_errorName(status));
}

}

std::size_t white_space_length_at(std::string_view text, std::size_t at)
{
    std::size_t length = 0;
    return is_white_space_at(text, at, length) ? length : 0;
}

bool is_unicode_white_space(char32_t code_point)
{
    if (code_point < 0x80)
        return is_ascii_white_space(static_cast<unsigned char>(code_point));
    if (code_point > 0x10FFFF)
        return false;
    return u_isUWhiteSpace(static_cast<UChar32>(code_point));
}

std::string trim_white_space(std::string_view text)
{
    return std::string(trim_white_space_view(text));
}

std::string normalize_match_key(std::string_view text)
{
    if (auto key = ascii_match_key(text))
        return std::move(*key);
    return detail::normalize_match_key_with_icu(text);
}

namespace detail {

std::string normalize_match_key_with_icu(std::string_view text)
{
    std::string collapsed = collapse_white_space(text);
    if (collapsed.empty())
        return {};
    if (collapsed.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("Text too long for a matching key");

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    check_icu(status);
    icu::UnicodeString decoded
        = icu::UnicodeString::fromUTF8(icu::StringPiece(collapsed.data(), static_cast<int32_t>(collapsed.size())));
    icu::UnicodeString composed = nfc->normalize(decoded, status);
    check_icu(status);
    // The root locale gives the language-neutral full mapping, including the final form of sigma.
    composed.toLower(icu::Locale::getRoot());

    std::string key;
    composed.toUTF8String(key);
    return key;
}

}

void hex_lower(std::span<const std::uint8_t> bytes, std::string& out)
{
    static constexpr char digits[] = "0123456789abcdef";
    out.reserve(out.size() + 2 * bytes.size());
    for (std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
}

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::int64_t> parse_trimmed_i64(std::string_view text)
{
    std::string_view number = trim_white_space_view(text);
    // from_chars takes a leading "-" but not a "+", so a "+" is removed first. What remains after the one sign
    // must be ASCII digits only, which also refuses a second sign.
    std::string_view digits = number;
    if (number.starts_with('+')) {
        number.remove_prefix(1);
        digits = number;
    } else if (number.starts_with('-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    for (char character : digits) {
        if (character < '0' || character > '9')
            return std::nullopt;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc {} || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

}
