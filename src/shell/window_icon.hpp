#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

// The window's own icon: the page's mark as a 32 x 32 image, compiled into the program as a PNG.
namespace shell {

struct IconImage {
    int width;
    int height;
    std::vector<std::uint8_t> rgba; // rows top to bottom, four bytes a pixel, not premultiplied
};

// The compiled-in PNG as it was built.
[[nodiscard]] std::span<const std::uint8_t> window_icon_png();

// The compiled-in PNG decoded to straight RGBA; the decoder's reason when it cannot be read.
[[nodiscard]] std::expected<IconImage, std::string> window_icon();

}
