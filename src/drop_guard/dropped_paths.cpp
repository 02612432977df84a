#include "drop_guard/dropped_paths.hpp"

#include <system_error>

namespace {

constexpr const char* NOT_DROPPED = "This file was not dropped onto the app window and cannot be imported";

}

void DroppedPaths::replace(const std::vector<std::filesystem::path>& dropped)
{
    std::lock_guard guard(m_mutex);
    m_paths.clear();
    for (const auto& path : dropped) {
        std::error_code error;
        auto canonical = std::filesystem::canonical(path, error);
        if (!error)
            m_paths.insert(std::move(canonical));
    }
}

Result<std::filesystem::path> DroppedPaths::consume(std::string_view path)
{
    std::error_code error;
    auto canonical = std::filesystem::canonical(std::filesystem::path(path), error);
    if (error)
        return std::unexpected(AppError::validation(NOT_DROPPED));
    std::lock_guard guard(m_mutex);
    if (m_paths.erase(canonical) == 0)
        return std::unexpected(AppError::validation(NOT_DROPPED));
    return canonical;
}
