#pragma once

#include <filesystem>

// How the window's web view draws. The web engine composes the page with OpenGL and hands the frames to the
// window as shared GPU buffers. On a machine without a GPU that OpenGL is a software emulation: setting it up
// delays the first paint by some 75 to 90 ms, and composing every frame through it keeps all cores busy. There the
// view draws the page in software directly, which is what the emulation would end in anyway.
namespace drawing_mode {

enum class Mode {
    Composited, // the engine's own choice: composed with OpenGL, handed over as GPU buffers
    Software, // painted by the processor: no GPU-buffer renderer, and the view's compositing policy "never"
};

// The devices folder of the system's graphics cards.
inline const std::filesystem::path GRAPHICS_DEVICES = "/dev/dri";

// Software when the devices folder holds no render node (renderD128 and on), the device through which a
// program draws on a GPU; a folder that cannot be read counts as having none.
[[nodiscard]] Mode for_devices(const std::filesystem::path& devices = GRAPHICS_DEVICES);

// Makes the web engine draw the way `mode` says, for this process and the engine's processes it starts: for
// Software, the engine's GPU-buffer renderer is turned off through its environment variable, unless the user
// has set that variable already. Call before the first web view exists, while the process has one thread.
void apply_to_environment(Mode mode);

}
