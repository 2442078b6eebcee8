#pragma once
// Float samples to the 16-bit PCM both voices reply with.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vernaco::commands::speech {

// Clamped to -1..1, scaled by 32767 (not 32768) and truncated toward zero;
// NaN is silence. Two bytes a sample, low byte first.
inline void append_pcm16(std::string& out, const float* samples, std::size_t count) {
  out.reserve(out.size() + count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    const float x = samples[i];
    const auto v = std::isnan(x) ? std::int16_t{0}
                                 : static_cast<std::int16_t>((x < -1.0f ? -1.0f : x > 1.0f ? 1.0f : x) * 32767.0f);
    const auto u = static_cast<std::uint16_t>(v);
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
}

}  // namespace vernaco::commands::speech
