/*
 * Turns a drop of URIs onto the window into recorded local paths and a JSON payload for the page.
 * The URI list is decoded first, the resulting paths then go into the shared DroppedPaths, and
 * only after that is the payload built from the same event. Recording and payload therefore
 * describe one drop.
 */
#include "lib/window_events.hpp"

#include <nlohmann/json.hpp>

#include "core/text_helpers.hpp"
#include "core/utf8_text.hpp"

namespace window_events {

void handle_window_event(DroppedPaths& dropped, const DragEvent& event)
{
    if (event.kind != DragKind::Dropped)
        return;
    dropped.replace(event.paths);
}

nlohmann::json file_drop_payload(const DragEvent& event)
{
    auto paths = nlohmann::json::array();
    for (const auto& path : event.paths)
        paths.push_back(text::path_text(path));
    return { { "paths", std::move(paths) }, { "position", { { "x", event.x }, { "y", event.y } } } };
}

std::optional<nlohmann::json> record_uri_drop(
    DroppedPaths& dropped, const std::vector<std::string>& uris, double x, double y)
{
    DragEvent event { .kind = DragKind::Dropped, .paths = paths_from_uri_list(uris), .x = x, .y = y };
    handle_window_event(dropped, event);
    if (event.paths.empty())
        return std::nullopt;
    return file_drop_payload(event);
}

std::vector<std::filesystem::path> paths_from_uri_list(const std::vector<std::string>& uris)
{
    // "file:///abs/path" or "file://localhost/abs/path"; a file URI naming another host is no local path.
    std::vector<std::filesystem::path> paths;
    for (std::string_view uri : uris) {
        constexpr std::string_view SCHEME = "file://";
        if (!uri.starts_with(SCHEME))
            continue;
        uri.remove_prefix(SCHEME.size());
        if (uri.starts_with("localhost/"))
            uri.remove_prefix(std::string_view("localhost").size());
        if (!uri.starts_with('/'))
            continue;
        std::string path;
        bool valid = true;
        for (std::size_t i = 0; i < uri.size(); ++i) {
            if (uri[i] != '%') {
                path += uri[i];
                continue;
            }
            // Both digits must lie inside the URI, and "%00" is refused because a path cannot hold
            // a NUL byte. "%20" gives 2 * 16 + 0 = 32, a space. One bad escape drops this URI
            // alone; the others are still read.
            int high = i + 2 < uri.size() ? text::hex_digit_value(uri[i + 1]) : -1;
            int low = i + 2 < uri.size() ? text::hex_digit_value(uri[i + 2]) : -1;
            if (high < 0 || low < 0 || (high == 0 && low == 0)) {
                valid = false;
                break;
            }
            path += static_cast<char>(high * 16 + low);
            i += 2;
        }
        if (valid)
            paths.emplace_back(path);
    }
    return paths;
}

}
