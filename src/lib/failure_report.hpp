#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The text shown when start-up cannot go on: what failed, where the data and its automatic snapshots lie, and
// what to do. The shell writes it to standard error and shows it in a message box before the process ends.
namespace failure_report {

[[nodiscard]] std::string compose(
    std::string_view summary, std::string_view error, const std::optional<std::filesystem::path>& data_dir);

// A path as a person reads it: its bytes as UTF-8, every invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string display_path(const std::filesystem::path& path);

}
