/*
 * Checks how cover pictures are brought to a common size and how gradient colours are picked for
 * books without one. PNG and JPEG input is decoded, scaled until its longer side is 900 and stored
 * as JPEG; what can't be decoded comes back byte for byte. Test pictures are made in memory and
 * encoded first, and the results are probed rather than compared by pixel.
 */
#include <gtest/gtest.h>

#include "commands/covers.hpp"
#include "commands/image_codec.hpp"

namespace covers_test {

using namespace vernaco::commands;
namespace ic = vernaco::commands::image_codec;

namespace {

ic::Image picture(std::uint32_t w, std::uint32_t h, int channels) {
  ic::Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  img.pixels.assign(static_cast<std::size_t>(w) * h * channels, 0);
  // The product wraps at 256, which gives a varied pattern that is the same on each run.
  for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(i * 7);
  return img;
}

ic::Dimensions dims(const std::string& bytes) {
  auto d = ic::probe(bytes);
  // A failed probe is recorded but doesn't stop the test, so empty dimensions are returned instead
  // of reading a missing value.
  EXPECT_TRUE(d) << (d ? "" : d.error());
  return d ? *d : ic::Dimensions{};
}

}  // namespace

TEST(Covers, GradientPairFromNanoseconds) {
  EXPECT_EQ(gradient_seed_for_nanos(7).gradientFrom, "#1e293b");
  EXPECT_EQ(gradient_seed_for_nanos(7).gradientTo, "#a855f7");
  EXPECT_EQ(gradient_seed_for_nanos(999999999).gradientTo, "#f97316");
  EXPECT_EQ(gradient_seed_for_nanos(0).gradientTo, "#38bdf8");
  auto s = random_gradient_seed();
  bool known = false;
  // The random seed can't be predicted, so it is only required to be a pair from the table.
  for (const auto& p : kGradientPairs) known = known || (s.gradientFrom == p.from && s.gradientTo == p.to);
  EXPECT_TRUE(known);
  EXPECT_EQ(vernaco::json::write_compact(generated_seed_to_value(s)).rfind("{\"gradientFrom\":\"#", 0), 0u);
}

TEST(Covers, FitsWithin900) {
  struct Case {
    std::uint32_t w, h, ow, oh;
    int channels;
  };
  // The shorter side is rounded to the nearest pixel: 7x3 gives 3 * 900 / 7 = 385.7, so 386, and
  // 1000x1 gives 0.9, so 1. Small pictures are enlarged, as 400x300 shows. Channel counts from one
  // to four are covered.
  for (const Case& c : std::vector<Case>{{1800, 1200, 900, 600, 3},
                                         {1200, 1800, 600, 900, 4},
                                         {3000, 1000, 900, 300, 1},
                                         {400, 300, 900, 675, 3},
                                         {7, 3, 900, 386, 2},
                                         {1000, 999, 900, 899, 3},
                                         {999, 1001, 898, 900, 3},
                                         {1000, 1, 900, 1, 3}}) {
    auto png = ic::encode_png(picture(c.w, c.h, c.channels));
    ASSERT_TRUE(png);
    std::string out = optimize_cover_bytes(*png);
    auto d = dims(out);
    EXPECT_EQ(d.format, ic::Format::Jpeg) << c.w << "x" << c.h;
    EXPECT_EQ(d.width, c.ow) << c.w << "x" << c.h;
    EXPECT_EQ(d.height, c.oh) << c.w << "x" << c.h;
  }
  // A small JPEG is re-encoded even when that makes it longer.
  auto jpeg = ic::encode_jpeg(picture(100, 100, 3), 10);
  ASSERT_TRUE(jpeg);
  auto out = optimize_cover_bytes(*jpeg);
  EXPECT_NE(out, *jpeg);
  EXPECT_EQ(dims(out).width, 900u);
}

TEST(Covers, OtherInputComesBackUnchanged) {
  const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
  const std::string bmp = "BM\x3a\x00\x00\x00\x00\x00";
  for (const std::string& in : {gif, bmp, std::string("II*\0", 4), std::string("plain text"), std::string()})
    EXPECT_EQ(optimize_cover_bytes(in), in);
  auto png = ic::encode_png(picture(10, 10, 3));
  ASSERT_TRUE(png);
  // Half a PNG still starts with the right signature, so this reaches the decoder and shows that
  // its failure also returns the input.
  std::string damaged = png->substr(0, png->size() / 2);
  EXPECT_EQ(optimize_cover_bytes(damaged), damaged);
}

}  // namespace covers_test
