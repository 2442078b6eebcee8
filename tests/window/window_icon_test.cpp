// The default window icon: the logo on white, opaque, the name in dark capitals
// under a dark bottle and a blue quill.
#include "shell/window_icon.hpp"

#include <gtest/gtest.h>

namespace {

using vernaco::shell::draw_window_icon;
using vernaco::shell::kWindowIconSize;

struct Px {
  int r, g, b, a;
};
Px at(const vernaco::shell::WindowIcon& icon, int x, int y) {
  const auto* p = icon.data() + (y * kWindowIconSize + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}
bool dark(Px p) { return p.r + p.g + p.b < 240; }
bool blue(Px p) { return p.b > p.r + 60 && p.b > p.g + 30; }
int count(const vernaco::shell::WindowIcon& icon, int y0, int y1, bool (*is)(Px)) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < kWindowIconSize; ++x) n += is(at(icon, x, y)) ? 1 : 0;
  return n;
}

TEST(WindowIcon, IsTheLogoOnWhiteEveryPixelOpaque) {
  const auto icon = draw_window_icon();
  EXPECT_EQ(icon.size(), 4096u);
  for (int y = 0; y < kWindowIconSize; ++y)
    for (int x = 0; x < kWindowIconSize; ++x) EXPECT_EQ(at(icon, x, y).a, 255) << x << "," << y;
  for (auto [x, y] : {std::pair{0, 0}, {0, 31}, {31, 31}, {0, 12}}) {
    const Px p = at(icon, x, y);
    EXPECT_TRUE(p.r == 255 && p.g == 255 && p.b == 255) << x << "," << y;
  }
  // The quill's vane above, the bottle's ink in the middle, the name beneath.
  EXPECT_GT(count(icon, 0, 10, blue), 25);
  EXPECT_GT(count(icon, 14, 23, dark), 100);
  const int letters = count(icon, 25, 30, dark);
  EXPECT_GT(letters, 50);
  EXPECT_LT(letters, 28 * 5);
  // The row between bottle and name is left white, so the letters stand apart.
  EXPECT_EQ(count(icon, 23, 25, dark), 0);
}

TEST(WindowIcon, IsDrawnTheSameEveryTime) { EXPECT_EQ(draw_window_icon(), draw_window_icon()); }

}  // namespace
