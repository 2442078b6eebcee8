/*
 * Sends the picture and cover commands by name with JSON arguments, then checks both the reply and
 * what is left on disk. Each test starts with a fresh Harness and puts a book folder in its
 * library, often through make_book, whose share flag decides whether lore and characters are
 * linked to a series. Imports reply with a path relative to the book even when the file went to
 * the series store, and the tests hand that path to read_project_image and decode its data URL to
 * compare bytes. Covers are re-encoded when they can be decoded, so those tests probe the stored
 * file for its dimensions instead.
 */
#include "commands/images.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "commands/image_codec.hpp"
#include "commands/manifest.hpp"
#include "core/base64.hpp"
#include "test_app.hpp"

namespace images_test {

namespace {

using vernaco::json::Json;
using vernaco::testing::Harness;
using vernaco::testing::slurp;
using vernaco::testing::spit;
using vernaco::testing::byte_list;
using vernaco::testing::TempDir;
namespace fs = std::filesystem;
namespace ic = vernaco::commands::image_codec;

constexpr const char* kBook = "Book.tamsuproj";
// A lower-case version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b. It
// has no anchors because regex_match must match the whole string.
const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Writes manifest.json and nothing else, so a test can tell from a missing lore or characters
// folder that nothing was stored in the book. With share set, the manifest links characters and
// lore to series s-1; the research link is not set here.
fs::path make_book(Harness& h, const std::string& folder, bool share) {
  vernaco::commands::BookManifest m;
  m.schemaVersion = 1;
  m.id = "book-" + folder;
  if (share) {
    vernaco::commands::SeriesMembership s;
    s.seriesId = "s-1";
    s.links.characters = true;
    s.links.lore = true;
    m.series = s;
  }
  const fs::path dir = h.app().library() / folder;
  fs::create_directories(dir);
  spit(dir / "manifest.json", vernaco::commands::manifest_to_pretty(m));
  return dir;
}

// The s-1 here must stay the same as the seriesId that make_book and the research test write, or
// the checks would look in another series.
fs::path series(Harness& h, const char* kind) { return h.app().library() / "_series" / "s-1" / kind; }

std::string picture(std::uint32_t w, std::uint32_t h, int channels = 3) {
  ic::Image img;
  img.width = w;
  img.height = h;
  img.channels = channels;
  // The cast comes first so the product is worked out in size_t; 300 x 200 with 4 channels gives
  // 240000 bytes.
  img.pixels.assign(static_cast<std::size_t>(w) * h * channels, 0);
  // The cast wraps at 256, so byte 9 is 279 - 256 = 23. The pattern is the same on every run and
  // keeps the picture from being one flat colour.
  for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(i * 31);
  return *ic::encode_png(img);
}

// A tiny PNG whose header claims 40000 x 40000 pixels.
std::string png_bomb() {
  // Starting from a real 1 x 1 PNG leaves the signature and chunk layout valid, so the claimed
  // size is what a decoder has to object to.
  std::string png = picture(1, 1);
  auto be32 = [&](std::size_t at, std::uint32_t v) {
    // PNG numbers are big-endian: the shifts run 24, 16, 8, 0, so 40000 (0x9C40) is stored as 00
    // 00 9C 40.
    for (int k = 0; k < 4; ++k) png[at + k] = static_cast<char>(v >> (24 - 8 * k));
  };
  // The 8-byte signature, 4-byte chunk length and 4-byte IHDR type come first, which puts the
  // width at offset 16 and the height at 20.
  be32(16, 40000);
  be32(20, 40000);
  // The header's CRC-32 covers the chunk type and its 13 data bytes, offsets 12 to 28, and is
  // stored at 29. It has to be worked out again after the size is patched, or the picture could be
  // refused for a bad checksum instead of its size.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 12; i < 29; ++i) {
    c ^= static_cast<unsigned char>(png[i]);
    // The subtraction gives all ones when the low bit is set and zero otherwise, so the polynomial
    // is mixed in just for set bits without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  be32(29, c ^ 0xFFFFFFFFu);
  return png;
}

std::string data_url_bytes(const std::string& url) {
  // Base64 has no comma, so the first one ends the header. Without a comma, npos + 1 wraps to 0
  // and the whole string would be decoded.
  const auto comma = url.find(',');
  return vernaco::base64_decode(url.substr(comma + 1)).value();
}

}  // namespace

TEST(Images, PortraitImportStoresTheFileAndReadsBackTheSameBytes) {
  Harness h;
  const fs::path book = make_book(h, kBook, false);
  // The explicit length matters because the first byte is zero; built from the bare literal the
  // string would be empty. The bytes are no picture on purpose: a portrait is stored as received,
  // not decoded.
  const std::string bytes = std::string("\x00\x01\xFF not even a picture", 23);
  Json rel = h.ok("import_character_portrait_bytes",
                  {{"folderName", kBook}, {"characterId", "c1"}, {"extension", ".PNG"}, {"bytes", byte_list(bytes)}});
  // The extension is normalised before it goes into the name: ".PNG" loses its dot and becomes
  // "png".
  EXPECT_EQ(rel, "characters/c1-portrait.png");
  EXPECT_EQ(slurp(book / "characters" / "c1-portrait.png"), bytes);
  const std::string url = h.ok("read_project_image", {{"folderName", kBook}, {"fileName", rel}});
  EXPECT_EQ(url, "data:image/png;base64," + vernaco::base64_encode(bytes));
  EXPECT_EQ(data_url_bytes(url), bytes);

  // A second portrait under another extension leaves the first.
  rel = h.ok("import_character_portrait_bytes",
             {{"folderName", kBook}, {"characterId", "c1"}, {"extension", "jpg"}, {"bytes", byte_list("jpg")}});
  EXPECT_EQ(rel, "characters/c1-portrait.jpg");
  EXPECT_TRUE(fs::exists(book / "characters" / "c1-portrait.png"));
}

TEST(Images, ImportsNameTheirFilesAndCreateFolders) {
  Harness h;
  h.app().make_book_dir("New.tamsuproj");
  h.app().make_book_dir(kBook);
  // Both leading dots are dropped and the rest is lower-cased, but "jpeg" is not shortened to
  // "jpg".
  const std::string lore = h.ok("import_lore_image_bytes", {{"folderName", "New.tamsuproj"},
                                                            {"entryId", "e1"},
                                                            {"extension", "..Jpeg"},
                                                            {"bytes", byte_list("abc")}});
  std::smatch m;
  // The match keeps iterators into lore, so lore must outlive m. This is an ASSERT because the
  // next check reads the captured group.
  ASSERT_TRUE(std::regex_match(lore, m, std::regex("lore/e1-(.*)\\.jpeg"))) << lore;
  EXPECT_TRUE(std::regex_match(m[1].str(), kUuid));
  EXPECT_EQ(slurp(h.app().library() / "New.tamsuproj" / lore), "abc");

  const std::string other = h.ok("import_lore_image_bytes", {{"folderName", "New.tamsuproj"},
                                                             {"entryId", "e1"},
                                                             {"extension", "jpeg"},
                                                             {"bytes", byte_list("abc")}});
  // The same entry and the same bytes still get a new UUID, so a further import does not overwrite
  // an earlier picture.
  EXPECT_NE(other, lore);

  const std::string pic = h.ok("import_character_image_bytes", {{"folderName", kBook},
                                                                {"characterId", "c"},
                                                                {"extension", "webp"},
                                                                {"bytes", byte_list("w")}});
  EXPECT_TRUE(std::regex_match(pic, std::regex("characters/c-[0-9a-f-]{36}\\.webp"))) << pic;

  const std::string ms = h.ok("import_manuscript_image_bytes",
                              {{"folderName", kBook}, {"extension", "gif"}, {"bytes", byte_list("GIF89a")}});
  // Manuscript pictures belong to no record, so the name is the UUID alone, with no id in front.
  ASSERT_TRUE(std::regex_match(ms, m, std::regex("manuscript/(.*)\\.gif")));
  EXPECT_TRUE(std::regex_match(m[1].str(), kUuid));
  EXPECT_EQ(slurp(h.app().library() / kBook / ms), "GIF89a");

  // Unlike imported pictures, a snapshot has a fixed name per entry, so the second write replaces
  // the first and "2" is what remains.
  EXPECT_EQ(h.ok("write_lore_snapshot", {{"folderName", kBook}, {"entryId", "e1"}, {"bytes", byte_list("1")}}),
            "lore/e1-snapshot.png");
  h.ok("write_lore_snapshot", {{"folderName", kBook}, {"entryId", "e1"}, {"bytes", byte_list("2")}});
  EXPECT_EQ(slurp(h.app().library() / kBook / "lore" / "e1-snapshot.png"), "2");

  // 256 is the first value that no longer fits a byte. The list is refused while the arguments are
  // read, and the message names the argument, the command and the value.
  EXPECT_EQ(h.err("import_manuscript_image_bytes",
                  {{"folderName", kBook}, {"extension", "png"}, {"bytes", Json::array({1, 256})}}),
            "invalid args `bytes` for command `import_manuscript_image_bytes`: invalid value: integer `256`, "
            "expected u8");
}

TEST(Images, SharedKindsStoreInTheSeriesAndReadBackThroughTheBook) {
  Harness h;
  const fs::path book = make_book(h, kBook, true);
  const std::string lore = h.ok("import_lore_image_bytes", {{"folderName", kBook},
                                                            {"entryId", "e"},
                                                            {"extension", "png"},
                                                            {"bytes", byte_list("series lore")}});
  // The reply starts with "lore/" as if the file were in the book. The ASSERT also guards the
  // substr(5) below, which strips that prefix to find the file in the series store and would throw
  // on a shorter reply.
  ASSERT_EQ(lore.substr(0, 5), "lore/");
  EXPECT_EQ(slurp(series(h, "lore") / lore.substr(5)), "series lore");
  EXPECT_FALSE(fs::exists(book / "lore"));
  EXPECT_EQ(data_url_bytes(h.ok("read_project_image", {{"folderName", kBook}, {"fileName", lore}})), "series lore");

  // A character not saved yet lands where its record would: the series.
  Json rel = h.ok("import_character_portrait_bytes",
                  {{"folderName", kBook}, {"characterId", "s"}, {"extension", "jpg"}, {"bytes", byte_list("S")}});
  EXPECT_TRUE(fs::exists(series(h, "characters") / "s-portrait.jpg"));
  // A book character keeps its pictures beside its file.
  spit(book / "characters" / "b.json", "{}");
  h.ok("import_character_portrait_bytes",
       {{"folderName", kBook}, {"characterId", "b"}, {"extension", "jpg"}, {"bytes", byte_list("B")}});
  EXPECT_EQ(slurp(book / "characters" / "b-portrait.jpg"), "B");
  // rel still names the portrait of "s" from the first import. The book has no such file, so the
  // read has to find it in the series, while the book's own characters folder exists.
  EXPECT_EQ(data_url_bytes(h.ok("read_project_image", {{"folderName", kBook}, {"fileName", rel}})), "S");
}

TEST(Images, ResearchPicturesFollowTheResearchLinkAndNeverPassForEntries) {
  Harness h;
  // The manifest is built by hand because this test needs a nonfiction book, and later adds the
  // research link to the same manifest.
  vernaco::commands::BookManifest m;
  m.schemaVersion = 1;
  m.id = "book-nf";
  m.bookType = "nonfiction";
  const fs::path book = h.app().library() / kBook;
  fs::create_directories(book);
  spit(book / "manifest.json", vernaco::commands::manifest_to_pretty(m));
  const Json entry = {{"schemaVersion", 1}, {"id", "r1"}, {"sourceType", "book"}, {"title", "Atlas"}};
  // A real entry is written first, so the listing below must keep one record and leave out the
  // picture that shares its folder and its id prefix.
  h.ok("write_research_entry", {{"folderName", kBook}, {"entry", entry}});

  const std::string own = h.ok("import_research_image_bytes",
                               {{"folderName", kBook}, {"entryId", "r1"}, {"extension", ".PNG"}, {"bytes", byte_list("own")}});
  std::smatch sm;
  ASSERT_TRUE(std::regex_match(own, sm, std::regex("research/r1-(.*)\\.png"))) << own;
  EXPECT_TRUE(std::regex_match(sm[1].str(), kUuid));
  EXPECT_EQ(slurp(book / own), "own");
  // The picture sits beside the entry files and is never listed as one.
  Json listed = h.ok("list_research_entries", {{"folderName", kBook}});
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], "r1");

  // Shared research: the picture goes to the series store, the reply is still book-relative.
  vernaco::commands::SeriesMembership s;
  s.seriesId = "s-1";
  s.links.research = true;
  m.series = s;
  // The manifest changes under a running Harness, so the next import must go by the manifest on
  // disk, not by what earlier calls saw.
  spit(book / "manifest.json", vernaco::commands::manifest_to_pretty(m));
  const std::string shared = h.ok("import_research_image_bytes", {{"folderName", kBook},
                                                                  {"entryId", "r1"},
                                                                  {"extension", "jpg"},
                                                                  {"bytes", byte_list("shared")}});
  ASSERT_EQ(shared.substr(0, 9), "research/");
  // "research/" is nine characters; what follows is the file's name in the series store.
  EXPECT_EQ(slurp(series(h, "research") / shared.substr(9)), "shared");
  EXPECT_FALSE(fs::exists(book / shared));
  EXPECT_EQ(data_url_bytes(h.ok("read_project_image", {{"folderName", kBook}, {"fileName", shared}})), "shared");
  // The book's own picture still reads from the book.
  EXPECT_EQ(data_url_bytes(h.ok("read_project_image", {{"folderName", kBook}, {"fileName", own}})), "own");
}

TEST(Images, DataUrlTypeFollowsTheExtension) {
  Harness h;
  const fs::path book = make_book(h, kBook, false);
  // Just png and webp keep a type of their own in this table. The others, gif, svg and a name
  // without an extension among them, are announced as JPEG.
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {{"a.PNG", "image/png"}, {"a.webp", "image/webp"}, {"a.gif", "image/jpeg"}, {"a.jpg", "image/jpeg"},
               {"noext", "image/jpeg"}, {"a.svg", "image/jpeg"}};
  for (const auto& c : cases) {
    // The single byte "x" encodes to "eA==", so the whole URL can be compared.
    spit(book / "manuscript" / c.name, "x");
    EXPECT_EQ(h.ok("read_project_image", {{"folderName", kBook}, {"fileName", std::string("manuscript/") + c.name}}),
              std::string("data:") + c.type + ";base64,eA==");
  }
  // An empty file is still a picture that exists: the reply is a URL with no payload, not an
  // error.
  spit(book / "empty.jpg", "");
  EXPECT_EQ(h.ok("read_project_image", {{"folderName", kBook}, {"fileName", "empty.jpg"}}), "data:image/jpeg;base64,");
  EXPECT_EQ(h.err("read_project_image", {{"folderName", kBook}, {"fileName", "gone.png"}}),
            "There is no such picture in this book.");
  // A missing folder on the way gives the same message as a missing file.
  EXPECT_EQ(h.err("read_project_image", {{"folderName", kBook}, {"fileName", "gone/x.png"}}),
            "There is no such picture in this book.");
}

// A picture path may not lead a read out of the book through a link, as
// none leads a write; links that stay inside still read.
TEST(Images, PicturesAreReadOnlyFromInsideTheBook) {
  Harness h;
  const fs::path book = make_book(h, kBook, false);
  TempDir outside;
  spit(outside.path() / "secret.png", "secret");
  spit(book / "manuscript" / "x.png", "inside");
  fs::create_directories(book / "lore");
  fs::create_symlink(outside.path() / "secret.png", book / "lore" / "out.png");
  // A relative link is resolved from its own folder: from lore, "../.." is the library, and the
  // book's name leads back in. The link text climbs out but the target is inside, so the rule must
  // go by the resolved path, not the text.
  fs::create_symlink("../../" + std::string(kBook), book / "lore" / "up");  // the book itself, by another way
  // Here the link is in the middle of the path and secret.png itself is an ordinary file, so
  // checking the last part alone would not notice it.
  fs::create_directory_symlink(outside.path(), book / "lore" / "away");
  fs::create_symlink("../manuscript/x.png", book / "lore" / "alias.png");
  for (const std::string name : {"lore/out.png", "lore/away/secret.png"})
    EXPECT_EQ(h.err("read_project_image", {{"folderName", kBook}, {"fileName", name}}),
              "That picture lies outside the book's folder, so it isn't read.")
        << name;
  // Both names resolve to manuscript/x.png: one by a link to the file, the other through the link
  // back to the book.
  for (const std::string name : {"lore/alias.png", "lore/up/manuscript/x.png"})
    EXPECT_EQ(data_url_bytes(h.ok("read_project_image", {{"folderName", kBook}, {"fileName", name}})), "inside")
        << name;
}

TEST(Images, CoverIsReencodedToFitAndReplacesOlderCovers) {
  Harness h;
  const fs::path book = make_book(h, kBook, false);
  spit(book / "cover.png", "old png");
  spit(book / "cover.webp", "old webp");
  // The 300 x 200 picture is scaled up by 3 to 900 x 600, so small covers grow as well. Four
  // channels make the import cope with alpha, which JPEG cannot store.
  EXPECT_EQ(h.ok("import_cover_bytes",
                 {{"folderName", kBook}, {"extension", "png"}, {"bytes", byte_list(picture(300, 200, 4))}}),
            "cover.jpg");
  const std::string cover = slurp(book / "cover.jpg");
  auto dims = ic::probe(cover);
  ASSERT_TRUE(dims);
  EXPECT_EQ(dims->format, ic::Format::Jpeg);
  EXPECT_EQ(dims->width, 900u);
  EXPECT_EQ(dims->height, 600u);
  EXPECT_FALSE(fs::exists(book / "cover.png"));
  EXPECT_FALSE(fs::exists(book / "cover.webp"));

  // 1800 x 900 is halved to 900 x 450. The extension "x" does no harm because the result is a JPEG
  // whatever name the upload had.
  h.ok("import_cover_bytes", {{"folderName", kBook}, {"extension", "x"}, {"bytes", byte_list(picture(1800, 900))}});
  dims = ic::probe(slurp(book / "cover.jpg"));
  EXPECT_EQ(dims->width, 900u);
  EXPECT_EQ(dims->height, 450u);

  // Not a picture (or not one we decode): stored as received.
  for (const std::string& raw : std::vector<std::string>{std::string("GIF89a\x01\x00\x01\x00", 10), std::string("plain text")}) {
    // The file is named cover.jpg even when the bytes stored in it are not a JPEG.
    h.ok("import_cover_bytes", {{"folderName", kBook}, {"extension", "gif"}, {"bytes", byte_list(raw)}});
    EXPECT_EQ(slurp(book / "cover.jpg"), raw);
  }
}

TEST(Images, OversizedCoverIsStoredAsReceivedWithoutDecoding) {
  Harness h;
  const fs::path book = make_book(h, kBook, false);
  const std::string bomb = png_bomb();
  // 40000 x 40000 is 1600 megapixels against a limit of 100. The ASSERT comes first because
  // error() may be read just when decoding failed.
  auto decoded = ic::decode(bomb);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), "The picture is too large to open (40000 × 40000 pixels; at most 100 megapixels).");
  // For the import, a refused decode counts like a file that is no picture: the bytes are kept
  // untouched and no error is reported.
  h.ok("import_cover_bytes", {{"folderName", kBook}, {"extension", "png"}, {"bytes", byte_list(bomb)}});
  EXPECT_EQ(slurp(book / "cover.jpg"), bomb);
}

TEST(Images, FailedCoverImportKeepsTheOldCover) {
  Harness h;
  // A cover import must not create the book folder: a mistyped name gives the system's error and
  // leaves nothing behind.
  EXPECT_EQ(h.err("import_cover_bytes",
                  {{"folderName", "Missing.tamsuproj"}, {"extension", "png"}, {"bytes", byte_list("x")}}),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(h.app().library() / "Missing.tamsuproj"));

  const fs::path book = make_book(h, kBook, false);
  spit(book / "cover.png", "old cover");
  // "cover.jpg" as a folder makes the write fail; the old cover must stay.
  fs::create_directories(book / "cover.jpg");
  // "x" is no picture, so it goes straight to the write, which fails on the folder. Older covers
  // may be removed only after the new one is in place; the other order would lose cover.png here.
  EXPECT_FALSE(h.call("import_cover_bytes", {{"folderName", kBook}, {"extension", "png"}, {"bytes", byte_list("x")}}).ok);
  EXPECT_EQ(slurp(book / "cover.png"), "old cover");
}

TEST(Images, CoverProjectsRoundTripTheirText) {
  Harness h;
  h.app().make_book_dir(kBook);
  // A project that has not been saved yet reads as null, not as an error.
  EXPECT_TRUE(h.ok("read_cover_project", {{"folderName", kBook}, {"kind", "ebook"}}).is_null());
  // The text is not valid JSON as a whole and has a double space and an escaped zero, so any
  // parsing or reformatting on the way would show up in the comparison.
  const std::string text = "{\"layers\": [1, 2],  \"é\": \"\\u0000\"}\n not json either";
  EXPECT_TRUE(h.ok("write_cover_project", {{"folderName", kBook}, {"kind", "paperback"}, {"json", text}}).is_null());
  EXPECT_EQ(slurp(h.app().library() / kBook / "cover" / "paperback.tcc"), text);
  EXPECT_EQ(h.ok("read_cover_project", {{"folderName", kBook}, {"kind", "paperback"}}), text);
  // Each kind has its own file, so saving the paperback leaves the ebook unset.
  EXPECT_TRUE(h.ok("read_cover_project", {{"folderName", kBook}, {"kind", "ebook"}}).is_null());
  EXPECT_EQ(h.err("read_cover_project", {{"folderName", kBook}, {"kind", "Paperback"}}),
            "Unknown cover project kind: Paperback");
  // Both the folder and the kind are bad here, and the message is about the kind, so the kind is
  // checked first; the next call has a good kind and gets as far as the folder.
  EXPECT_EQ(h.err("write_cover_project", {{"folderName", ".."}, {"kind", "x"}, {"json", ""}}),
            "Unknown cover project kind: x");
  EXPECT_EQ(h.err("write_cover_project", {{"folderName", ".."}, {"kind", "ebook"}, {"json", ""}}),
            "Invalid project path");
  // These bytes cannot occur in UTF-8, and the project travels in a JSON reply, so the read fails
  // instead of passing them on.
  spit(h.app().library() / kBook / "cover" / "ebook.tcc", "\xFF\xFE");
  EXPECT_EQ(h.err("read_cover_project", {{"folderName", kBook}, {"kind", "ebook"}}),
            "stream did not contain valid UTF-8");
}

TEST(Images, UnsafeNamesAreRefusedBeforeAnythingIsWritten) {
  Harness h;
  const fs::path book = make_book(h, kBook, false);
  // Gives "../secret.png" a real file to reach, so a refusal below cannot be mistaken for a
  // missing picture.
  spit(h.app().library() / "secret.png", "secret");
  const Json bytes = byte_list("x");
  // Ids become part of file names, so separators of either kind, ".." and an empty id are refused
  // by each importer that takes an id.
  for (const std::string id : {"../x", "a/b", "a\\b", "..", ""}) {
    EXPECT_EQ(h.err("import_lore_image_bytes",
                    {{"folderName", kBook}, {"entryId", id}, {"extension", "png"}, {"bytes", bytes}}),
              "Invalid record id");
    EXPECT_EQ(h.err("import_character_image_bytes",
                    {{"folderName", kBook}, {"characterId", id}, {"extension", "png"}, {"bytes", bytes}}),
              "Invalid record id");
    EXPECT_EQ(h.err("import_character_portrait_bytes",
                    {{"folderName", kBook}, {"characterId", id}, {"extension", "png"}, {"bytes", bytes}}),
              "Invalid record id");
    EXPECT_EQ(h.err("write_lore_snapshot", {{"folderName", kBook}, {"entryId", id}, {"bytes", bytes}}),
              "Invalid record id");
    EXPECT_EQ(h.err("import_research_image_bytes",
                    {{"folderName", kBook}, {"entryId", id}, {"extension", "png"}, {"bytes", bytes}}),
              "Invalid record id");
  }
  // A picture may never pose as a record file or carry a path.
  for (const std::string& ext : std::vector<std::string>{"", "...", "a/b", "..\\x", "json", ".JSON", "p ng", "png\n", "ünï",
                                std::string(17, 'a'), std::string("png\0", 4)}) {
    // "json" would give a picture the extension of a record, and ".JSON" shows that the check
    // comes after normalising. "..." has nothing left once its dots are dropped. The last entry is
    // given a length so that its zero byte is part of the string.
    EXPECT_EQ(h.err("import_character_portrait_bytes",
                    {{"folderName", kBook}, {"characterId", "c"}, {"extension", ext}, {"bytes", bytes}}),
              "Invalid picture extension")
        << ext;
    EXPECT_EQ(h.err("import_manuscript_image_bytes", {{"folderName", kBook}, {"extension", ext}, {"bytes", bytes}}),
              "Invalid picture extension");
    EXPECT_EQ(h.err("import_research_image_bytes",
                    {{"folderName", kBook}, {"entryId", "r"}, {"extension", ext}, {"bytes", bytes}}),
              "Invalid picture extension");
  }
  for (const std::string name : {"/etc/passwd", "../secret.png", "lore/../../secret.png", "a\\b.png", "..", "",
                                 "lore//x.png", "lore/./x.png", "lore/"}) {
    // Names are judged by their shape before the disk is consulted: "lore//x.png" and
    // "lore/./x.png" get this message and not the one for a missing picture.
    EXPECT_EQ(h.err("read_project_image", {{"folderName", kBook}, {"fileName", name}}), "Invalid file path") << name;
  }
  for (const char* cmd : {"import_cover_bytes", "import_lore_image_bytes", "import_character_image_bytes",
                          "import_character_portrait_bytes", "import_manuscript_image_bytes", "write_lore_snapshot",
                          "import_research_image_bytes",
                          "read_project_image", "read_cover_project"}) {
    // One object holds the arguments of every command in the list; a command ignores those it does
    // not know.
    Json args{{"folderName", ".."}, {"entryId", "e"},     {"characterId", "c"}, {"extension", "png"},
              {"bytes", bytes},     {"fileName", "a.png"}, {"kind", "ebook"}};
    EXPECT_EQ(h.err(cmd, args), "Invalid project path") << cmd;
  }
  EXPECT_EQ(fs::directory_iterator(book) != fs::directory_iterator(), true);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(book)) left.push_back(e.path().filename());
  // The manifest is still the sole entry, so none of the refused calls left so much as an empty
  // folder behind.
  EXPECT_EQ(left, (std::vector<std::string>{"manifest.json"}));
}

}  // namespace images_test
