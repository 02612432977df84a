#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "commands/events.hpp"

// One file-type filter of a save dialog: a label and the extensions it admits (without dots).
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// What command functions may ask of the application around them. The desktop shell implements it; the test
// host and the tests put their own in its place.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Tells the page about a change. Delivery is best effort: callers ignore whether it worked.
    virtual void emit(EventName event, const nlohmann::json& payload) = 0;
    // The per-user data folder of the application, or the shell's reason why it cannot be determined.
    virtual std::expected<std::filesystem::path, std::string> app_data_dir() = 0;
    // Native dialogs; none means the user cancelled.
    virtual std::optional<std::filesystem::path> pick_folder() = 0;
    virtual std::optional<std::filesystem::path> save_file(
        std::string_view default_name, const std::vector<FileFilter>& filters)
        = 0;
    // Ends the application and starts it again; the calling command sends no answer.
    virtual void restart() = 0;
};
