/*
 * Exercises the picture codec on pictures made in memory: sniffing, probing, encoding, decoding,
 * resizing and fitting to a JPEG. The helpers build known pixels, which are encoded and decoded
 * again, then compared exactly for lossless formats and within a small tolerance for lossy ones.
 * Other cases patch, cut or scramble encoded bytes to check that decoding returns an error instead
 * of a picture, or at least a consistent picture. Calls that can fail return a value or an error,
 * so cases assert success before using the result, or dereference at once where the input is known
 * to be good.
 */
#include "commands/image_codec.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

namespace image_codec_test {

namespace ic = vernaco::commands::image_codec;

namespace {

// Gives neighbouring pixels, rows and channels different values, so swapped or shifted data shows
// up in a comparison. For example x = 2, y = 1, c = 3 gives 14 + 13 + 150 = 177; sums above 255
// wrap.
ic::Image gradient(std::uint32_t w, std::uint32_t h, int channels) {
  ic::Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  // The cast makes the product size_t from the start, so it isn't computed in 32 bits.
  img.pixels.resize(static_cast<std::size_t>(w) * h * channels);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        img.pixels[(static_cast<std::size_t>(y) * w + x) * channels + c] =
            static_cast<std::uint8_t>((x * 7 + y * 13 + c * 50) & 0xFF);
  return img;
}

// The length of px sets the channel count: one value is grey, two grey with alpha, three RGB and
// four RGBA.
ic::Image solid(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> px) {
  ic::Image img;
  img.width = w;
  img.height = h;
  img.channels = static_cast<int>(px.size());
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) img.pixels.insert(img.pixels.end(), px.begin(), px.end());
  return img;
}

// The bitwise CRC-32 that PNG chunks carry, lowest bit first, with the register inverted at the
// start and at the end.
std::uint32_t crc32(const unsigned char* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// Overwrites four bytes in place, highest first as PNG stores numbers. The string must already
// reach at + 3.
void put_be32(std::string& s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v >> 24);
  s[at + 1] = static_cast<char>(v >> 16);
  s[at + 2] = static_cast<char>(v >> 8);
  s[at + 3] = static_cast<char>(v);
}

// A real PNG whose header then claims another size (the pixel data stays
// tiny): what a decompression bomb looks like to the decoder.
std::string png_claiming(std::uint32_t w, std::uint32_t h) {
  std::string png = *ic::encode_png(solid(1, 1, {1, 2, 3}));
  // After the 8-byte signature come a 4-byte length and the type "IHDR" at 12, so the width is at
  // 16 and the height at 20.
  put_be32(png, 16, w);
  put_be32(png, 20, h);
  // The checksum at 29 covers the 4 type bytes and 13 data bytes, 17 from offset 12. It must be
  // computed after both sizes are patched, or the header would be rejected as corrupt before its
  // size mattered.
  put_be32(png, 29, crc32(reinterpret_cast<const unsigned char*>(png.data()) + 12, 17));
  return png;
}

// A 16-bit RGBA PNG written with libpng itself.
std::string png16(std::uint32_t w, std::uint32_t h) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng hands each finished piece to the callback, which finds the output string again through
  // the io pointer.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Four channels of two bytes each make 8 bytes a pixel. One row is enough, since the same row is
  // written h times.
  std::vector<unsigned char> row(w * 8);
  for (std::uint32_t x = 0; x < w; ++x) {
    // R = 0xFFFF, G = 0x8000, B = 0x0000, A = 0xFFFF (big-endian samples)
    unsigned char px[8] = {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(&row[x * 8], px, 8);
  }
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Largest difference between two samples at the same position. It stops at the end of the shorter
// buffer, so a difference in size needs its own check.
int max_diff(const ic::Image& a, const ic::Image& b) {
  int d = 0;
  for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
    d = std::max(d, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
  return d;
}

}  // namespace

TEST(ImageCodec, SniffsFormatsByTheirFirstBytes) {
  // Entries with embedded NULs give their length, or they would end at the first one. RIFF alone
  // isn't enough for WebP, as the WAVE entry shows, and two bytes are too few for JPEG.
  struct Case {
    std::string bytes;
    ic::Format format;
  } cases[] = {
      {"\xFF\xD8\xFF\xE0rest", ic::Format::Jpeg},
      {std::string("\x89PNG\r\n\x1A\n", 8) + "x", ic::Format::Png},
      {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), ic::Format::Webp},
      {std::string("RIFF\0\0\0\0WAVEfmt ", 16), ic::Format::Unknown},
      {"GIF89a...", ic::Format::Gif},
      {"BM....", ic::Format::Bmp},
      {std::string("II*\0", 4), ic::Format::Tiff},
      {"plain text", ic::Format::Unknown},
      {"", ic::Format::Unknown},
      {"\xFF\xD8", ic::Format::Unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(ic::sniff(c.bytes), c.format) << ic::format_name(c.format);
}

TEST(ImageCodec, PngRoundTripIsExactForEveryChannelLayout) {
  // The odd sizes, 37 by 21, would expose padded rows or swapped sides, and the decoder must
  // return the same channel count that went in.
  for (int ch = 1; ch <= 4; ++ch) {
    const ic::Image img = gradient(37, 21, ch);
    auto png = ic::encode_png(img);
    ASSERT_TRUE(png) << png.error();
    EXPECT_EQ(ic::sniff(*png), ic::Format::Png);
    auto dims = ic::probe(*png);
    ASSERT_TRUE(dims);
    EXPECT_EQ(dims->width, 37u);
    EXPECT_EQ(dims->height, 21u);
    auto back = ic::decode(*png);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->channels, ch);
    EXPECT_EQ(back->pixels, img.pixels);
  }
}

TEST(ImageCodec, SixteenBitPngDecodesToEightBit) {
  auto img = ic::decode(png16(5, 4));
  ASSERT_TRUE(img) << img.error();
  EXPECT_EQ(img->channels, 4);
  EXPECT_EQ(img->width, 5u);
  EXPECT_EQ(img->pixels[0], 0xFF);
  // 0x8000 scales to 127.5 in eight bits, so 127 and 128 are both fair results, depending on how
  // the reduction rounds.
  EXPECT_NEAR(img->pixels[1], 0x80, 1);
  EXPECT_EQ(img->pixels[2], 0x00);
  EXPECT_EQ(img->pixels[3], 0xFF);
}

TEST(ImageCodec, JpegRoundTripKeepsSizeAndColour) {
  // A single flat colour survives JPEG's block transform and colour conversion almost unchanged,
  // which is what allows a tolerance as small as 6.
  const ic::Image rgb = solid(40, 30, {200, 40, 90});
  auto jpeg = ic::encode_jpeg(rgb, 90);
  ASSERT_TRUE(jpeg) << jpeg.error();
  EXPECT_EQ(ic::sniff(*jpeg), ic::Format::Jpeg);
  EXPECT_NE(jpeg->find("JFIF"), std::string::npos);
  auto back = ic::decode(*jpeg);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->width, 40u);
  EXPECT_EQ(back->height, 30u);
  EXPECT_EQ(back->channels, 3);
  EXPECT_LE(max_diff(rgb, *back), 6);

  auto grey = ic::decode(*ic::encode_jpeg(solid(8, 8, {128}), 85));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->channels, 1);

  // Alpha is dropped, not blended: the colour under a transparent pixel shows.
  auto flat = ic::decode(*ic::encode_jpeg(solid(16, 16, {10, 220, 30, 0}), 95));
  // The input had alpha 0 throughout. Blending onto any background would have replaced the green
  // with that background.
  ASSERT_TRUE(flat);
  EXPECT_EQ(flat->channels, 3);
  EXPECT_LE(max_diff(solid(16, 16, {10, 220, 30}), *flat), 6);
}

TEST(ImageCodec, WebpLosslessIsExactAndLossyIsClose) {
  const ic::Image rgba = gradient(19, 11, 4);
  auto lossless = ic::encode_webp(rgba, 100, true);
  ASSERT_TRUE(lossless) << lossless.error();
  EXPECT_EQ(ic::sniff(*lossless), ic::Format::Webp);
  auto back = ic::decode(*lossless);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->channels, 4);
  // Some pixels here have alpha 0, such as x = 4, y = 6, where 28 + 78 + 150 = 256 wraps to 0.
  // WebP encoders may change the colour under such pixels unless told to keep it, so equality also
  // covers that.
  EXPECT_EQ(back->pixels, rgba.pixels);

  const ic::Image rgb = solid(32, 32, {30, 120, 240});
  auto lossy = ic::encode_webp(rgb, 80);
  ASSERT_TRUE(lossy);
  auto d = ic::probe(*lossy);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->format, ic::Format::Webp);
  EXPECT_EQ(d->width, 32u);
  auto lb = ic::decode(*lossy);
  ASSERT_TRUE(lb);
  EXPECT_EQ(lb->channels, 3);
  EXPECT_LE(max_diff(rgb, *lb), 8);

  // Grey goes in as RGB.
  auto g = ic::decode(*ic::encode_webp(solid(4, 4, {77}), 90, true));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->pixels[0], 77);
}

TEST(ImageCodec, OversizedDeclaredPicturesAreRefusedBeforeDecoding) {
  // 50000 x 50000 = 2.5 gigapixels declared in a file of a few dozen bytes.
  const std::string bomb = png_claiming(50000, 50000);
  // Probing only reports what the header claims and applies no limit. Refusing the size is left to
  // decode.
  auto dims = ic::probe(bomb);
  ASSERT_TRUE(dims) << dims.error();
  EXPECT_EQ(dims->width, 50000u);
  auto img = ic::decode(bomb);
  ASSERT_FALSE(img);
  EXPECT_EQ(img.error(), "The picture is too large to open (50000 × 50000 pixels; at most 100 megapixels).");

  // The same for JPEG: patch the frame header of a real file.
  std::string jpeg = *ic::encode_jpeg(solid(8, 8, {1, 2, 3}), 80);
  // FF C0 starts the baseline frame header. Two length bytes and one precision byte follow, so the
  // height is at +5 and +6 and the width at +7 and +8.
  const auto sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // 0xEA60 is 60,000. Both sides share the high byte 0xEA here and the low byte 0x60 on the next
  // line.
  jpeg[sof + 5] = jpeg[sof + 7] = static_cast<char>(0xEA);  // 60000 high and wide
  jpeg[sof + 6] = jpeg[sof + 8] = static_cast<char>(0x60);
  auto big = ic::decode(jpeg);
  ASSERT_FALSE(big);
  EXPECT_NE(big.error().find("too large"), std::string::npos) << big.error();

  // Tighter limits apply to every format.
  ic::Limits small{100, 1'000'000};
  // 20 x 20 = 400 pixels exceeds the limit of 100, while 10 x 10 is exactly 100 and still passes.
  // Resizing applies the limit to the size asked for, not to the small source.
  auto w = ic::decode(*ic::encode_webp(gradient(20, 20, 3), 80), small);
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().find("too large"), std::string::npos);
  EXPECT_TRUE(ic::decode(*ic::encode_webp(gradient(10, 10, 3), 80), small));
  EXPECT_FALSE(ic::resize(gradient(4, 4, 3), 20, 20, small));
}

TEST(ImageCodec, DamagedAndForeignBytesFailCleanly) {
  const std::string png = *ic::encode_png(gradient(30, 30, 3));
  const std::string jpeg = *ic::encode_jpeg(gradient(30, 30, 3), 80);
  // Covers empty input, a format that is recognised but not decoded, plain text, and real files
  // cut in the header or the pixel data. Half a PNG must fail as a whole, not come back partly
  // filled.
  for (const std::string& bad : {std::string(), std::string("GIF89a\x01\x00\x01\x00"), std::string("hello"),
                                 png.substr(0, png.size() / 2), png.substr(0, 20), jpeg.substr(0, 10),
                                 std::string("RIFF\x10\0\0\0WEBPVP8 junk", 20)}) {
    EXPECT_FALSE(ic::decode(bad)) << bad.size();
    EXPECT_FALSE(ic::fit_jpeg(bad, 900, 900, 85));
  }
}

TEST(ImageCodec, ResizeAveragesAreas) {
  // 4x2 grey -> 2x1: each output pixel is the mean of a 2x2 block.
  ic::Image img;
  img.width = 4;
  img.height = 2;
  img.channels = 1;
  img.pixels = {0, 100, 200, 255, 100, 0, 255, 255};
  auto half = ic::resize(img, 2, 1);
  ASSERT_TRUE(half);
  // Left block: (0 + 100 + 100 + 0) / 4 = 50. Right block: (200 + 255 + 255 + 255) / 4 = 241.25,
  // rounded to 241.
  EXPECT_EQ(half->pixels, (std::vector<std::uint8_t>{50, 241}));

  // A third of a pixel: 3 -> 2 weights the middle pixel half to each side.
  img.width = 3;
  img.height = 1;
  img.pixels = {0, 90, 180};
  auto two = ic::resize(img, 2, 1);
  ASSERT_TRUE(two);
  // Each output pixel covers 1.5 input pixels: (0 + 45) / 1.5 = 30 and (45 + 180) / 1.5 = 150.
  EXPECT_EQ(two->pixels, (std::vector<std::uint8_t>{30, 150}));

  // Enlarging blends neighbours and keeps the ends.
  img.width = 2;
  img.pixels = {0, 200};
  auto four = ic::resize(img, 4, 1);
  ASSERT_TRUE(four);
  // The output centres fall at -0.25, 0.25, 0.75 and 1.25 in source pixels. The outer two are held
  // to the ends, and the inner two give 0.25 * 200 = 50 and 0.75 * 200 = 150.
  EXPECT_EQ(four->pixels, (std::vector<std::uint8_t>{0, 50, 150, 200}));

  // A solid picture stays solid in every direction and layout.
  for (auto [w, h] : {std::pair{900u, 386u}, {3u, 5u}, {1u, 1u}}) {
    // From 7 x 3 these sizes enlarge both sides, shrink one while enlarging the other, and shrink
    // both. Weights that don't add up to one would shift the colour.
    auto s = ic::resize(solid(7, 3, {12, 34, 56, 78}), w, h);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->pixels, solid(w, h, {12, 34, 56, 78}).pixels);
  }
  EXPECT_FALSE(ic::resize(img, 0, 3));
}

TEST(ImageCodec, FitWithinKeepsTheAspectRatio) {
  // w and h are the source size, ew and eh the expected one. Small pictures are enlarged too, and
  // the shorter side is rounded: 7 x 3 gives 3 * 900 / 7 = 385.7, so 386. For 100000 x 1 the
  // height would round to 0 and is held at 1.
  struct Case {
    std::uint32_t w, h, ew, eh;
  } cases[] = {{1800, 1200, 900, 600}, {1200, 1800, 600, 900}, {3000, 1000, 900, 300}, {400, 300, 900, 675},
               {100, 100, 900, 900},   {7, 3, 900, 386},       {1000, 999, 900, 899},  {999, 1001, 898, 900},
               {1000, 1, 900, 1},      {300, 200, 900, 600},   {1800, 900, 900, 450},  {900, 900, 900, 900},
               {100000, 1, 900, 1}};
  for (const auto& c : cases) {
    auto s = ic::fit_within(c.w, c.h, 900, 900);
    EXPECT_EQ(s.width, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.eh) << c.w << "x" << c.h;
  }
}

TEST(ImageCodec, FitJpegReencodesCovers) {
  auto out = ic::fit_jpeg(*ic::encode_png(gradient(180, 120, 4)), 90, 90, 85);
  ASSERT_TRUE(out);
  auto d = ic::probe(*out);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->format, ic::Format::Jpeg);
  EXPECT_EQ(d->width, 90u);
  EXPECT_EQ(d->height, 60u);

  // A cover smaller than the box is scaled up to fill it, here from 7 x 3 to 900 x 386.
  auto up = ic::fit_jpeg(*ic::encode_jpeg(solid(7, 3, {250, 250, 250}), 90), 900, 900, 85);
  ASSERT_TRUE(up);
  auto img = ic::decode(*up);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 900u);
  EXPECT_EQ(img->height, 386u);

  // 16-bit PNG in, 8-bit JPEG out; grey stays grey.
  auto deep = ic::fit_jpeg(png16(10, 10), 900, 900, 85);
  ASSERT_TRUE(deep);
  EXPECT_EQ(ic::decode(*deep)->channels, 3);
  // Two channels, grey and alpha: the alpha is dropped and one channel remains. 10 x 20 fitted
  // into 900 x 900 becomes 450 x 900.
  auto grey = ic::fit_jpeg(*ic::encode_png(solid(10, 20, {99, 255})), 900, 900, 85);
  ASSERT_TRUE(grey);
  auto gi = ic::decode(*grey);
  EXPECT_EQ(gi->channels, 1);
  EXPECT_EQ(gi->width, 450u);
}

TEST(ImageCodec, MutatedPicturesNeverCrashTheDecoder) {
  const std::string originals[] = {*ic::encode_png(gradient(23, 17, 4)), *ic::encode_jpeg(gradient(23, 17, 3), 70),
                                   *ic::encode_webp(gradient(23, 17, 3), 70),
                                   *ic::encode_webp(gradient(23, 17, 4), 70, true)};
  // The fixed seed makes each run produce the same damaged inputs, so a failure can be reproduced.
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (const std::string& original : originals) {
    for (int round = 0; round < 300; ++round) {
      std::string bytes = original;
      const int flips = 1 + static_cast<int>(next() % 4);
      // The new byte comes from the top eight bits because the low bits of this kind of generator
      // repeat after short cycles.
      for (int k = 0; k < flips; ++k) bytes[next() % bytes.size()] = static_cast<char>(next() >> 24);
      // Every fifth round also cuts the file at a random length, possibly down to nothing.
      if (round % 5 == 0) bytes.resize(next() % bytes.size());
      auto img = ic::decode(bytes);
      // Either outcome is fine, since a changed byte can still leave a decodable picture. If one
      // comes back, its buffer must match its stated size, because code that walks the pixels
      // relies on that.
      if (img) {
        EXPECT_EQ(img->pixels.size(), static_cast<std::size_t>(img->width) * img->height * img->channels);
      }
    }
  }
}

}  // namespace image_codec_test
