#pragma once
// The one decode / resize / encode path for pictures (covers, portraits, the
// cloud image cache). Everything lives in namespace
// vernaco::commands::image_codec; the API below is stable for its callers.
//
// Pictures come from users and packages, so decoding first reads the declared
// size from the header and refuses anything whose pixel buffer would exceed
// `Limits` before a single pixel buffer is allocated.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vernaco::commands::image_codec {

enum class Format { Unknown, Jpeg, Png, Webp, Gif, Bmp, Tiff };

// Recognises a picture by its first bytes (never by a file name).
Format sniff(std::string_view bytes);
// "jpeg", "png", "webp", "gif", "bmp", "tiff" or "unknown".
std::string_view format_name(Format f);

// Bounds on the decoded picture. The defaults refuse more than 100 megapixels
// or a buffer above 512 MiB (the larger of the two checks wins).
struct Limits {
  std::uint64_t max_pixels = 100'000'000;
  std::uint64_t max_bytes = 512ull * 1024 * 1024;
};

// 8-bit samples, rows top to bottom, channels interleaved:
// 1 grey, 2 grey + alpha, 3 RGB, 4 RGBA.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 0;
  std::vector<std::uint8_t> pixels;  // width * height * channels
  bool has_alpha() const { return channels == 2 || channels == 4; }
};

struct Dimensions {
  Format format = Format::Unknown;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size a picture declares in its header, read without decoding it.
// Fails for unknown or unsupported formats and damaged headers.
Result<Dimensions> probe(std::string_view bytes);

// Checks a declared size against the limits (channels of the buffer that
// would be allocated); the message names the size and the bound.
Status check_size(std::uint32_t width, std::uint32_t height, int channels, const Limits& limits = {});

// Decodes a JPEG, PNG or WebP picture held in memory. 16-bit samples become
// 8-bit, palettes and low bit depths are expanded, CMYK JPEGs become RGB.
// EXIF orientation is not applied.
Result<Image> decode(std::string_view bytes, const Limits& limits = {});

// Area-averaging resample to exactly width x height: every output pixel is
// the mean of the source area it covers, partial pixels weighted by their
// share (so enlargement blends neighbours). Channels are kept; alpha is
// resampled like any other channel. Fails only for a zero or oversized target.
Result<Image> resize(const Image& src, std::uint32_t width, std::uint32_t height, const Limits& limits = {});

// The largest size within max_w x max_h with the aspect ratio kept; smaller
// pictures are enlarged. Each side is rounded half away from zero and at
// least 1.
struct Size {
  std::uint32_t width;
  std::uint32_t height;
};
Size fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t max_w, std::uint32_t max_h);

// Drops an alpha channel (the colour stored under a transparent pixel shows).
Image without_alpha(Image img);

// Baseline JPEG with a JFIF header, quality 1..100 (standard table scaling).
// Alpha is dropped first; grey stays grey.
Result<std::string> encode_jpeg(const Image& img, int quality);
// 8-bit PNG of the image's own channel layout.
Result<std::string> encode_png(const Image& img);
// WebP: lossy at quality 0..100, or lossless. Grey is written as RGB.
Result<std::string> encode_webp(const Image& img, float quality, bool lossless = false);

// Decode, fit within max_w x max_h (enlarging smaller pictures), drop alpha
// and encode as JPEG of the given quality. None when the bytes are not a
// decodable JPEG/PNG/WebP within the limits or encoding fails, so callers
// can keep the original bytes.
std::optional<std::string> fit_jpeg(std::string_view bytes, std::uint32_t max_w, std::uint32_t max_h, int quality,
                                    const Limits& limits = {});

}  // namespace vernaco::commands::image_codec
