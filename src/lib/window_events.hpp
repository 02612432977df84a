#pragma once

#include <filesystem>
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

// The paths of a text/uri-list drop: local file URIs decoded to paths, every other URI left out.
[[nodiscard]] std::vector<std::filesystem::path> paths_from_uri_list(const std::vector<std::string>& uris);

}
