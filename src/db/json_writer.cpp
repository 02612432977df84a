/*
 * Turns strings and doubles into JSON tokens appended to `m_out`, so the order of calls is the
 * order of the output; neither write adds commas or keys. Whole nlohmann values are instead dumped
 * into a string of their own.
 */
#include "db/json_writer.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace {

// The byte is unsigned so that UTF-8 bytes from 0x80 up don't compare as negative; they pass
// through unchecked.
bool needs_escape(unsigned char byte)
{
    return byte < 0x20 || byte == '"' || byte == '\\';
}

}

void JsonWriter::write_string(std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    m_out += '"';
    // Runs of plain bytes are appended whole; only the few bytes JSON must escape are written one by one.
    std::size_t run_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (!needs_escape(byte))
            continue;
        m_out.append(text.data() + run_start, i - run_start);
        // The next run starts past the escaped byte: for `a"b`, `a` is flushed at i = 1 and `b`
        // after the loop.
        run_start = i + 1;
        switch (byte) {
        case '"':
            m_out += "\\\"";
            break;
        case '\\':
            m_out += "\\\\";
            break;
        case '\b':
            m_out += "\\b";
            break;
        case '\f':
            m_out += "\\f";
            break;
        case '\n':
            m_out += "\\n";
            break;
        case '\r':
            m_out += "\\r";
            break;
        case '\t':
            m_out += "\\t";
            break;
        default:
            m_out += "\\u00";
            m_out += HEX[byte >> 4];
            m_out += HEX[byte & 0xf];
        }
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
    // The shortest text that reads back as the same double, whatever the locale; at most 24
    // characters, so it fits.
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    m_out += text;
    // Keep a float recognisable as one: 1.0 rather than 1.
    if (text.find_first_of(".e") == std::string_view::npos)
        m_out += ".0";
}

std::string json_value_to_string(const nlohmann::json& value)
{
    // Compact, with non-ASCII kept; invalid UTF-8 becomes U+FFFD instead of throwing.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
