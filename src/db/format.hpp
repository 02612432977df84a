#pragma once

#include <concepts>
#include <string>
#include <string_view>

// A small stand-in for std::format, which this standard library lacks: each "{}" of the pattern takes the next
// argument (texts as they are, integers in decimal). Patterns are our own literals.
namespace text {

namespace detail {

inline void append(std::string& out, std::string_view value) { out += value; }
inline void append(std::string& out, const char* value) { out += value; }
inline void append(std::string& out, const std::string& value) { out += value; }
template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
void append(std::string& out, T value)
{
    out += std::to_string(value);
}

}

template <class... Args>
std::string format(std::string_view pattern, const Args&... args)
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

}
