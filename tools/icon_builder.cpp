// Draws the application icon (the logo mark on a rounded green square): the
// 32 x 32 window icon as straight 8-bit RGBA rows from the top, or the icon
// the desktop's menus show, as a PNG of a given size or as an SVG.
//
// usage: icon_builder <output.rgba>
//        icon_builder --png <size> <output.png>
//        icon_builder --svg <output.svg>

#include <cairo-svg.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int window_icon_size = 32;
constexpr double design = 128.0;  // the logo mark's own drawing grid

void set_rgb(cairo_t* cr, unsigned rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                         (rgb & 0xff) / 255.0);
}

// Each arc is joined to the end of the one before by a straight line that cairo adds, so the sides
// need no calls of their own. The new sub-path stops such a line from running in from an earlier
// point. The radius must not exceed half the shorter side.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Changes the context's matrix and never restores it, so each call needs a fresh context. All
// coordinates below are in the 128-unit grid, whatever the pixel size.
void draw(cairo_t* cr, int size) {
    cairo_scale(cr, size / design, size / design);

    set_rgb(cr, 0x22614d);
    rounded_rect(cr, 0, 0, design, design, 28);
    cairo_fill(cr);

    // The mark shrunk a little so it keeps clear of the square's edge.
    cairo_translate(cr, 64, 64);
    // Cairo applies the latest transform to points first: (64, 68) moves to the origin, is shrunk,
    // then lands on the square's centre. The left ear cup's edge at x = 12 thus ends up at (12 -
    // 64) * 0.86 + 64 = 19.28.
    cairo_scale(cr, 0.86, 0.86);
    cairo_translate(cr, -64, -68);

    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    set_rgb(cr, 0xb9d8a4);  // headband
    cairo_set_line_width(cr, 11);
    // With y pointing down, pi to 2 pi passes over the top. The ends fall at x = 22 and 106, the
    // middles of the ear cups drawn over them later.
    cairo_arc(cr, 64, 72, 42, M_PI, 2 * M_PI);
    cairo_stroke(cr);

    set_rgb(cr, 0xf4f7f1);  // ring, ear cups and tail
    cairo_set_line_width(cr, 14);
    cairo_arc(cr, 64, 76, 27, 0, 2 * M_PI);
    cairo_stroke(cr);
    rounded_rect(cr, 12, 60, 20, 34, 9);
    cairo_fill(cr);
    rounded_rect(cr, 96, 60, 20, 34, 9);
    cairo_fill(cr);
    cairo_set_line_width(cr, 11);
    // The start lies about 24 units from the ring's centre, inside its 20 to 34 band, so the tail
    // joins without a gap.
    cairo_move_to(cr, 80, 94);
    cairo_line_to(cr, 93, 107);
    cairo_stroke(cr);
}

int usage() {
    std::fprintf(stderr,
                 "usage: icon_builder <output.rgba>\n"
                 "       icon_builder --png <size> <output.png>\n"
                 "       icon_builder --svg <output.svg>\n");
    return 2;
}

bool draw_png(int size, const char* path) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    draw(cr, size);
    cairo_destroy(cr);
    // A failed surface creation also ends up here: cairo hands back a surface in an error state,
    // not null, and the write reports it.
    const bool written = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

bool draw_svg(const char* path) {
    cairo_surface_t* surface = cairo_svg_surface_create(path, design, design);
    cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
    cairo_t* cr = cairo_create(surface);
    draw(cr, static_cast<int>(design));
    cairo_destroy(cr);
    // Finishing writes out the remaining SVG data, so the status is read after it and before the
    // surface is released.
    cairo_surface_finish(surface);
    const bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--png") == 0) {
        // Text that isn't a number gives 0 and is turned away by the range check.
        const int size = std::atoi(argv[2]);
        if (size < 1 || size > 1024) return usage();
        if (!draw_png(size, argv[3])) {
            std::fprintf(stderr, "icon_builder: can't write %s\n", argv[3]);
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--svg") == 0) {
        if (!draw_svg(argv[2])) {
            std::fprintf(stderr, "icon_builder: can't write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 2) return usage();
    constexpr int size = window_icon_size;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    draw(cr, size);
    cairo_destroy(cr);
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(surface);

    // Cairo keeps premultiplied native-endian ARGB words; the icon is straight RGBA bytes.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> rgba;
    rgba.reserve(size * size * 4);
    for (int y = 0; y < size; ++y) {
        // Rows are stepped by stride, in bytes, since cairo may pad them. Reading whole words
        // keeps the shifts below independent of byte order.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < size; ++x) {
            const std::uint32_t p = row[x];
            const unsigned a = p >> 24;
            auto straight = [a](unsigned c) -> unsigned char {
                // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives (16320 + 64) / 128 =
                // 128. Premultiplied c never exceeds a, so the result stays within 255; zero alpha
                // would divide by zero.
                return a == 0 ? 0 : static_cast<unsigned char>((c * 255 + a / 2) / a);
            };
            rgba.push_back(straight((p >> 16) & 0xff));
            rgba.push_back(straight((p >> 8) & 0xff));
            rgba.push_back(straight(p & 0xff));
            rgba.push_back(static_cast<unsigned char>(a));
        }
    }
    // The pixel pointer belongs to the surface, so this waits until the copy is complete.
    cairo_surface_destroy(surface);

    std::FILE* out = std::fopen(argv[1], "wb");
    // Closing is checked too, because buffered bytes may fail to reach the disk only then.
    if (out == nullptr || std::fwrite(rgba.data(), 1, rgba.size(), out) != rgba.size() ||
        std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
