#pragma once
// MP3 from 16-bit mono PCM through vernaco_lame.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace vernaco::commands::mp3 {

inline constexpr std::uint32_t kOutRate = 44100;
inline constexpr std::int32_t kFlushBytes = 7200;

// Output room for one encode call of `samples` samples: LAME's own worst
// case (1.25 bytes per output sample plus 7200, with resampling up counted),
// never less than 3 bytes per input sample plus 7200. None when it does not
// fit the encoder's 32-bit sizes.
std::optional<std::int32_t> encode_capacity(std::size_t samples, std::uint32_t in_rate, std::uint32_t out_rate);

// A whole clip to an MP3 file image: 44100 Hz, 96 kbit/s, no tag.
Result<std::string> encode_mp3(AppHandle& app, const std::vector<std::uint8_t>& pcm, std::uint32_t sample_rate);

}  // namespace vernaco::commands::mp3
