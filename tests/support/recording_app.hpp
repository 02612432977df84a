/*
 * Takes the place of the running application behind AppHandle: a test sets the optional fields
 * first, the code under test gets them back as answers, and the test then checks the collected
 * events and the restart count.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/app_handle.hpp"
#include "core/json_writer.hpp"

// The application handle of the tests: records every event and answers dialogs from its fields.
class RecordingApp final : public AppHandle {
public:
    struct Event {
        std::string name;
        std::string payload; // compact JSON text
    };

    void emit(EventName event, const nlohmann::json& payload) override
    {
        // The payload is turned into text at once, so later changes to the caller's JSON cannot
        // alter what was recorded.
        events.push_back({ std::string(event.view()), json_value_to_string(payload) });
    }
    std::expected<std::filesystem::path, std::string> app_data_dir() override
    {
        // An unset folder is an error rather than an empty path.
        if (!data_dir)
            return std::unexpected(std::string("no data folder in this test"));
        return *data_dir;
    }
    std::optional<std::filesystem::path> pick_folder() override { return picked_folder; }
    std::optional<std::filesystem::path> save_file(std::string_view, const std::vector<FileFilter>&) override
    {
        return save_path;
    }
    // Only counts, so the caller carries on afterwards; two calls leave 2.
    void restart() override { ++restarts; }

    std::vector<Event> events;
    std::optional<std::filesystem::path> data_dir;
    std::optional<std::filesystem::path> picked_folder;
    std::optional<std::filesystem::path> save_path;
    int restarts { 0 };
};
