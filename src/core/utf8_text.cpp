/*
 * Reads and writes UTF-8 one character at a time. utf8_sequence judges the bytes at an offset and
 * answers a signed length; the validity check, the decoder and the replacement routine all take
 * their step from it, so they agree on where a character or an ill-formed stretch ends.
 * append_utf8 goes the other way and checks nothing. No state is kept between calls.
 */
#include "core/utf8_text.hpp"

namespace text {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

}

// The caller must keep `at` below text.size(), since the lead byte is read without a check.
int utf8_sequence(std::string_view text, std::size_t at)
{
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return 1;
    int length = 0;
    // The range allowed for the second byte; some lead bytes narrow it below.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms, so they fall through to -1 like a stray
    // continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // No overlong forms, no surrogates.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // No overlong forms, nothing above U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        std::size_t position = at + static_cast<std::size_t>(i);
        if (position >= text.size())
            return -i;
        auto next = static_cast<unsigned char>(text[position]);
        // The offending byte is not counted: E2 82 41 gives -2, and 41 is then read as its own
        // character.
        if (next < low || next > high)
            return -i;
        // Only the second byte has a narrowed range; later ones take the full 80 to BF.
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        // U+20AC becomes E2 82 AC: the top four bits, then two groups of six.
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_valid_utf8(std::string_view bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        int length = utf8_sequence(bytes, at);
        if (length < 0)
            return false;
        at += static_cast<std::size_t>(length);
    }
    return true;
}

Utf8Character decode_utf8(std::string_view text, std::size_t at)
{
    int length = utf8_sequence(text, at);
    if (length < 0)
        return { U'\uFFFD', static_cast<std::size_t>(-length), false };
    auto lead = static_cast<unsigned char>(text[at]);
    // The lead byte's payload bits, then six bits from each continuation byte.
    constexpr unsigned char LEAD_BITS[] = { 0, 0x7F, 0x1F, 0x0F, 0x07 };
    // For C3 A9 this keeps 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
    char32_t value = lead & LEAD_BITS[length];
    for (int i = 1; i < length; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]) & 0x3F);
    return { value, static_cast<std::size_t>(length), true };
}

std::string replace_invalid_utf8(std::string_view bytes)
{
    std::string text;
    // Only a first guess: one stray byte grows to three.
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        int length = utf8_sequence(bytes, at);
        if (length < 0)
            text += REPLACEMENT;
        else
            text.append(bytes.substr(at, static_cast<std::size_t>(length)));
        at += static_cast<std::size_t>(length < 0 ? -length : length);
    }
    return text;
}

std::string path_text(const std::filesystem::path& path)
{
    return replace_invalid_utf8(path.native());
}

}
