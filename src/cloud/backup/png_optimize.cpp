/*
 * Rebuilds a PNG in three stages. scan walks the chunks for the header and the ones worth keeping,
 * decode has libpng unpack the rows once their size is known to be within bounds, and filtered
 * prepares those rows for libdeflate once per strategy. optimize_png runs the stages in that order
 * and writes a new file around the smallest stream. Samples keep their stored depth and colour
 * type throughout; chunks such as text and time are dropped.
 */
#include "cloud/backup/png_optimize.hpp"

#include <libdeflate.h>
#include <png.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace vernaco::cloud::backup {

namespace {

// A new level doesn't renew the image cache, because its keys hash the input picture alone.
constexpr int kLevel = 11;

// PNG numbers are stored high byte first. The caller makes sure that four bytes are there.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void put32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// The length counts the data alone, while the checksum covers type and data; that is why the two
// are joined in body first.
void put_chunk(std::string& out, const char type[4], std::string_view data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body(type, 4);
  body.append(data);
  out += body;
  put32(out, libdeflate_crc32(0, body.data(), body.size()));
}

struct Header {
  std::uint32_t width = 0, height = 0;
  int depth = 0, color = 0, interlace = 0;
  // Samples per pixel for a PNG colour type; a palette picture has one, its index. 0 marks an
  // undefined type, which optimize_png turns away.
  int channels() const {
    switch (color) {
      case 0: return 1;
      case 2: return 3;
      case 3: return 1;
      case 4: return 2;
      case 6: return 4;
    }
    return 0;
  }
};

// Chunks that change what is shown, kept as they are.
bool kept_chunk(std::string_view type) {
  return type == "PLTE" || type == "tRNS" || type == "gAMA" || type == "cHRM" || type == "sRGB" ||
         type == "iCCP" || type == "sBIT";
}

// Reads the header and the kept chunks without decoding anything.
bool scan(std::string_view png, Header& h, std::vector<std::pair<std::string, std::string>>& kept) {
  // The 8-byte signature plus a whole IHDR chunk: 4 length, 4 type, 13 data and 4 checksum bytes.
  if (png.size() < 8 + 25) return false;
  std::size_t at = 8;
  bool first = true;
  while (at + 12 <= png.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
    const std::uint32_t len = be32(p);
    // The loop condition keeps this subtraction from going below zero. With 100 bytes and at = 33,
    // a chunk may hold up to 100 - 33 - 12 = 55.
    if (len > png.size() - at - 12) return false;
    const std::string type(png.substr(at + 4, 4));
    const std::string_view data = png.substr(at + 8, len);
    if (first) {
      // The length test also keeps the reads up to d[12] inside the data.
      if (type != "IHDR" || len != 13) return false;
      const auto* d = reinterpret_cast<const unsigned char*>(data.data());
      h.width = be32(d);
      h.height = be32(d + 4);
      h.depth = d[8];
      h.color = d[9];
      h.interlace = d[12];
      first = false;
    } else if (kept_chunk(type)) {
      kept.emplace_back(type, std::string(data));
    }
    if (type == "IEND") return true;
    at += 12 + len;
  }
  // Running out of chunks without IEND still passes once the header was read. Checksums aren't
  // looked at here either; decode is the stage that rejects such a file.
  return !first;
}

// The read position of libpng in the picture. It never passes the end of data, so the subtraction
// in read_fn can't wrap.
struct Reader {
  std::string_view data;
  std::size_t at = 0;
};

void read_fn(png_structp png, png_bytep out, png_size_t n) {
  auto* r = static_cast<Reader*>(png_get_io_ptr(png));
  // png_error doesn't return: it ends in error_fn, which jumps back into decode, so the copy below
  // never reads past the end.
  if (r->data.size() - r->at < n) png_error(png, "truncated");
  std::memcpy(out, r->data.data() + r->at, n);
  r->at += n;
}

void quiet_warning(png_structp, png_const_charp) {}
// libpng requires that an error handler doesn't return. The jump lands at the setjmp in decode
// with the value 1.
void error_fn(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The raw rows (samples as stored, de-interlaced), or false.
bool decode(std::string_view bytes, std::size_t rowbytes, std::uint32_t height, std::vector<unsigned char>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, error_fn, quiet_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  Reader r{bytes, 0};
  std::vector<png_bytep> ptrs;
  // Set after the last libpng call that can jump, so an error reaches the cleanup with it still
  // false. The reader and the pointer list are declared before setjmp so that a jump skips none of
  // their destructors.
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &r, read_fn);
    // By default libpng only warns about a bad checksum in an optional chunk. Here it is fatal, so
    // a damaged picture isn't rewritten with fresh checksums.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(png, info);
    // Lets png_read_image run all interlace passes and leave complete rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The buffer is sized from the caller's own sum, so libpng has to agree on the row length
    // before it writes there.
    if (png_get_rowbytes(png, info) == rowbytes) {
      rows.assign(rowbytes * height, 0);
      ptrs.resize(height);
      for (std::uint32_t y = 0; y < height; ++y) ptrs[y] = rows.data() + std::size_t(y) * rowbytes;
      png_read_image(png, ptrs.data());
      png_read_end(png, nullptr);
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 12 the target is 18, the distances are 8, 2 and 6, and the result is 20.
unsigned char paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<unsigned char>(a);
  if (pb <= pc) return static_cast<unsigned char>(b);
  return static_cast<unsigned char>(c);
}

// Subtracts a prediction made from the unfiltered bytes to the left, above and upper left; missing
// neighbours count as 0. Results wrap at 256, so 5 - 10 is stored as 251.
void filter_row(int type, const unsigned char* cur, const unsigned char* prev, std::size_t n, std::size_t bpp,
                unsigned char* out) {
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? cur[i - bpp] : 0;
    const int b = prev ? prev[i] : 0;
    const int c = (prev && i >= bpp) ? prev[i - bpp] : 0;
    int v = cur[i];
    switch (type) {
      case 1: v -= a; break;
      case 2: v -= b; break;
      case 3: v -= (a + b) / 2; break;
      case 4: v -= paeth(a, b, c); break;
      default: break;
    }
    out[i] = static_cast<unsigned char>(v);
  }
}

// An estimate of the bits the whole row needs: four bytes made of two values, twice each, score 4.
// Unused values are skipped, as log2(0) has no finite value.
double entropy(const unsigned char* p, std::size_t n) {
  std::array<std::uint32_t, 256> count{};
  for (std::size_t i = 0; i < n; ++i) ++count[p[i]];
  double e = 0;
  for (auto c : count)
    if (c) e -= double(c) * std::log2(double(c) / double(n));
  return e;
}

// Counts different neighbouring byte pairs: 1, 2, 1, 2 has the pairs (1,2), (2,1) and (1,2), so 2.
// The caller lends seen to save an allocation per trial.
std::size_t distinct_pairs(const unsigned char* p, std::size_t n, std::vector<std::uint64_t>& seen) {
  std::fill(seen.begin(), seen.end(), 0);
  std::size_t distinct = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::uint32_t pair = (std::uint32_t(p[i]) << 8) | p[i + 1];
    // One bit per possible pair, 64 to a word: bytes 1 and 2 form 258, which is word 4, bit 2.
    std::uint64_t& word = seen[pair >> 6];
    const std::uint64_t bit = std::uint64_t(1) << (pair & 63);
    if (!(word & bit)) {
      word |= bit;
      ++distinct;
    }
  }
  return distinct;
}

// None and Sub use one filter for the whole picture; the other two choose a filter row by row.
enum class Strategy { None, Sub, Entropy, Pairs };

std::vector<unsigned char> filtered(const std::vector<unsigned char>& rows, std::size_t rowbytes,
                                    std::uint32_t height, std::size_t bpp, Strategy s) {
  // Every row gets one extra byte in front, for its filter type.
  std::vector<unsigned char> out((rowbytes + 1) * height);
  std::vector<unsigned char> trial(rowbytes);
  std::vector<std::uint64_t> seen(65536 / 64);
  for (std::uint32_t y = 0; y < height; ++y) {
    const unsigned char* cur = rows.data() + std::size_t(y) * rowbytes;
    const unsigned char* prev = y ? cur - rowbytes : nullptr;
    unsigned char* dst = out.data() + std::size_t(y) * (rowbytes + 1);
    int best = s == Strategy::Sub ? 1 : 0;
    if (s == Strategy::Entropy || s == Strategy::Pairs) {
      double best_score = 0;
      for (int t = 0; t < 5; ++t) {
        filter_row(t, cur, prev, rowbytes, bpp, trial.data());
        const double score = s == Strategy::Entropy ? entropy(trial.data(), rowbytes)
                                                    : double(distinct_pairs(trial.data(), rowbytes, seen));
        // Filter 0 sets the first score. The strict comparison leaves a tie with the lower filter
        // number.
        if (t == 0 || score < best_score) {
          best_score = score;
          best = t;
        }
      }
    }
    dst[0] = static_cast<unsigned char>(best);
    filter_row(best, cur, prev, rowbytes, bpp, dst + 1);
  }
  return out;
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

// The result can be larger than the input; prepare_bytes compares the sizes and decides.
std::optional<std::string> optimize_png(std::string_view png) {
  Header h;
  std::vector<std::pair<std::string, std::string>> kept;
  if (!scan(png, h, kept)) return std::nullopt;
  const int ch = h.channels();
  if (ch == 0 || h.width == 0 || h.height == 0 || h.interlace > 1) return std::nullopt;
  if (h.depth != 1 && h.depth != 2 && h.depth != 4 && h.depth != 8 && h.depth != 16) return std::nullopt;
  // Decoded size from the header alone: a picture that would need more than
  // the bound is never decoded.
  const std::uint64_t bits = std::uint64_t(h.width) * std::uint64_t(ch) * std::uint64_t(h.depth);
  // Rows are padded to whole bytes: 10 pixels of 1 bit take 2 bytes. The check below adds the
  // filter byte of each row.
  const std::uint64_t rowbytes = (bits + 7) / 8;
  if (rowbytes == 0 || (rowbytes + 1) * std::uint64_t(h.height) > kMaxDecodedBytes) return std::nullopt;
  std::vector<unsigned char> rows;
  if (!decode(png, static_cast<std::size_t>(rowbytes), h.height, rows)) return std::nullopt;

  std::unique_ptr<libdeflate_compressor, CompressorDeleter> comp(libdeflate_alloc_compressor(kLevel));
  if (!comp) return std::nullopt;
  // Filters look back one whole pixel, but at least one byte: 8-bit RGBA gives 4, while 1-bit grey
  // would give 0 and is raised to 1.
  const std::size_t bpp = std::max<std::size_t>(1, std::size_t(ch) * std::size_t(h.depth) / 8);
  std::string best;
  for (Strategy s : {Strategy::None, Strategy::Sub, Strategy::Entropy, Strategy::Pairs}) {
    const auto data = filtered(rows, static_cast<std::size_t>(rowbytes), h.height, bpp, s);
    std::string z(libdeflate_zlib_compress_bound(comp.get(), data.size()), '\0');
    const std::size_t n = libdeflate_zlib_compress(comp.get(), data.data(), data.size(), z.data(), z.size());
    // 0 means the stream didn't fit or couldn't be made, so this strategy drops out and the others
    // still count.
    if (n == 0) continue;
    z.resize(n);
    if (best.empty() || z.size() < best.size()) best = std::move(z);
  }
  if (best.empty()) return std::nullopt;

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  put32(ihdr, h.width);
  put32(ihdr, h.height);
  ihdr.push_back(static_cast<char>(h.depth));
  ihdr.push_back(static_cast<char>(h.color));
  // An interlaced input has to come out as plain, because decode has already merged its passes
  // into full rows.
  ihdr.append(3, '\0');  // deflate, adaptive filtering, no interlace
  put_chunk(out, "IHDR", ihdr);
  // Written in the order they were read and ahead of the picture data, where PNG requires the
  // palette and colour chunks to be.
  for (const auto& [type, data] : kept) put_chunk(out, type.c_str(), data);
  // A PNG chunk length must stay below 2^31. Readers join consecutive IDAT chunks into one stream,
  // so a split is harmless.
  constexpr std::size_t kMaxChunk = 1u << 30;
  for (std::size_t at = 0; at < best.size(); at += kMaxChunk)
    put_chunk(out, "IDAT", std::string_view(best).substr(at, kMaxChunk));
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace vernaco::cloud::backup
