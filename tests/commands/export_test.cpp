/*
 * Covers two ways of writing an export to a path the user chose: in one call with the bytes in
 * JSON, or in raw pieces with the path and flags in headers. Pieces collect in a `.part` file
 * beside the destination, which is replaced when the last one arrives. The first piece starts that
 * file afresh and later ones need it to exist, so order matters.
 */
#include <gtest/gtest.h>

#include "commands/export.hpp"
#include "test_app.hpp"

namespace export_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

Reply chunk(Harness& h, const std::string& path, const std::string& body, bool first, bool last) {
  // A flag that isn't set is left out altogether rather than sent with another value.
  ipc::Headers hs = {{"x-path", path}};
  if (first) hs.emplace_back("x-first", "1");
  if (last) hs.emplace_back("x-last", "1");
  return h.call_raw("write_export_chunk", body, hs);
}

}  // namespace

TEST(Export, WholeFileReplacesTheDestination) {
  Harness h;
  auto dest = h.app().home() / "out.bin";
  spit(dest, "old");
  EXPECT_EQ(h.ok("write_export_file", {{"path", dest.string()}, {"bytes", {0, 255, 65}}}), nullptr);
  // The literal is split because `A` is a hex digit and would be read as part of the `\xff`
  // escape. The length keeps the leading zero byte.
  EXPECT_EQ(slurp(dest), std::string("\0\xff" "A", 3));
  EXPECT_EQ(h.err("write_export_file", {{"path", (h.app().home() / "no/x").string()}, {"bytes", Json::array()}}),
            "No such file or directory (os error 2)");
  // 256 doesn't fit a byte, so the arguments are refused before the destination is opened. The
  // last line of the test confirms that the failed calls left the file alone.
  EXPECT_EQ(h.err("write_export_file", {{"path", dest.string()}, {"bytes", {256}}}).rfind("invalid args `bytes`", 0), 0u);
  EXPECT_EQ(h.err("write_export_file", {{"path", dest.string() + std::string("\0.x", 3)}, {"bytes", {1}}}),
            "Invalid destination.");
  EXPECT_EQ(slurp(dest), std::string("\0\xff" "A", 3));
}

TEST(Export, ChunksGrowAPartialFileThatReplacesTheDestinationAtTheEnd) {
  Harness h;
  auto home = h.app().home();
  auto dest = home / "My Book.epub";
  spit(dest, "previous export");
  // A leftover from an interrupted export must be emptied by the first piece, or `stale` would end
  // up in the book.
  spit(home / "My Book.epub.part", "stale");
  const std::string encoded = home.string() + "/My%20Book.epub";
  EXPECT_TRUE(chunk(h, encoded, "one,", true, false).ok);
  EXPECT_EQ(slurp(home / "My Book.epub.part"), "one,");
  EXPECT_EQ(slurp(dest), "previous export");  // untouched until the last piece
  EXPECT_TRUE(chunk(h, encoded, "two,", false, false).ok);
  EXPECT_TRUE(chunk(h, encoded, "three", false, true).ok);
  EXPECT_EQ(slurp(dest), "one,two,three");
  EXPECT_FALSE(fs::exists(home / "My Book.epub.part"));

  // One empty chunk that is first and last.
  EXPECT_TRUE(chunk(h, (home / "empty").string(), "", true, true).ok);
  EXPECT_EQ(slurp(home / "empty"), "");
  // A chunk without x-first needs a partial file.
  auto r = chunk(h, (home / "nothing").string(), "x", false, true);
  EXPECT_EQ(r.err_text(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(home / "nothing.part"));
  // Flags are exactly "1".
  r = h.call_raw("write_export_chunk", "x", {{"x-path", (home / "f").string()}, {"x-first", "true"}});
  // Since `true` doesn't count as a first flag, the piece is taken as a continuation and finds no
  // partial file.
  EXPECT_EQ(r.err_text(), "No such file or directory (os error 2)");
  // A destination that is a folder: the partial file stays whole.
  fs::create_directories(home / "dir");
  EXPECT_TRUE(chunk(h, (home / "dir").string(), "abc", true, false).ok);
  r = chunk(h, (home / "dir").string(), "def", false, true);
  EXPECT_EQ(r.err_text(), "Is a directory (os error 21)");
  // The last piece is appended before the replacement is tried, so the data is complete even
  // though that step failed.
  EXPECT_EQ(slurp(home / "dir.part"), "abcdef");
  EXPECT_TRUE(fs::is_directory(home / "dir"));
}

TEST(Export, ChunkRequestErrors) {
  Harness h;
  auto home = h.app().home().string();
  EXPECT_EQ(h.err("write_export_chunk", {{"path", "x"}}), "Expected raw bytes.");
  EXPECT_EQ(h.call_raw("write_export_chunk", "x", {}).err_text(), "Missing destination.");
  EXPECT_EQ(h.call_raw("write_export_chunk", "x", {{"x-path", ""}}).err_text(), "Missing destination.");
  // A raw byte outside ASCII in the header is treated like no path at all; such names must be
  // percent-encoded.
  EXPECT_EQ(h.call_raw("write_export_chunk", "x", {{"x-path", home + "/\xc3\xa9"}}).err_text(), "Missing destination.");
  EXPECT_EQ(h.call_raw("write_export_chunk", "x", {{"x-path", home + "/%zz"}}).err_text(), "invalid digit found in string");
  // The escape is well formed, but the decoded bytes have to be UTF-8, and `C3` alone is half a
  // character.
  EXPECT_EQ(h.call_raw("write_export_chunk", "x", {{"x-path", home + "/%C3"}}).err_text().rfind("incomplete utf-8 byte sequence from index ", 0), 0u);
  EXPECT_EQ(h.call_raw("write_export_chunk", "x", {{"x-path", home + "/a%00b"}, {"x-first", "1"}}).err_text(),
            "Invalid destination.");
  EXPECT_TRUE(h.call_raw("write_export_chunk", "x", {{"x-path", home + "/%C3%A9"}, {"x-first", "1"}, {"x-last", "1"}}).ok);
  EXPECT_EQ(slurp(h.app().home() / "\xc3\xa9"), "x");
  // An escape cut off by the end of the text is kept literally, whereas `%zz` above is an error.
  EXPECT_TRUE(h.call_raw("write_export_chunk", "y", {{"x-path", home + "/t%4"}, {"x-first", "1"}, {"x-last", "1"}}).ok);
  EXPECT_EQ(slurp(h.app().home() / "t%4"), "y");
}

TEST(Export, Helpers) {
  using commands::export_partial_path;
  using commands::percent_decode;
  using vernaco::utf8_error_text;
  EXPECT_EQ(export_partial_path("/tmp/a.epub"), fs::path("/tmp/a.epub.part"));
  // A trailing slash is dropped before the suffix is added. Paths with no file name of their own,
  // `..` and `/`, fall back to `export.part`.
  EXPECT_EQ(export_partial_path("/tmp/a/"), fs::path("/tmp/a.part"));
  EXPECT_EQ(export_partial_path("/tmp/.."), fs::path("/tmp/../export.part"));
  EXPECT_EQ(export_partial_path("/"), fs::path("/export.part"));
  EXPECT_EQ(percent_decode("a%2fb%").value(), "a/b%");
  EXPECT_EQ(utf8_error_text("ok \xc3\xa9"), std::nullopt);
  EXPECT_EQ(utf8_error_text("ab\xff"), "invalid utf-8 sequence of 1 bytes from index 2");
  // The count covers the bytes that were still a valid start: `e2 82` is two, then `x` breaks it.
  // In the next case `a0` may not follow `ed`, so just one byte counts. Text that simply ends too
  // early is called incomplete instead.
  EXPECT_EQ(utf8_error_text("\xe2\x82x"), "invalid utf-8 sequence of 2 bytes from index 0");
  EXPECT_EQ(utf8_error_text("\xed\xa0\x80"), "invalid utf-8 sequence of 1 bytes from index 0");
  EXPECT_EQ(utf8_error_text("a\xf0\x9f\x98"), "incomplete utf-8 byte sequence from index 1");
}

}  // namespace export_test
