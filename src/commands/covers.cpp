#include "commands/covers.hpp"

#include <chrono>

#include "commands/image_codec.hpp"

namespace vernaco::commands {

GeneratedSeed gradient_seed_for_nanos(std::uint32_t subsec_nanos) {
  const auto& pair = kGradientPairs[subsec_nanos % kGradientPairs.size()];
  return GeneratedSeed{std::string(pair.from), std::string(pair.to)};
}

GeneratedSeed random_gradient_seed() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  // Before 1970 the remainder is negative; fold it into 0..999999999.
  auto sub = ns % 1'000'000'000;
  if (sub < 0) sub += 1'000'000'000;
  return gradient_seed_for_nanos(static_cast<std::uint32_t>(sub));
}

std::string optimize_cover_bytes(std::string_view bytes) {
  image_codec::Limits limits;
  // Only the decoded buffer is bounded; a one-channel picture may use it all.
  limits.max_bytes = kCoverDecodeLimitBytes;
  limits.max_pixels = kCoverDecodeLimitBytes;
  auto jpeg = image_codec::fit_jpeg(bytes, kCoverMaxSide, kCoverMaxSide, kCoverJpegQuality, limits);
  if (!jpeg) return std::string(bytes);
  return std::move(*jpeg);
}

}  // namespace vernaco::commands
