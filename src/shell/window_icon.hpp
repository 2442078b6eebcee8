#pragma once
// The default window icon: the product's logo, drawn when the program starts
// rather than read from a file.

#include <array>
#include <cstdint>

namespace vernaco::shell {

inline constexpr int kWindowIconSize = 32;

/// Raw RGBA, 8 bits a channel, rows top to bottom, every pixel opaque: a quill
/// above an ink bottle with the product's name in capitals beneath, on white.
using WindowIcon = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;

WindowIcon draw_window_icon();

}  // namespace vernaco::shell
