#pragma once
// Cover helpers of the book record: the colours of generated covers and the
// re-encoding of cover pictures as a JPEG that fits 900 x 900.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/manifest.hpp"

namespace vernaco::commands {

inline constexpr std::uint32_t kCoverMaxSide = 900;
inline constexpr int kCoverJpegQuality = 85;
inline constexpr std::uint64_t kCoverDecodeLimitBytes = 536'870'912;

struct GradientPair {
  std::string_view from;
  std::string_view to;
};
inline constexpr std::array<GradientPair, 6> kGradientPairs = {{
    {"#0f172a", "#38bdf8"},
    {"#1e293b", "#a855f7"},
    {"#0f172a", "#22c55e"},
    {"#1e293b", "#f97316"},
    {"#0f172a", "#ec4899"},
    {"#1e293b", "#6366f1"},
}};

// The pair picked by a clock's sub-second nanoseconds (modulo 6).
GeneratedSeed gradient_seed_for_nanos(std::uint32_t subsec_nanos);
// New cover colours from the current time; never fails.
GeneratedSeed random_gradient_seed();

// A PNG, JPEG or WebP picture scaled to fit 900 x 900 (smaller ones are
// enlarged) and encoded as a quality-85 JPEG; any other input, or any
// failure, comes back as an unchanged copy.
std::string optimize_cover_bytes(std::string_view bytes);

}  // namespace vernaco::commands
