/*
 * Runs the same checks over four per-book documents, each with its own read command, write command
 * and file. The commands treat the content as plain text and never interpret it as JSON. Reading
 * tolerates a missing file or book, while writing needs the book folder to exist.
 */
#include <gtest/gtest.h>

#include "test_app.hpp"

namespace matter_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

struct Doc {
  const char* read;
  const char* write;
  const char* file;
};
// Both tests loop over this table, so a new row is covered at once, but the file count in the
// first test must grow with it.
const Doc kDocs[] = {
    {"read_book_matter", "write_book_matter", "book-matter.json"},
    {"read_book_notes", "write_book_notes", "book-notes.json"},
    {"read_book_comments", "write_book_comments", "comments.json"},
    {"read_audiobook_cast", "write_audiobook_cast", "audiobook-cast.json"},
};

}  // namespace

TEST(Matter, EachDocumentRoundTripsByteForByteInItsOwnFile) {
  Harness h;
  auto dir = h.app().library() / "Book...";
  fs::create_directories(dir);
  for (const auto& d : kDocs) {
    EXPECT_EQ(h.ok(d.read, {{"folderName", "Book..."}}), nullptr) << d.read;
    EXPECT_EQ(h.ok(d.read, {{"folderName", "NoSuchBook"}}), nullptr);
    // Leading spaces, a CRLF and text after the object would not survive parsing and rewriting.
    // The file name makes each text different, so documents sharing a file would be noticed.
    const std::string text = std::string("  {\"a\":1}\r\n") + d.file + "\n";
    EXPECT_EQ(h.ok(d.write, {{"folderName", "Book..."}, {"json", text}}), nullptr);
    EXPECT_EQ(slurp(dir / d.file), text);
    EXPECT_EQ(h.ok(d.read, {{"folderName", "Book..."}}), text);
    h.ok(d.write, {{"folderName", "Book..."}, {"json", ""}});
    EXPECT_EQ(h.ok(d.read, {{"folderName", "Book..."}}), "");
    h.ok(d.write, {{"folderName", "Book..."}, {"json", "bare"}});
    EXPECT_EQ(h.ok(d.read, {{"folderName", "Book..."}}), "bare");
  }
  // One file per document, with no temporary files left over from the repeated writes.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);
}

TEST(Matter, Failures) {
  Harness h;
  auto dir = h.app().library() / "Book";
  fs::create_directories(dir);
  for (const auto& d : kDocs) {
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "/tmp", std::string("B\0k", 3)}) {
      EXPECT_EQ(h.err(d.read, {{"folderName", bad}}), "Invalid project path");
      EXPECT_EQ(h.err(d.write, {{"folderName", bad}, {"json", "x"}}), "Invalid project path");
    }
    EXPECT_EQ(h.err(d.write, {{"folderName", "Missing"}, {"json", "x"}}), "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(h.app().library() / "Missing"));
    // Both arguments have the wrong type, and folderName is the one reported.
    EXPECT_EQ(h.err(d.write, {{"folderName", 1}, {"json", 2}}).rfind("invalid args `folderName`", 0), 0u);
    EXPECT_EQ(h.err(d.write, {{"folderName", "Book"}, {"json", Json::object()}}).rfind("invalid args `json`", 0), 0u);
  }
  spit(dir / "book-notes.json", "\xff\xfe");
  EXPECT_EQ(h.err("read_book_notes", {{"folderName", "Book"}}), "stream did not contain valid UTF-8");
  // A directory in the file's place makes reading and writing fail, and the failed write must not
  // replace it.
  fs::create_directories(dir / "comments.json");
  EXPECT_EQ(h.err("read_book_comments", {{"folderName", "Book"}}), "Is a directory (os error 21)");
  EXPECT_NE(h.err("write_book_comments", {{"folderName", "Book"}, {"json", "x"}}).find("(os error "), std::string::npos);
  EXPECT_TRUE(fs::is_directory(dir / "comments.json"));
}

}  // namespace matter_test
