/*
 * Tests the storage of a lore entry's map documents and painted picture layers. Map documents
 * travel as text in JSON arguments. A layer is written as a raw request body, with hex-encoded
 * headers naming folder, entry and layer, and is read back through an ordinary call that answers
 * with bytes. Both kinds end up as files in the book's lore folder, or in the series store when
 * the book shares its lore. The last test calls the UTF-8 and hex helpers directly.
 */
#include <gtest/gtest.h>

#include "cloud/crypto.hpp"
#include "commands/map_data.hpp"
#include "library_fixtures.hpp"
#include "test_app.hpp"

namespace map_data_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

using vernaco::cloud::crypto::hex;

// RasterWriteErrors also spells this name out as a hex literal, so the two must change together.
const char* kBook = "Book.tamsuproj";

// Hex keeps spaces, accents and path characters within plain header text; the entry "e" is sent as
// 65.
ipc::Headers headers(const std::string& folder, const std::string& entry, const std::string& layer) {
  return {{"x-folder", hex(folder)}, {"x-entry", hex(entry)}, {"x-layer", hex(layer)}};
}

fs::path lore(Harness& h) { return h.app().library() / kBook / "lore"; }

// Hands back the whole Reply, so callers can check failure, the bytes flag and the content
// separately.
Reply read_layer(Harness& h, const std::string& entry, const std::string& layer) {
  return h.call("read_painted_raster", {{"folderName", kBook}, {"entryId", entry}, {"layer", layer}});
}

}  // namespace

TEST(MapData, DocumentsAreIndependentTextFiles) {
  Harness h;
  h.app().make_book_dir(kBook);
  EXPECT_EQ(h.ok("read_map_data", {{"folderName", kBook}, {"entryId", "e"}}), nullptr);
  EXPECT_EQ(h.ok("read_painted_map", {{"folderName", kBook}, {"entryId", "e"}}), nullptr);
  // Reading a missing document answers null and must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists(lore(h)));
  h.ok("write_map_data", {{"folderName", kBook}, {"entryId", "e"}, {"mapData", "gen ✓"}});
  EXPECT_EQ(slurp(lore(h) / "e.fmgmap"), "gen ✓");
  EXPECT_EQ(h.ok("read_painted_map", {{"folderName", kBook}, {"entryId", "e"}}), nullptr);
  // Empty text is stored as a document, so it reads back as "" rather than null. For a layer, an
  // empty body means removal instead.
  h.ok("write_painted_map", {{"folderName", kBook}, {"entryId", "e"}, {"mapData", ""}});
  EXPECT_EQ(h.ok("read_painted_map", {{"folderName", kBook}, {"entryId", "e"}}), "");
  EXPECT_EQ(h.ok("read_map_data", {{"folderName", kBook}, {"entryId", "e"}}), "gen ✓");
  spit(lore(h) / "bad.tmap", "\xff\xfe");
  EXPECT_EQ(h.err("read_painted_map", {{"folderName", kBook}, {"entryId", "bad"}}), "stream did not contain valid UTF-8");
}

TEST(MapData, PaintedLayerRoundTripsAsRawBytesAndEmptyBodyRemovesIt) {
  Harness h;
  h.app().make_book_dir(kBook);
  // The length is given because the data contains zero bytes, which would cut a plain literal
  // short. The loop then appends all 256 byte values, so any text conversion on the way would
  // show.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\x00\x01", 20);
  for (int i = 0; i < 256; ++i) png.push_back(static_cast<char>(i));
  auto w = h.call_raw("write_painted_raster", png, headers(kBook, "entry 1", "marks"));
  ASSERT_TRUE(w.ok) << w.err_text();
  EXPECT_EQ(w.value, nullptr);
  EXPECT_EQ(slurp(lore(h) / "entry 1.marks.png"), png);
  auto r = read_layer(h, "entry 1", "marks");
  ASSERT_TRUE(r.ok) << r.err_text();
  EXPECT_TRUE(r.is_bytes);
  EXPECT_EQ(r.bytes, png);

  auto e = h.call_raw("write_painted_raster", "", headers(kBook, "entry 1", "marks"));
  ASSERT_TRUE(e.ok) << e.err_text();
  EXPECT_FALSE(fs::exists(lore(h) / "entry 1.marks.png"));
  // A missing layer reads as an empty byte reply, not as null or an error, so it looks the same as
  // an erased one.
  r = read_layer(h, "entry 1", "marks");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.is_bytes);
  EXPECT_EQ(r.bytes, "");
  // Erasing a layer that has no file is fine too.
  EXPECT_TRUE(h.call_raw("write_painted_raster", "", headers(kBook, "entry 1", "marks")).ok);
  r = read_layer(h, "never", "features");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, "");

  // Digits are allowed in a layer name, while the hyphen, dot and accented letter tried in later
  // tests are not.
  h.call_raw("write_painted_raster", "x", headers(kBook, "e", "marks2"));
  EXPECT_TRUE(fs::exists(lore(h) / "e.marks2.png"));
}

TEST(MapData, RasterWriteErrors) {
  Harness h;
  struct Case {
    ipc::Headers hdrs;
    const char* error;
  };
  // Headers are handled in turn: a malformed x-folder is reported even when x-entry is missing
  // too. The capitalised X-Folder is still found, and its three digits fail because hex needs
  // pairs. A lone c3 starts a two-byte character and stops, so it is incomplete; in 41e28241 the
  // bytes e2 82 are broken off by 41, which gives 2 bad bytes from index 1.
  const Case cases[] = {
      {{}, "Missing x-folder"},
      {{{"x-folder", hex(kBook)}, {"x-entry", hex("e")}}, "Missing x-layer"},
      {{{"X-Folder", "abc"}, {"x-entry", "00"}, {"x-layer", "00"}}, "Bad header"},
      {{{"x-folder", "zz"}}, "invalid digit found in string"},
      {{{"x-folder", "4 "}}, "invalid digit found in string"},
      {{{"x-folder", "c3"}}, "incomplete utf-8 byte sequence from index 0"},
      {{{"x-folder", "ff41"}}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{{"x-folder", "41e28241"}}, "invalid utf-8 sequence of 2 bytes from index 1"},
      {{{"x-folder", "c3a9\xc3\xa9"}}, "failed to convert header to a str"},
      {{{"x-folder", "41\x01"}}, "failed to convert header to a str"},
      {headers(kBook, "e", "marks-2"), "Unknown layer"},
      {headers(kBook, "e", "m\xc3\xa4rks"), "Unknown layer"},
      {headers(kBook, "e", ""), "Unknown layer"},
      {headers(kBook, "../x", "marks"), "Invalid record id"},
      {headers("../elsewhere", "e", "marks"), "Invalid project path"},
      {headers("..", "e", "marks"), "Invalid project path"},
  };
  for (const auto& c : cases) {
    auto r = h.call_raw("write_painted_raster", "data", c.hdrs);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err_text(), c.error);
  }
  auto r = h.call("write_painted_raster", Json::array({1, 2, 3}));
  EXPECT_EQ(r.err_text(), "Expected the picture as raw bytes.");
  // The book folder has not been created yet, so its absence shows that none of the refused writes
  // left anything on disk.
  EXPECT_FALSE(fs::exists(h.app().library() / kBook));

  // Upper-case hex decodes like lower-case.
  h.app().make_book_dir(kBook);
  ASSERT_TRUE(h.call_raw("write_painted_raster", "x", {{"x-folder", "426F6F6B2E74616D737570726F6A"},
                                                       {"x-entry", "C389"}, {"x-layer", "6d61726b73"}})
                  .ok);
  EXPECT_TRUE(fs::exists(lore(h) / "\xc3\x89.marks.png"));
}

TEST(MapData, UnsafeEntryIdsTouchNothingOutsideTheLoreFolder) {
  Harness h;
  auto book = h.app().library() / kBook;
  // These files lie one level above lore, exactly where an entry id of "../x" would lead.
  spit(book / "x.marks.png", "keep");
  spit(book / "x.tmap", "keep");
  spit(book / "x.fmgmap", "keep");
  for (std::string id : {"../x", "..\\x", ""}) {
    EXPECT_EQ(h.err("write_map_data", {{"folderName", kBook}, {"entryId", id}, {"mapData", "m"}}), "Invalid record id");
    EXPECT_EQ(h.err("read_map_data", {{"folderName", kBook}, {"entryId", id}}), "Invalid record id");
    EXPECT_EQ(h.err("write_painted_map", {{"folderName", kBook}, {"entryId", id}, {"mapData", "m"}}),
              "Invalid record id");
    EXPECT_EQ(h.err("read_painted_map", {{"folderName", kBook}, {"entryId", id}}), "Invalid record id");
    EXPECT_EQ(read_layer(h, id, "marks").err_text(), "Invalid record id");
    // An empty body asks for removal, so accepting "../x" here would delete x.marks.png.
    EXPECT_FALSE(h.call_raw("write_painted_raster", "", headers(kBook, id, "marks")).ok);
  }
  EXPECT_EQ(read_layer(h, "e", "a.b").err_text(), "Unknown layer");
  EXPECT_EQ(slurp(book / "x.marks.png"), "keep");
  EXPECT_EQ(slurp(book / "x.tmap"), "keep");
  EXPECT_EQ(slurp(book / "x.fmgmap"), "keep");
  EXPECT_FALSE(fs::exists(book / "lore"));
}

TEST(MapData, SharedLoreWritesIntoTheSeriesStore) {
  Harness h;
  auto m = sample_manifest("id1", "One");
  // The second link flag is the one for lore. It sends the layer to the store of series s1 instead
  // of the book's own folder.
  m.series = commands::SeriesMembership{"s1", 1, commands::SeriesLinks{false, true, false}};
  write_book(h.app(), kBook, m);
  ASSERT_TRUE(h.call_raw("write_painted_raster", "px", headers(kBook, "e", "features")).ok);
  EXPECT_EQ(slurp(h.app().library() / "_series" / "s1" / "lore" / "e.features.png"), "px");
  // The read has to follow the same link, or the layer would seem to be missing.
  EXPECT_EQ(read_layer(h, "e", "features").bytes, "px");
}

TEST(MapData, Utf8Errors) {
  EXPECT_EQ(vernaco::utf8_error_text("plain é ✓ 😀"), std::nullopt);
  // The byte ed may not be followed by a0, since that would encode a surrogate, so just the first
  // byte counts as bad.
  EXPECT_EQ(vernaco::utf8_error_text("\xed\xa0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(vernaco::utf8_error_text("ab\xf0\x9f\x98"), "incomplete utf-8 byte sequence from index 2");
  // The first three bytes begin a valid four-byte character and x breaks it. Without the x, as in
  // the case above, the sequence is incomplete instead.
  EXPECT_EQ(vernaco::utf8_error_text("\xf0\x9f\x98x"), "invalid utf-8 sequence of 3 bytes from index 0");
  EXPECT_EQ(vernaco::utf8_error_text("\xc0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");
  // Empty input decodes to an empty string and is not a failure.
  EXPECT_EQ(commands::hex_text(""), std::string());
  EXPECT_EQ(commands::hex_text("426f6f6b2031"), std::string("Book 1"));
}

}  // namespace map_data_test
