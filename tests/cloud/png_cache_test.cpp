// The lossless PNG re-compression and its cache: identical pixels read back
// with libpng, strictly smaller or kept, deterministic, never decoding a
// picture too large to hold.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstring>

#include "cloud/backup/image_cache.hpp"
#include "cloud/backup/png_optimize.hpp"
#include "cloud/crypto.hpp"
#include "test_app.hpp"

namespace png_cache_test {

using namespace vernaco;
using namespace vernaco::testing;
using cloud::backup::optimize_png;
using cloud::backup::prepare_bytes;

namespace {

// One picture for make_png to build. The depth and colour type go to libpng as they stand, so they
// must be a pair PNG allows, such as depth 1 with grey; the name only labels failures.
struct Spec {
  const char* name;
  std::uint32_t w, h;
  int depth, color;
  bool interlace;
};

// Appends each piece of libpng's output to the string registered with png_set_write_fn, so that
// string has to outlive the write struct.
void write_fn(png_structp p, png_bytep d, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
}
void flush_fn(png_structp) {}

// A picture stored without compression, so there is room to gain.
std::string make_png(const Spec& s) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, write_fn, flush_fn);
  // Level 0 stores the image data as it is. With no row filter either, 300 × 200 RGB takes a
  // little over 180,000 bytes, which leaves optimize_png plenty to win.
  png_set_compression_level(png, 0);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, s.w, s.h, s.depth, s.color, s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (s.color == PNG_COLOR_TYPE_PALETTE) {
    png_color pal[16];
    png_byte alpha[16];
    for (int i = 0; i < 16; ++i) {
      pal[i] = {png_byte(i * 16), png_byte(255 - i * 16), png_byte(i * 7)};
      // Alpha runs from 0 for entry 0 to 255 for entry 15, so the palette has fully transparent,
      // partly transparent and opaque colours to preserve.
      alpha[i] = png_byte(i * 17);
    }
    png_set_PLTE(png, info, pal, 16);
    png_set_tRNS(png, info, alpha, 16, nullptr);
  }
  png_set_gAMA(png, info, 0.45455);
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<char*>("Comment");
  text.text = const_cast<char*>("made for a test");
  png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  // This is 7 for Adam7 and 1 otherwise. libpng wants every row offered again in each pass, and
  // since a row's bytes depend only on i and y, each pass sees the same picture.
  const int passes = png_set_interlace_handling(png);
  const std::size_t rowbytes = png_get_rowbytes(png, info);
  std::vector<unsigned char> row(rowbytes);
  for (int pass = 0; pass < passes; ++pass)
    for (std::uint32_t y = 0; y < s.h; ++y) {
      for (std::size_t i = 0; i < rowbytes; ++i) {
        unsigned v = unsigned(i * 3 + y * 5 + ((i * y) % 7));
        // An 8-bit index must stay below the 16 palette entries. For i = 10 and y = 5 the value is
        // 30 + 25 + 1 = 56, which becomes index 8.
        if (s.color == PNG_COLOR_TYPE_PALETTE && s.depth == 8) v %= 16;
        row[i] = static_cast<unsigned char>(v);
      }
      png_write_row(png, row.data());
    }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// What has to survive optimizing. The defaulted comparison covers every field, so a changed depth,
// colour type, palette, transparency or gamma fails the test just as a changed pixel does.
struct Pixels {
  png_uint_32 w = 0, h = 0;
  int depth = 0, color = 0;
  std::vector<unsigned char> rows;
  std::vector<unsigned char> palette, alpha;
  double gamma = 0;
  bool operator==(const Pixels&) const = default;
};

struct Reader {
  std::string_view d;
  std::size_t at = 0;
};
// Serves libpng from the view and moves the position on. The bounds check comes before the copy,
// and ASSERT_LE is allowed here because the function returns void.
void read_fn(png_structp p, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(p));
  ASSERT_LE(r->at + n, r->d.size());
  std::memcpy(out, r->d.data() + r->at, n);
  r->at += n;
}

Pixels read_pixels(std::string_view bytes) {
  Pixels px;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Reader r{bytes};
  // libpng reports errors by jumping back to this point. The failure is recorded, the structs are
  // freed and whatever was filled in so far is returned.
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng could not read the picture";
    png_destroy_read_struct(&png, &info, nullptr);
    return px;
  }
  png_set_read_fn(png, &r, read_fn);
  png_read_info(png, info);
  int interlace = 0;
  png_get_IHDR(png, info, &px.w, &px.h, &px.depth, &px.color, &interlace, nullptr, nullptr);
  png_set_interlace_handling(png);
  // No conversions are requested, so the rows keep the stored depth and colour type. The row size
  // is asked for only after this update.
  png_read_update_info(png, info);
  const std::size_t rb = png_get_rowbytes(png, info);
  px.rows.assign(rb * px.h, 0);
  std::vector<png_bytep> ptrs(px.h);
  // The row pointers lead into px.rows, which must not be resized between here and the end of
  // png_read_image.
  for (png_uint_32 y = 0; y < px.h; ++y) ptrs[y] = px.rows.data() + y * rb;
  png_read_image(png, ptrs.data());
  png_colorp pal = nullptr;
  int npal = 0;
  if (png_get_PLTE(png, info, &pal, &npal))
    for (int i = 0; i < npal; ++i) px.palette.insert(px.palette.end(), {pal[i].red, pal[i].green, pal[i].blue});
  png_bytep trans = nullptr;
  int ntrans = 0;
  if (png_get_tRNS(png, info, &trans, &ntrans, nullptr) && trans) px.alpha.assign(trans, trans + ntrans);
  // Without a gAMA chunk the gamma stays 0, so an optimizer that dropped the chunk would give 0
  // against 0.45455.
  png_get_gAMA(png, info, &px.gamma);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return px;
}

TEST(PngOptimize, SamePixelsSmallerAndDeterministicForEveryKind) {
  // The sizes reach edge cases too: 999 one-bit pixels fill 124 bytes and 7 bits of another, and
  // 301 × 203 is no multiple of Adam7's 8 × 8 block.
  const std::vector<Spec> specs = {
      {"rgb", 300, 200, 8, PNG_COLOR_TYPE_RGB, false},
      {"rgba", 300, 200, 8, PNG_COLOR_TYPE_RGBA, false},
      {"palette with transparency", 300, 200, 8, PNG_COLOR_TYPE_PALETTE, false},
      {"grey 1-bit", 999, 301, 1, PNG_COLOR_TYPE_GRAY, false},
      {"16-bit", 200, 150, 16, PNG_COLOR_TYPE_RGB, false},
      {"interlaced", 301, 203, 8, PNG_COLOR_TYPE_RGBA, true},
  };
  for (const auto& s : specs) {
    SCOPED_TRACE(s.name);
    const std::string in = make_png(s);
    auto out = optimize_png(in);
    ASSERT_TRUE(out);
    EXPECT_LT(out->size(), in.size());
    EXPECT_EQ(read_pixels(*out), read_pixels(in));
    EXPECT_EQ(optimize_png(in), out);  // the same bytes every time
    // The comment was written as uncompressed text, so it would be found word for word if its
    // chunk had been kept.
    EXPECT_EQ(out->find("made for a test"), std::string::npos);
  }
}

TEST(PngOptimize, ABombIsKeptWithoutDecoding) {
  // A header that claims 60000 × 60000 RGBA pixels (14 GB decoded) in a
  // file of a few kilobytes.
  Spec s{"bomb", 60000, 1, 8, PNG_COLOR_TYPE_RGBA, false};
  std::string png = make_png(s);
  // Rewrite the height in IHDR (and its CRC) to 60000.
  png[8 + 8 + 4] = 0;
  // The height starts at byte 20, after the 8-byte signature, 8 bytes of chunk length and type and
  // the 4-byte width. 60000 is 0xEA60, so its bytes are 0, 0, 0xEA and 0x60.
  png[8 + 8 + 5] = 0;
  png[8 + 8 + 6] = static_cast<char>(60000 >> 8);
  png[8 + 8 + 7] = static_cast<char>(60000 & 0xff);
  png.resize(std::max<std::size_t>(png.size(), 30'000), '\0');
  struct rlimit old;
  getrlimit(RLIMIT_AS, &old);
  struct rlimit tight = old;
  // Only the soft limit is lowered, so the old value can be put back afterwards.
  tight.rlim_cur = 2ull * 1024 * 1024 * 1024;  // far below what a decode would take
  setrlimit(RLIMIT_AS, &tight);
  EXPECT_FALSE(optimize_png(png));
  TempDir cache;
  EXPECT_EQ(prepare_bytes(cache.path(), png), png);
  setrlimit(RLIMIT_AS, &old);
  // The refusal is remembered under the SHA-256 of the input.
  EXPECT_TRUE(fs::exists(cache.path() / (cloud::crypto::sha256_hex(png) + ".keep")));
}

TEST(PngCache, CandidatesEntriesAndPruning) {
  TempDir dir;
  const fs::path cache = dir.path() / "cloud-optimized";
  Spec s{"rgb", 300, 200, 8, PNG_COLOR_TYPE_RGB, false};
  const std::string png = make_png(s);
  // Precondition for the cases below: the full picture must be large enough to be a candidate,
  // since its first 19,999 bytes are expected to be passed over.
  ASSERT_GE(png.size(), 20'000u);

  // Small or not a PNG: returned as is, nothing written.
  std::string small = png.substr(0, 19'999);
  EXPECT_EQ(prepare_bytes(cache, small), small);
  std::string jpeg = "\xFF\xD8\xFF" + std::string(30'000, 'x');
  EXPECT_EQ(prepare_bytes(cache, jpeg), jpeg);
  EXPECT_FALSE(fs::exists(cache));

  // A broken PNG gets an empty ".keep".
  std::string broken = png.substr(0, 8) + std::string(30'000, 'z');
  // The signature is intact, so these 30,008 bytes count as a PNG candidate and fail only when
  // they are read.
  EXPECT_EQ(prepare_bytes(cache, broken), broken);
  EXPECT_EQ(slurp(cache / (cloud::crypto::sha256_hex(broken) + ".keep")), "");

  // A good one: a ".png" entry, the same bytes the second time.
  const std::string first = prepare_bytes(cache, png);
  EXPECT_LT(first.size(), png.size());
  const fs::path entry = cache / (cloud::crypto::sha256_hex(png) + ".png");
  EXPECT_EQ(slurp(entry), first);
  // Changing the entry shows where the next answer comes from: a fresh optimization would not end
  // in "cached".
  spit(entry, first + "cached");  // the entry is used as it stands
  EXPECT_EQ(prepare_bytes(cache, png), first + "cached");

  // With ".keep" present the content stays.
  Spec other{"rgba", 200, 200, 8, PNG_COLOR_TYPE_RGBA, false};
  const std::string png2 = make_png(other);
  spit(cache / (cloud::crypto::sha256_hex(png2) + ".keep"), "");
  EXPECT_EQ(prepare_bytes(cache, png2), png2);

  // Pruning: older than 90 days goes, exactly 90 days stays.
  const auto now = std::time(nullptr);
  auto age = [&](const fs::path& p, std::time_t seconds) {
    // Sets both access and modification time; a negative age puts them in the future.
    struct utimbuf t{now - seconds, now - seconds};
    utime(p.c_str(), &t);
  };
  spit(cache / "old", "");
  spit(cache / "edge", "");
  spit(cache / "future", "");
  age(cache / "old", 7'776'000 + 2);
  // 7,776,000 seconds are 90 days. The 2 seconds of margin keep this file inside the limit even if
  // the clock moves on a little before pruning.
  age(cache / "edge", 7'776'000 - 2);
  age(cache / "future", -100'000);
  cloud::backup::prune_optimize_cache(cache);
  EXPECT_FALSE(fs::exists(cache / "old"));
  EXPECT_TRUE(fs::exists(cache / "edge"));
  EXPECT_TRUE(fs::exists(cache / "future"));
  EXPECT_TRUE(fs::exists(entry));
  // A cache folder that was never created must be accepted quietly.
  cloud::backup::prune_optimize_cache(dir.path() / "nothing here");
}

}  // namespace

}  // namespace png_cache_test
