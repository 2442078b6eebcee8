#pragma once
// A lossless PNG re-compressor: the same pixels, rows filtered four ways
// (None, Sub, least entropy, fewest distinct byte pairs) and deflated with
// libdeflate at level 11; the smallest result wins. Deterministic for a
// given input. Pictures whose decoded size would pass 256 MiB are never
// decoded.
#include <optional>
#include <string>
#include <string_view>

namespace vernaco::cloud::backup {

inline constexpr std::size_t kMaxDecodedBytes = 256u * 1024 * 1024;

// The re-compressed picture, or none when the input can't be read (or is
// too large to decode).
std::optional<std::string> optimize_png(std::string_view png);

}  // namespace vernaco::cloud::backup
