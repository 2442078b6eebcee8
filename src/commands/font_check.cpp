/*
 * Decides whether some bytes can serve as a single font and, if not, says why. The first four
 * bytes pick the container; read_sfnt or read_woff then fills a Font with one view per table, and
 * check_tables examines the contents. Those views point into the caller's bytes or into the Font's
 * inflated strings, so they must not outlive either. Each reason is a phrase starting with a verb,
 * ready for font_problem_message to put the quoted file name in front.
 */
#include "commands/font_check.hpp"

#include <zlib.h>

#include <cstdint>
#include <deque>
#include <map>

namespace vernaco::commands {

namespace {

constexpr std::string_view kDamaged = "is damaged or cut short, so it can't be used as a font.";
constexpr std::string_view kNotAFont = "isn't a TrueType, OpenType or WOFF font, so it can't be used.";
constexpr std::string_view kEmpty = "is empty, so it can't be used as a font.";
constexpr std::string_view kWoff2 = "is a WOFF2 font, which can't be added. Choose its .ttf, .otf or .woff version.";
constexpr std::string_view kCollection = "holds a collection of fonts. Choose a file that holds one font.";
constexpr std::string_view kTooBig = "would unpack to more than 64 MB, far more than any font needs, so it can't be used.";
// Real fonts have a few dozen tables at most.
constexpr std::size_t kMaxTables = 128;

// Reads big-endian and checks no bounds, so callers must first make sure that four bytes exist at
// the position. Going through unsigned char keeps bytes above 127 from being sign-extended into
// the higher bits.
std::uint32_t u32(std::string_view b, std::size_t at) {
  auto c = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return (c(0) << 24) | (c(1) << 16) | (c(2) << 8) | c(3);
}
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
}

// Offset and length inside a size, without overflow.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) { return offset <= size && length <= size - offset; }

// Copying a Font would leave the copied views pointing at the original's inflated strings, so it
// is passed by reference.
struct Font {
  std::map<std::string, std::string_view> tables;
  // Inflated WOFF tables; a deque so the views above stay put.
  std::deque<std::string> inflated;
};

using Problem = std::optional<std::string>;
Problem problem(std::string_view text) { return std::string(text); }

std::string missing(std::string_view what) {
  return "lacks " + std::string(what) + ", so it can't be used as a font.";
}

Problem read_sfnt(std::string_view b, Font& f) {
  if (b.size() < 12) return problem(kDamaged);
  const std::size_t n = u16(b, 4);
  // The table records start at byte 12 and take 16 bytes each, so 10 tables need at least 172
  // bytes. This check covers the reads in the loop.
  if (n == 0 || n > kMaxTables || !inside(12, 16 * n, b.size())) return problem(kDamaged);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 12 + 16 * i;
    const std::string tag(b.substr(at, 4));
    const std::uint32_t offset = u32(b, at + 8);
    const std::uint32_t length = u32(b, at + 12);
    // A repeated tag is refused, because the map could keep only one of the two tables.
    if (!inside(offset, length, b.size()) || f.tables.count(tag)) return problem(kDamaged);
    total += length;
    f.tables.emplace(tag, b.substr(offset, length));
  }
  // Records may overlap, so the sum can exceed the file's size: ten records that each span a 10 MB
  // file count as 100 MB.
  if (total > kMaxFontUnpackedBytes) return problem(kTooBig);
  return std::nullopt;
}

Problem read_woff(std::string_view b, Font& f) {
  // The header is 44 bytes long and states the file's total length at byte 8; a mismatch means
  // that bytes were cut off or added.
  if (b.size() < 44 || u32(b, 8) != b.size() || u16(b, 14) != 0) return problem(kDamaged);
  const std::size_t n = u16(b, 12);
  if (n == 0 || n > kMaxTables || !inside(44, 20 * n, b.size())) return problem(kDamaged);
  // A quick refusal based on the size the header claims. The loop still adds up the tables' own
  // lengths, since the claim may be too low.
  if (u32(b, 16) > kMaxFontUnpackedBytes) return problem(kTooBig);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = 44 + 20 * i;
    const std::string tag(b.substr(at, 4));
    const std::uint32_t offset = u32(b, at + 4);
    const std::uint32_t packed = u32(b, at + 8);
    const std::uint32_t length = u32(b, at + 12);
    // A packed size above the unpacked one is invalid in WOFF, and equal sizes mean the table is
    // stored uncompressed, which the branch below relies on.
    if (!inside(offset, packed, b.size()) || packed > length || f.tables.count(tag)) return problem(kDamaged);
    total += length;
    // Counted before anything is inflated: a table may not claim more than the cap allows.
    if (total > kMaxFontUnpackedBytes) return problem(kTooBig);
    const std::string_view data = b.substr(offset, packed);
    if (packed == length) {
      f.tables.emplace(tag, data);
      continue;
    }
    // Inflated into exactly the stated size: a stream that gives more or less is damaged.
    std::string& out = f.inflated.emplace_back(length, '\0');
    // On entry this is the room in the buffer, on return the number of bytes produced. A longer
    // stream makes uncompress fail, and a shorter one is caught by comparing the count.
    uLongf got = length;
    const int rc = ::uncompress(reinterpret_cast<Bytef*>(out.data()), &got, reinterpret_cast<const Bytef*>(data.data()),
                                static_cast<uLong>(data.size()));
    if (rc != Z_OK || got != length) return problem(kDamaged);
    f.tables.emplace(tag, out);
  }
  return std::nullopt;
}

// Each cmap subtable lies inside the table, by its format's own length field.
bool cmap_holds(std::string_view t) {
  if (t.size() < 4) return false;
  const std::size_t n = u16(t, 2);
  if (n == 0 || !inside(4, 8 * n, t.size())) return false;
  for (std::size_t i = 0; i < n; ++i) {
    // Each record is 8 bytes with the subtable's offset in its last four, counted from the start
    // of the cmap table. Several records may point at the same subtable.
    const std::uint32_t at = u32(t, 4 + 8 * i + 4);
    if (!inside(at, 4, t.size())) return false;
    const std::uint16_t format = u16(t, at);
    // The length field's place and width depend on the format: 16 bits at byte 2 for the older
    // formats, 32 bits at byte 4 for 8 to 13, and 32 bits at byte 2 for 14. The wider ones need
    // more than the 4 bytes already checked, hence the extra tests.
    std::uint64_t length = 0;
    if (format == 0 || format == 2 || format == 4 || format == 6) {
      length = u16(t, at + 2);
    } else if (format == 8 || format == 10 || format == 12 || format == 13) {
      if (!inside(at, 8, t.size())) return false;
      length = u32(t, at + 4);
    } else if (format == 14) {
      if (!inside(at, 6, t.size())) return false;
      length = u32(t, at + 2);
    } else {
      return false;
    }
    // The smallest accepted length still covers the format and a 16-bit length field.
    if (length < 4 || !inside(at, length, t.size())) return false;
  }
  return true;
}

bool name_holds(std::string_view t) {
  if (t.size() < 6) return false;
  const std::size_t count = u16(t, 2);
  const std::size_t strings = u16(t, 4);
  if (count == 0 || !inside(6, 12 * count, t.size()) || strings > t.size()) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 12 * i;
    // String offsets count from the storage area. With storage at 30, an offset of 10 and a length
    // of 5, the text takes bytes 40 to 44.
    if (!inside(strings + u16(t, at + 10), u16(t, at + 8), t.size())) return false;
  }
  return true;
}

// The glyph count from maxp sizes both hmtx and loca, so it has to be read before them. The
// cff_flavour flag only chooses the wording when no outlines are found; which outlines are checked
// depends on the tables present.
Problem check_tables(const Font& f, bool cff_flavour) {
  // Returns none for an absent table, which lets the checks tell "lacks" from "is damaged".
  auto table = [&](const char* tag) -> std::optional<std::string_view> {
    auto it = f.tables.find(tag);
    if (it == f.tables.end()) return std::nullopt;
    return it->second;
  };
  const auto head = table("head");
  if (!head) return missing("its header (the \"head\" table)");
  // The constant is the fixed magic number of the head table. The 54-byte minimum also covers the
  // reads at bytes 18 and 50.
  if (head->size() < 54 || u32(*head, 12) != 0x5F0F3CF5u) return problem(kDamaged);
  const std::uint16_t em = u16(*head, 18);
  const std::int16_t loca_format = static_cast<std::int16_t>(u16(*head, 50));
  if (em < 16 || em > 16384 || loca_format < 0 || loca_format > 1) return problem(kDamaged);

  const auto maxp = table("maxp");
  if (!maxp) return missing("its glyph count (the \"maxp\" table)");
  if (maxp->size() < 6) return problem(kDamaged);
  const std::size_t glyphs = u16(*maxp, 4);
  if (glyphs == 0) return missing("any letters");

  const auto hhea = table("hhea");
  const auto hmtx = table("hmtx");
  if (!hhea || !hmtx) return missing("the widths of its letters (the \"hhea\" and \"hmtx\" tables)");
  if (hhea->size() < 36) return problem(kDamaged);
  const std::size_t metrics = u16(*hhea, 34);
  // The first entries hold a width and a bearing in 4 bytes, the remaining glyphs only a bearing
  // in 2. For 100 glyphs and 98 metrics that makes 392 + 4 = 396 bytes. Testing metrics against
  // glyphs first keeps the subtraction from wrapping.
  if (metrics == 0 || metrics > glyphs || hmtx->size() < 4 * metrics + 2 * (glyphs - metrics)) return problem(kDamaged);

  const auto cmap = table("cmap");
  if (!cmap) return missing("its character map (the \"cmap\" table)");
  if (!cmap_holds(*cmap)) return problem(kDamaged);

  const auto name = table("name");
  if (!name) return missing("its names (the \"name\" table)");
  if (!name_holds(*name)) return problem(kDamaged);

  const auto post = table("post");
  if (!post) return missing("its PostScript names (the \"post\" table)");
  if (post->size() < 32) return problem(kDamaged);

  const auto glyf = table("glyf");
  const auto loca = table("loca");
  const auto cff = table("CFF ") ? table("CFF ") : table("CFF2");
  if (glyf && loca) {
    const std::size_t step = loca_format ? 4 : 2;
    // There is one more offset than glyphs, because the last one marks the end of the final glyph.
    // Three glyphs in the short format need 4 entries, or 8 bytes.
    if (loca->size() < (glyphs + 1) * step) return problem(kDamaged);
    std::uint64_t last = 0;
    for (std::size_t i = 0; i <= glyphs; ++i) {
      // The short format stores half the offset, so a stored 50 means byte 100.
      const std::uint64_t at = step == 4 ? u32(*loca, i * 4) : std::uint64_t(u16(*loca, i * 2)) * 2;
      // Offsets may repeat, which marks a glyph without an outline, but they may not go backwards
      // or past the end of glyf.
      if (at < last || at > glyf->size()) return problem(kDamaged);
      last = at;
    }
  } else if (cff) {
    // The first byte is the major version: 1 for CFF, 2 for CFF2.
    if (cff->size() < 4 || (static_cast<unsigned char>((*cff)[0]) != 1 && static_cast<unsigned char>((*cff)[0]) != 2))
      return problem(kDamaged);
  } else {
    return missing(cff_flavour ? "the shapes of its letters (the \"CFF\" table)"
                               : "the shapes of its letters (the \"glyf\" and \"loca\" tables)");
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> font_problem(std::string_view bytes) {
  if (bytes.empty()) return problem(kEmpty);
  if (bytes.size() < 4) return problem(kNotAFont);
  const std::uint32_t tag = u32(bytes, 0);
  Font font;
  Problem p;
  // For a plain font the leading tag is itself the flavour. A WOFF file wraps another font and
  // names that font's flavour at byte 4, so the value is replaced there.
  std::uint32_t flavour = tag;
  if (tag == 0x00010000u || tag == 0x4F54544Fu /* OTTO */ || tag == 0x74727565u /* true */) {
    p = read_sfnt(bytes, font);
  } else if (tag == 0x774F4646u /* wOFF */) {
    if (bytes.size() < 8) return problem(kDamaged);
    flavour = u32(bytes, 4);
    if (flavour != 0x00010000u && flavour != 0x4F54544Fu && flavour != 0x74727565u) return problem(kDamaged);
    p = read_woff(bytes, font);
  } else if (tag == 0x774F4632u /* wOF2 */) {
    return problem(kWoff2);
  } else if (tag == 0x74746366u /* ttcf */) {
    return problem(kCollection);
  } else {
    return problem(kNotAFont);
  }
  // The content checks need the complete table map, so a container problem is reported first.
  if (p) return p;
  return check_tables(font, flavour == 0x4F54544Fu);
}

std::string font_problem_message(std::string_view file_name, std::string_view problem) {
  return "\"" + std::string(file_name) + "\" " + std::string(problem);
}

}  // namespace vernaco::commands
