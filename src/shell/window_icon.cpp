/*
 * Draws the 32 by 32 window icon with cairo and hands it back as raw RGBA bytes. A white ground is
 * painted first, then the bottle, the quill and the lettering over it, so the order of the calls
 * decides what covers what. The lettering comes from a small table of pixel glyphs instead of a
 * font. At the end cairo's own pixel words are rearranged byte by byte into the layout the caller
 * expects.
 */
#include "shell/window_icon.hpp"

#include <cairo.h>

#include <cstring>
#include <memory>

namespace vernaco::shell {
namespace {

// Capitals five pixels high and three wide (N four), each row read from the left.
struct Glyph {
  char letter;
  // All five strings of a glyph have the same length; name() takes the width from the first and
  // indexes the others with it.
  const char* rows[5];
};
constexpr Glyph kGlyphs[] = {
    {'V', {"101", "101", "101", "101", "010"}}, {'E', {"111", "100", "110", "100", "111"}},
    {'R', {"110", "101", "110", "101", "101"}}, {'N', {"1001", "1101", "1011", "1001", "1001"}},
    {'A', {"010", "101", "111", "101", "101"}}, {'C', {"011", "100", "100", "100", "011"}},
    {'O', {"010", "101", "101", "101", "010"}},
};
constexpr char kName[] = "VERNACO";

const Glyph* glyph(char c) {
  for (const auto& g : kGlyphs)
    if (g.letter == c) return &g;
  return nullptr;
}

void ink(cairo_t* cr) { cairo_set_source_rgb(cr, 0.11, 0.17, 0.31); }

void bottle(cairo_t* cr) {
  // The lip, the neck and the squat body, with a light on the glass.
  ink(cr);
  cairo_rectangle(cr, 12, 10, 8, 1.5);
  cairo_rectangle(cr, 13.5, 11.5, 5, 2.5);
  cairo_fill(cr);
  cairo_move_to(cr, 13.5, 14);
  cairo_line_to(cr, 18.5, 14);
  cairo_curve_to(cr, 23, 14.5, 24, 17, 24, 19);
  cairo_line_to(cr, 24, 21);
  cairo_curve_to(cr, 24, 22, 23.5, 22.5, 22.5, 22.5);
  cairo_line_to(cr, 9.5, 22.5);
  cairo_curve_to(cr, 8.5, 22.5, 8, 22, 8, 21);
  cairo_line_to(cr, 8, 19);
  cairo_curve_to(cr, 8, 17, 9, 14.5, 13.5, 14);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.55, 0.66, 0.85);
  cairo_rectangle(cr, 10, 17.5, 1.5, 3);
  cairo_fill(cr);
}

void quill(cairo_t* cr) {
  // The vane: a long leaf from the nib in the bottle's neck up to the top right.
  cairo_set_source_rgb(cr, 0.18, 0.37, 0.66);
  cairo_move_to(cr, 17, 9);
  cairo_curve_to(cr, 17.5, 4, 24, 0.5, 30, 0.5);
  cairo_curve_to(cr, 29, 6, 24, 10, 18.5, 9.5);
  cairo_close_path(cr);
  cairo_fill(cr);
  // The shaft down through the vane into the ink.
  ink(cr);
  cairo_set_line_width(cr, 1);
  // Starts inside the neck drawn by bottle(), which spans x 13.5 to 18.5 and y 11.5 to 14, so the
  // quill appears to stand in it.
  cairo_move_to(cr, 16, 12);
  cairo_line_to(cr, 29, 1.5);
  cairo_stroke(cr);
}

void name(cairo_t* cr) {
  ink(cr);
  // Starts at -1 because each letter adds a one-pixel gap and the last needs none. Six letters of
  // 3 and one of 4 make 22, plus 7 gaps, less 1: 28. That leaves (32 - 28) / 2 = 2 pixels free on
  // either side.
  int width = -1;
  for (const char* c = kName; *c; ++c)
    if (const Glyph* g = glyph(*c)) width += static_cast<int>(std::strlen(g->rows[0])) + 1;
  int left = (kWindowIconSize - width) / 2;
  const int top = 25;
  for (const char* c = kName; *c; ++c) {
    const Glyph* g = glyph(*c);
    // Skipped just as in the width sum above; the two loops must agree or the name is off centre.
    if (!g) continue;
    const int w = static_cast<int>(std::strlen(g->rows[0]));
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < w; ++x)
        if (g->rows[y][x] == '1') cairo_rectangle(cr, left + x, top + y, 1, 1);
    left += w + 1;
  }
  cairo_save(cr);
  // Keeps the letters' pixels hard-edged; the save and restore confine the setting to this fill.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace

WindowIcon draw_window_icon() {
  WindowIcon out{};
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWindowIconSize, kWindowIconSize), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  bottle(cr.get());
  quill(cr.get());
  name(cr.get());
  // Cairo requires a flush before the pixels are read directly, so that pending drawing has
  // reached memory.
  cairo_surface_flush(surface.get());
  // Cairo keeps each pixel as one native-endian word 0x??RRGGBB.
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  // Rows may be padded, so they are stepped by the stride and not by width times 4.
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < kWindowIconSize; ++y)
    for (int x = 0; x < kWindowIconSize; ++x) {
      std::uint32_t px = 0;
      std::memcpy(&px, data + y * stride + x * 4, 4);
      std::uint8_t* o = out.data() + (y * kWindowIconSize + x) * 4;
      // Shifting the whole word gives the same result on either byte order: 0x00112233 becomes 11
      // 22 33 ff. The top byte is undefined in RGB24, hence the fixed alpha.
      o[0] = static_cast<std::uint8_t>(px >> 16);
      o[1] = static_cast<std::uint8_t>(px >> 8);
      o[2] = static_cast<std::uint8_t>(px);
      o[3] = 0xff;
    }
  return out;
}

}  // namespace vernaco::shell
