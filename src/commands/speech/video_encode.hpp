#pragma once
// Video export through the external encoder (ffmpeg as a child process,
// started with an argument list, never through a shell): the narration is
// parked in a private temporary file, JPEG frames stream into the encoder's
// standard input, and only a complete video replaces the destination.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"

namespace vernaco::commands::video {

// The encoder program: an installed copy, else "ffmpeg" on the search path
// when it runs; none otherwise.
std::optional<std::filesystem::path> ffmpeg_path(AppHandle& app);

// The "x-rate" header value: printable ASCII, an optional "+", decimal u32.
std::optional<std::uint32_t> parse_rate(std::string_view text);

// The encoder's arguments, in order, for a destination's part file and the
// narration file. Both reach it as absolute "file:" paths, so neither can
// be read as an option or a protocol.
std::vector<std::string> encoder_args(std::uint32_t fps, std::uint32_t rate, const std::filesystem::path& narration,
                                      const std::filesystem::path& part);

// The last 1500 bytes or fewer of `text`, cut forward to a character start.
void keep_tail(std::string& text);

// The running encoder's process id, or 0 (for tests of what is left behind).
int running_encoder_pid();

}  // namespace vernaco::commands::video
