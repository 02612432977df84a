/*
 * Offers a PNG compiled into the program, either as its raw bytes or decoded by gdk-pixbuf into
 * tightly packed RGBA rows. Both functions read the same constant array, and the decoding one
 * answers a failure as a text, giving the loader back first.
 */
#include "shell/window_icon.hpp"

#include <cstring>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace shell {

namespace {

constexpr std::uint8_t WINDOW_ICON_PNG[] = {
#include "shell/window_icon_embedded.inc"
};

}

std::span<const std::uint8_t> window_icon_png()
{
    return WINDOW_ICON_PNG;
}

std::expected<IconImage, std::string> window_icon()
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return std::unexpected(std::string("no PNG decoder"));
    GError* error = nullptr;
    bool read = gdk_pixbuf_loader_write(loader, WINDOW_ICON_PNG, sizeof WINDOW_ICON_PNG, &error)
        && gdk_pixbuf_loader_close(loader, &error);
    // The pixbuf still belongs to the loader, so the loader is given back only after the pixels
    // have been copied out.
    GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf) {
        std::string reason = error ? error->message : "the image could not be decoded";
        g_clear_error(&error);
        g_object_unref(loader);
        return std::unexpected(reason);
    }
    if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8
        || gdk_pixbuf_get_n_channels(pixbuf) != 4 || !gdk_pixbuf_get_has_alpha(pixbuf)) {
        g_object_unref(loader);
        return std::unexpected(std::string("the image is not 8-bit RGBA"));
    }
    IconImage image { .width = gdk_pixbuf_get_width(pixbuf), .height = gdk_pixbuf_get_height(pixbuf), .rgba = {} };
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    // A pixbuf row may end in padding, so the stride can be larger than width * 4, and copying row
    // by row leaves the padding out. A 32 x 32 image gives 128 bytes a row and 4096 in all.
    const auto row_bytes = static_cast<std::size_t>(image.width) * 4;
    image.rgba.resize(row_bytes * static_cast<std::size_t>(image.height));
    for (int row = 0; row < image.height; ++row)
        std::memcpy(image.rgba.data() + row_bytes * static_cast<std::size_t>(row),
            pixels + static_cast<std::ptrdiff_t>(stride) * row, row_bytes);
    g_object_unref(loader);
    return image;
}

}
