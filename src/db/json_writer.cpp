#include "db/json_writer.hpp"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

void JsonWriter::write_string(std::string_view text)
{
    static constexpr char HEX[] = "0123456789abcdef";
    m_out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            m_out += "\\\"";
            continue;
        case '\\':
            m_out += "\\\\";
            continue;
        case '\b':
            m_out += "\\b";
            continue;
        case '\f':
            m_out += "\\f";
            continue;
        case '\n':
            m_out += "\\n";
            continue;
        case '\r':
            m_out += "\\r";
            continue;
        case '\t':
            m_out += "\\t";
            continue;
        default:
            break;
        }
        if (byte < 0x20) {
            m_out += "\\u00";
            m_out += HEX[byte >> 4];
            m_out += HEX[byte & 0xf];
            continue;
        }
        m_out += c;
    }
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
