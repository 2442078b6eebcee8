/*
 * Checks which font files are accepted and which sentence explains a refusal. A real TrueType font
 * is the starting point: the helpers find its tables, patch single fields or repack the tables as
 * WOFF, so each bad case differs from a good font in one known way. The checker returns nothing
 * for a usable font and otherwise the end of a sentence, to which a second function adds the file
 * name.
 */
#include "commands/font_check.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>

#include "test_app.hpp"

namespace font_check_test {

using namespace vernaco;
using namespace vernaco::commands;
using namespace vernaco::testing;

namespace {

// A real TrueType font that the system's font packages provide.
const std::string& liberation() {
  // Read once and shared by the tests, which must therefore change copies. The system font package
  // has to be installed; the size check in the first test stops it early if the file wasn't read.
  static const std::string bytes = slurp("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf");
  return bytes;
}

std::uint32_t get32(const std::string& b, std::size_t at) {
  // Font numbers are big-endian. The cast to unsigned char matters, because a negative char would
  // fill the upper bits with ones.
  auto c = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(b[at + i])); };
  return (c(0) << 24) | (c(1) << 16) | (c(2) << 8) | c(3);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
}
void put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v & 0xff);
}

// The directory entry of a table in a TrueType file.
std::size_t entry_of(const std::string& ttf, std::string_view tag) {
  // The table count is the 16-bit number at byte 4. The directory starts at byte 12 with 16 bytes
  // per entry: tag, checksum, offset, length. The third entry is thus at 12 + 32 = 44.
  const std::size_t n = (static_cast<unsigned char>(ttf[4]) << 8) | static_cast<unsigned char>(ttf[5]);
  for (std::size_t i = 0; i < n; ++i)
    if (std::string_view(ttf).substr(12 + 16 * i, 4) == tag) return 12 + 16 * i;
  ADD_FAILURE() << "no table " << tag;
  // Offset 0 only lets the caller go on; the failure is already recorded.
  return 0;
}

struct WoffTable {
  std::string tag;
  std::string data;
};

std::vector<WoffTable> tables_of(const std::string& ttf) {
  std::vector<WoffTable> out;
  const std::size_t n = (static_cast<unsigned char>(ttf[4]) << 8) | static_cast<unsigned char>(ttf[5]);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 12 + 16 * i;
    // Bytes 8 and 12 of an entry hold the table's offset and length. Neither is checked, so this
    // is for intact fonts only.
    out.push_back({ttf.substr(at, 4), ttf.substr(get32(ttf, at + 8), get32(ttf, at + 12))});
  }
  return out;
}

// A WOFF of the tables, each deflated; `edit` may change an entry's stated sizes before they are written.
std::string woff_of(const std::vector<WoffTable>& tables,
                    const std::function<void(std::size_t, std::uint32_t& packed, std::uint32_t& length, std::string& data)>& edit = {}) {
  std::string head(44, '\0'), dir, body;
  // A WOFF has a 44-byte header and 20 bytes per directory entry, so with ten tables the data
  // would begin at 244.
  const std::size_t start = 44 + 20 * tables.size();
  for (std::size_t i = 0; i < tables.size(); ++i) {
    std::string data = tables[i].data;
    uLongf size = compressBound(data.size());
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
    // `compress2` has stored the real packed size in `size`; the rest of the buffer is unused
    // room.
    packed.resize(size);
    // WOFF marks an uncompressed table by equal packed and full lengths, so a table that deflating
    // doesn't shorten is stored as it is.
    if (packed.size() < data.size()) data = packed;
    std::uint32_t packed_len = static_cast<std::uint32_t>(data.size());
    std::uint32_t length = static_cast<std::uint32_t>(tables[i].data.size());
    // Runs after the true sizes are known and before they are written, so a case can lie about one
    // of them or swap the data.
    if (edit) edit(i, packed_len, length, data);
    std::string e(20, '\0');
    e.replace(0, 4, tables[i].tag);
    // The previous table was padded to a multiple of four, so this offset is aligned. The padding
    // isn't counted in the packed length.
    put32(e, 4, static_cast<std::uint32_t>(start + body.size()));
    put32(e, 8, packed_len);
    put32(e, 12, length);
    dir += e;
    body += data;
    while (body.size() % 4) body += '\0';
  }
  std::string out = head + dir + body;
  put32(out, 0, 0x774F4646u);
  put32(out, 4, 0x00010000u);
  put32(out, 8, static_cast<std::uint32_t>(out.size()));
  put16(out, 12, static_cast<std::uint16_t>(tables.size()));
  std::uint32_t total = 12 + 16 * std::uint32_t(tables.size());
  // Rounds up to a multiple of four, so 5 bytes count as 8. The sum uses the true table sizes,
  // which means a length falsified by `edit` doesn't show in the header's total.
  for (auto& t : tables) total += (std::uint32_t(t.data.size()) + 3) & ~3u;
  put32(out, 16, total);
  return out;
}

const std::string kDamaged = "is damaged or cut short, so it can't be used as a font.";

}  // namespace

TEST(FontCheck, RealFontsPass) {
  ASSERT_GT(liberation().size(), 10000u);
  EXPECT_EQ(font_problem(liberation()), std::nullopt);
  EXPECT_EQ(font_problem(woff_of(tables_of(liberation()))), std::nullopt);
  // Bytes after the last table are no harm.
  EXPECT_EQ(font_problem(liberation() + std::string(4096, '\0')), std::nullopt);
}

TEST(FontCheck, BrokenAndLyingFontsAreNamedForWhatTheyAre) {
  const std::string& ttf = liberation();
  auto edited = [&](const std::function<void(std::string&)>& f) {
    std::string b = ttf;
    f(b);
    return b;
  };
  // Rebuilds the font as a WOFF, since taking a table out of the TrueType file would mean moving
  // all the later offsets.
  auto without = [&](std::string_view tag) {
    std::vector<WoffTable> t;
    for (auto& x : tables_of(ttf))
      if (x.tag != tag) t.push_back(x);
    return woff_of(t);
  };
  std::string random(20000, '\0');
  // A fixed formula rather than a random generator, so a failure can be repeated.
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>((i * 2654435761u) >> 13);
  // Some cases aim at a particular check. Cutting at 40 bytes leaves one whole directory entry and
  // part of the next. A `cmap` length of 0xfffffff0 added to its offset wraps round in 32 bits and
  // would look small, so the sum needs more room. The inflating case states one byte more than the
  // packed size, which keeps the table marked as compressed while its data unpacks to more. The
  // 1.5 GB claim has its own message, chosen from the stated size although the stream is much
  // shorter.
  const struct {
    const char* what;
    std::string bytes;
    std::string problem;
  } cases[] = {
      {"empty", "", "is empty, so it can't be used as a font."},
      {"random bytes", random, "isn't a TrueType, OpenType or WOFF font, so it can't be used."},
      {"text", "font", "isn't a TrueType, OpenType or WOFF font, so it can't be used."},
      {"cut in half", ttf.substr(0, ttf.size() / 2), kDamaged},
      {"cut inside its directory", ttf.substr(0, 40), kDamaged},
      {"no tables", edited([](std::string& b) { put16(b, 4, 0); }), kDamaged},
      {"thousands of tables", edited([](std::string& b) { put16(b, 4, 5000); }), kDamaged},
      {"a table past the end", edited([&](std::string& b) { put32(b, entry_of(ttf, "glyf") + 8, std::uint32_t(ttf.size())); }), kDamaged},
      {"a table longer than the file", edited([&](std::string& b) { put32(b, entry_of(ttf, "cmap") + 12, 0xfffffff0u); }), kDamaged},
      {"no name table", edited([&](std::string& b) { b[entry_of(ttf, "name") + 3] = '_'; }),
       "lacks its names (the \"name\" table), so it can't be used as a font."},
      {"no character map", without("cmap"), "lacks its character map (the \"cmap\" table), so it can't be used as a font."},
      {"no letter shapes", without("glyf"),
       "lacks the shapes of its letters (the \"glyf\" and \"loca\" tables), so it can't be used as a font."},
      {"a name table whose records lie", edited([&](std::string& b) { put16(b, get32(ttf, entry_of(ttf, "name") + 8) + 2, 60000); }), kDamaged},
      {"a header without its magic number", edited([&](std::string& b) { put32(b, get32(ttf, entry_of(ttf, "head") + 8) + 12, 0); }), kDamaged},
      {"a WOFF cut short", woff_of(tables_of(ttf)).substr(0, 30000), kDamaged},
      {"a WOFF whose table claims 1.5 GB",
       woff_of(tables_of(ttf), [](std::size_t i, std::uint32_t&, std::uint32_t& length, std::string&) { if (i == 0) length = 1'500'000'000u; }),
       "would unpack to more than 64 MB, far more than any font needs, so it can't be used."},
      {"a WOFF whose table inflates past its stated size",
       woff_of(tables_of(ttf), [](std::size_t i, std::uint32_t& packed, std::uint32_t& length, std::string&) { if (i == 3 && packed < length) length = packed + 1; }),
       kDamaged},
      {"a WOFF whose table is not deflated at all",
       woff_of(tables_of(ttf), [](std::size_t i, std::uint32_t& packed, std::uint32_t& length, std::string& data) {
         // The filler has the same length as the packed data, so offsets and sizes still agree and
         // only the inflating can fail.
         if (i == 3 && packed < length) data.assign(data.size(), 'x');
       }),
       kDamaged},
      {"a WOFF2", "wOF2" + std::string(100, '\0'), "is a WOFF2 font, which can't be added. Choose its .ttf, .otf or .woff version."},
      {"a font collection", "ttcf" + std::string(100, '\0'), "holds a collection of fonts. Choose a file that holds one font."},
  };
  // A font that is wrongly accepted shows up as `(none)` in the failure, next to the name of its
  // case.
  for (const auto& c : cases) EXPECT_EQ(font_problem(c.bytes).value_or("(none)"), c.problem) << c.what;
}

TEST(FontCheck, TheMessageNamesTheFile) {
  // The problem texts start with a verb and end with a full stop because the quoted file name is
  // put in front of them as the subject.
  EXPECT_EQ(font_problem_message("My Font.ttf", "is empty, so it can't be used as a font."),
            "\"My Font.ttf\" is empty, so it can't be used as a font.");
}

}  // namespace font_check_test
