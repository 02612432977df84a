#include "core/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"

namespace {

// What a byte is to a JSON string: part of a plain run, a character JSON must escape, or the first byte of a
// multi-byte UTF-8 sequence (or a stray byte) that must be checked before it is copied.
enum class ByteKind : unsigned char { Plain, Escaped, NonAscii };

constexpr auto BYTE_KINDS = [] {
    std::array<ByteKind, 256> kinds {};
    for (std::size_t byte = 0; byte < kinds.size(); ++byte) {
        if (byte < 0x20 || byte == '"' || byte == '\\')
            kinds[byte] = ByteKind::Escaped;
        else if (byte >= 0x80)
            kinds[byte] = ByteKind::NonAscii;
    }
    return kinds;
}();

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// Whether all eight bytes of a word are plain: none below 0x20, none a quote or a backslash, none at or above 0x80.
// Each test sets a byte's high bit where the byte could be one of those (a borrow can mark the bytes after one that
// is), and never misses one, so a word that passes is plain for certain.
bool is_plain_word(std::uint64_t word)
{
    constexpr std::uint64_t ONES = 0x0101010101010101;
    constexpr std::uint64_t HIGH = 0x8080808080808080;
    auto has_zero_byte = [](std::uint64_t x) { return (x - ONES) & ~x & HIGH; };
    std::uint64_t control = (word - ONES * 0x20) & ~word & HIGH;
    std::uint64_t quote = has_zero_byte(word ^ (ONES * '"'));
    std::uint64_t backslash = has_zero_byte(word ^ (ONES * '\\'));
    return ((control | quote | backslash | word) & HIGH) == 0;
}

void write_escaped(std::string& out, unsigned char byte)
{
    static constexpr char HEX[] = "0123456789abcdef";
    switch (byte) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    }
    out += "\\u00";
    out += HEX[byte >> 4];
    out += HEX[byte & 0xf];
}

}

void JsonWriter::write_string(std::string_view text)
{
    m_out += '"';
    // Runs of plain bytes and well-formed characters are appended whole; only the bytes JSON must escape and
    // the ill-formed parts of text that is not UTF-8 are written one by one.
    std::size_t run_start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // Most text is plain ASCII: it is passed over a word at a time.
        while (i + sizeof(std::uint64_t) <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            if (!is_plain_word(word))
                break;
            i += sizeof word;
        }
        if (i == text.size())
            break;
        auto byte = static_cast<unsigned char>(text[i]);
        switch (BYTE_KINDS[byte]) {
        case ByteKind::Plain:
            ++i;
            continue;
        case ByteKind::NonAscii: {
            int length = text::utf8_sequence(text, i);
            if (length > 0) {
                i += static_cast<std::size_t>(length);
                continue;
            }
            m_out.append(text.data() + run_start, i - run_start);
            m_out += REPLACEMENT_CHARACTER;
            i += static_cast<std::size_t>(-length);
            break;
        }
        case ByteKind::Escaped:
            m_out.append(text.data() + run_start, i - run_start);
            write_escaped(m_out, byte);
            ++i;
            break;
        }
        run_start = i;
    }
    m_out.append(text.data() + run_start, text.size() - run_start);
    m_out += '"';
}

void JsonWriter::write_double(double value)
{
    // JSON has no NaN or infinity.
    if (!std::isfinite(value)) {
        m_out += "null";
        return;
    }
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    m_out += text;
    // Keep a float recognisable as one: 1.0 rather than 1.
    if (text.find_first_of(".e") == std::string_view::npos)
        m_out += ".0";
}

std::string json_value_to_string(const nlohmann::json& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
