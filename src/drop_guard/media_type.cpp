/*
 * Looks up the lower-cased extension of a file name in a fixed table. The answers view string
 * literals, so they stay valid after the name is gone.
 */
#include "drop_guard/media_type.hpp"

#include <array>
#include <utility>

namespace drop_guard {

namespace {

constexpr std::string_view UNKNOWN = "application/octet-stream";

// Keys must be lower-case and without the dot, since only the file name's side is folded.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> BY_EXTENSION = { {
    { "pdf", "application/pdf" },
    { "png", "image/png" },
    { "jpg", "image/jpeg" },
    { "jpeg", "image/jpeg" },
    { "gif", "image/gif" },
    { "webp", "image/webp" },
    { "bmp", "image/bmp" },
    { "svg", "image/svg+xml" },
    { "txt", "text/plain" },
    { "csv", "text/csv" },
} };

// Only A to Z are folded: a non-ASCII letter never makes a known extension.
bool equals_ascii_lower(std::string_view text, std::string_view lower)
{
    // Equal lengths also keep the index into `lower` within bounds.
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

}

std::string_view media_type_for_file_name(std::string_view file_name)
{
    auto dot = file_name.rfind('.');
    // A leading dot marks no extension, so ".pdf" is unknown while "a.b.PDF" is found as "pdf".
    if (dot == std::string_view::npos || dot == 0)
        return UNKNOWN;
    // A name ending in a dot gives an empty extension, which matches no entry.
    auto extension = file_name.substr(dot + 1);
    for (const auto& [known, media_type] : BY_EXTENSION)
        if (equals_ascii_lower(extension, known))
            return media_type;
    return UNKNOWN;
}

}
