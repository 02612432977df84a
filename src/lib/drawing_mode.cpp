/*
 * Looks for a GPU render node among the devices and turns off the web engine's GPU-buffer renderer
 * where none is found.
 */
#include "lib/drawing_mode.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace drawing_mode {

Mode for_devices(const std::filesystem::path& devices)
{
    std::error_code error;
    // With an error code these calls do not throw: a failure ends the loop.
    for (std::filesystem::directory_iterator entry(devices, error), end; !error && entry != end;
         entry.increment(error)) {
        std::string name = entry->path().filename().native();
        if (name.starts_with("renderD"))
            return Mode::Composited;
    }
    return Mode::Software;
}

void apply_to_environment(Mode mode)
{
    if (mode == Mode::Software)
        setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}
