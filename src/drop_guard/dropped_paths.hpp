#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

// The canonical paths of the files last dropped onto the window. Only such a path may be read for a document,
// and only once per drop: the window's drop hook replaces the set, a command consumes one path before it reads
// anything. The set has its own mutex and is never held together with the database lock.
class DroppedPaths {
public:
    DroppedPaths() = default;
    DroppedPaths(const DroppedPaths&) = delete;
    DroppedPaths& operator=(const DroppedPaths&) = delete;

    // Forgets every earlier drop and records the canonical form of each path of this one; a path that cannot be
    // canonicalised (vanished, unreadable) is skipped.
    void replace(const std::vector<std::filesystem::path>& dropped);

    // Admits a path of the latest drop once: answers its canonical form and removes it from the set, or the
    // validation error when the path was not dropped (or was already admitted).
    [[nodiscard]] Result<std::filesystem::path> consume(std::string_view path);

    // The canonical form of a path of the latest drop, which stays in the set (a read that failed can be tried
    // again); none when the path was not dropped.
    [[nodiscard]] std::optional<std::filesystem::path> find(std::string_view path);

private:
    std::mutex m_mutex;
    std::set<std::filesystem::path> m_paths;
};
