#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "drop_guard/dropped_paths.hpp"

// The window's drag-and-drop events as the shell reports them to the application.
namespace window_events {

enum class DragKind { Entered, Over, Dropped, Left };

struct DragEvent {
    DragKind kind;
    std::vector<std::filesystem::path> paths; // Entered and Dropped only
    double x; // CSS pixels of the view
    double y;
};

// The window-event hook: only the drop itself counts, and it replaces the recorded paths with the canonical
// forms of the dropped ones. The shell calls it before the page hears of the drop, so a command the page sends
// in answer always finds the paths recorded.
void handle_window_event(DroppedPaths& dropped, const DragEvent& event);

// The page's "window:file-drop" payload: {"paths":[...],"position":{"x":…,"y":…}}, the paths as dropped.
[[nodiscard]] nlohmann::json file_drop_payload(const DragEvent& event);

// A drop onto the window as its view receives it, a text/uri-list at a position: records the drop's local files
// through the hook, so a drop with none of them empties the set as every drop replaces it, and answers the
// page's "window:file-drop" payload, or nothing when the drop held no local file to tell the page of.
[[nodiscard]] std::optional<nlohmann::json> record_uri_drop(
    DroppedPaths& dropped, const std::vector<std::string>& uris, double x, double y);

// The paths of a text/uri-list drop: local file URIs decoded to paths, every other URI left out.
[[nodiscard]] std::vector<std::filesystem::path> paths_from_uri_list(const std::vector<std::string>& uris);

}
