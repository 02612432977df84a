#include "shell/window_icon.hpp"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace {

using Pixel = std::array<std::uint8_t, 4>;

Pixel at(const shell::IconImage& image, int x, int y)
{
    auto offset
        = (static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) + static_cast<std::size_t>(x)) * 4;
    return { image.rgba[offset], image.rgba[offset + 1], image.rgba[offset + 2], image.rgba[offset + 3] };
}

TEST(WindowIcon, TheCompiledInImageIsA32By32RgbaPng)
{
    auto png = shell::window_icon_png();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin(), png.begin() + 8), std::string("\x89PNG\r\n\x1a\n", 8));

    auto icon = shell::window_icon();
    ASSERT_TRUE(icon.has_value()) << icon.error();
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    EXPECT_EQ(icon->rgba.size(), 4096u);
}

// The page's mark: a paper square with rounded corners, the sage bar on its left and two ink lines.
TEST(WindowIcon, ShowsThePagesMark)
{
    auto icon = shell::window_icon();
    ASSERT_TRUE(icon.has_value()) << icon.error();
    struct Expected {
        const char* where;
        int x;
        int y;
        Pixel pixel;
    };
    const Expected expected[] = {
        { "outside the rounded corner", 0, 0, { 0, 0, 0, 0 } },
        { "outside the far corner", 31, 31, { 0, 0, 0, 0 } },
        { "paper", 4, 16, { 0xF4, 0xEF, 0xE6, 0xFF } },
        { "paper under the lines", 20, 24, { 0xF4, 0xEF, 0xE6, 0xFF } },
        { "sage bar", 11, 16, { 0x4F, 0x68, 0x49, 0xFF } },
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.where);
        EXPECT_EQ(at(*icon, e.x, e.y), e.pixel);
    }
    // The ink lines are thinner than a pixel row, so no pixel of them is pure ink; they darken the paper.
    auto line = at(*icon, 20, 9);
    EXPECT_LT(line[0], 0xB0);
    EXPECT_EQ(line[3], 0xFF);
}

}
