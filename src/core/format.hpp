#pragma once

#include <concepts>
#include <cstdio>
#include <string>
#include <string_view>

// A small stand-in for std::format, which this standard library lacks: each "{}" of the pattern takes the next
// argument (texts as they are, integers in decimal). Patterns are our own literals.
namespace text {

namespace detail {

inline void append(std::string& out, std::string_view value)
{
    out += value;
}
inline void append(std::string& out, const char* value)
{
    out += value;
}
inline void append(std::string& out, const std::string& value)
{
    out += value;
}
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char>) void append(std::string& out, T value)
{
    out += std::to_string(value);
}

}

template <class... Args> std::string format(std::string_view pattern, const Args&... args)
{
    std::string out;
    out.reserve(pattern.size() + 16 * sizeof...(Args));
    auto next = [&](const auto& arg) {
        auto at = pattern.find("{}");
        out += pattern.substr(0, at);
        detail::append(out, arg);
        pattern.remove_prefix(at == std::string_view::npos ? pattern.size() : at + 2);
    };
    (next(args), ...);
    out += pattern;
    return out;
}

// A text in double quotes with quotes, backslashes and control characters escaped, as a string literal reads:
// the form of texts inside debug and reading-error messages.
inline std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
                out += escape;
                break;
            }
            out += c;
        }
    }
    out += '"';
    return out;
}

}
