#include "drop_guard/dropped_paths.hpp"

#include <system_error>

namespace {

constexpr const char* NOT_DROPPED = "This file was not dropped onto the app window and cannot be imported";

// The canonical form of a path. The system ends a path at its first NUL byte, so a text holding one would name
// another file than it says: it has none.
std::optional<std::filesystem::path> canonical_form(std::string_view path)
{
    if (path.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::error_code error;
    auto canonical = std::filesystem::canonical(std::filesystem::path(std::string(path)), error);
    if (error)
        return std::nullopt;
    return canonical;
}

}

void DroppedPaths::replace(const std::vector<std::filesystem::path>& dropped)
{
    std::lock_guard guard(m_mutex);
    m_paths.clear();
    for (const auto& path : dropped) {
        if (auto canonical = canonical_form(path.native()))
            m_paths.insert(std::move(*canonical));
    }
}

Result<std::filesystem::path> DroppedPaths::consume(std::string_view path)
{
    auto canonical = canonical_form(path);
    if (!canonical)
        return std::unexpected(AppError::validation(NOT_DROPPED));
    std::lock_guard guard(m_mutex);
    if (m_paths.erase(*canonical) == 0)
        return std::unexpected(AppError::validation(NOT_DROPPED));
    return std::move(*canonical);
}

std::optional<std::filesystem::path> DroppedPaths::find(std::string_view path)
{
    auto canonical = canonical_form(path);
    if (!canonical)
        return std::nullopt;
    std::lock_guard guard(m_mutex);
    if (!m_paths.contains(*canonical))
        return std::nullopt;
    return canonical;
}
