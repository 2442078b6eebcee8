/*
 * Covers the commands that keep a book's relationships.json, a document whose shape is left to the
 * caller. Any JSON value can be written and is stored sorted and indented. Reading is lenient: a
 * missing book, a missing file and damaged text all give null, and only a failure of the file
 * system or a bad folder name is an error. Writing needs an existing book folder.
 */
#include "commands/relationships.hpp"

#include <gtest/gtest.h>

#include "test_app.hpp"

namespace relationships_test {

namespace {

using vernaco::json::Json;
using vernaco::testing::Harness;
using vernaco::testing::slurp;
using vernaco::testing::spit;
namespace fs = std::filesystem;

constexpr const char* kBook = "Book.tamsuproj";

}  // namespace

// Keys are sorted at each depth, but the elements of a list keep their order.
TEST(Relationships, StoresAnyValueSortedAndPretty) {
  Harness h;
  const fs::path book = h.app().library() / kBook;
  fs::create_directories(book);
  EXPECT_TRUE(h.ok("read_relationships", {{"folderName", kBook}}).is_null());
  EXPECT_TRUE(h.ok("read_relationships", {{"folderName", "None.tamsuproj"}}).is_null());

  const Json doc = Json::parse(R"({"z": [1, {"b": 2, "a": 1.5}], "a": null})");
  h.ok("write_relationships", {{"folderName", kBook}, {"document", doc}});
  EXPECT_EQ(slurp(book / "relationships.json"), R"({
  "a": null,
  "z": [
    1,
    {
      "a": 1.5,
      "b": 2
    }
  ]
})");
  EXPECT_EQ(h.ok("read_relationships", {{"folderName", kBook}}), doc);

  // A stored null is a real file holding "null", yet it reads the same as no file.
  h.ok("write_relationships", {{"folderName", kBook}, {"document", nullptr}});
  EXPECT_EQ(slurp(book / "relationships.json"), "null");
  EXPECT_TRUE(h.ok("read_relationships", {{"folderName", kBook}}).is_null());
  // The key must be present even though its value may be null.
  EXPECT_EQ(h.err("write_relationships", {{"folderName", kBook}}),
            "invalid args `document` for command `write_relationships`: command write_relationships missing "
            "required key document");
}

// Null here can mean damaged as well as absent, so the bytes are compared after each read to show
// that the text is still there.
TEST(Relationships, DamagedFilesReadAsNull) {
  Harness h;
  const fs::path book = h.app().library() / kBook;
  fs::create_directories(book);
  for (const char* text : {"{", "{} {}", "", "[1,"}) {
    spit(book / "relationships.json", text);
    EXPECT_TRUE(h.ok("read_relationships", {{"folderName", kBook}}).is_null()) << text;
    EXPECT_EQ(slurp(book / "relationships.json"), text);
  }
  // Blank space after the value is not damage, unlike the second value in "{} {}".
  spit(book / "relationships.json", "[1]\n\n");
  EXPECT_EQ(h.ok("read_relationships", {{"folderName", kBook}}), Json::array({1}));
  // Well-formed JSON, but 200 lists deep: it goes past the reader's nesting limit and is treated
  // like damaged text.
  std::string deep(200, '[');
  spit(book / "relationships.json", deep + std::string(200, ']'));
  EXPECT_TRUE(h.ok("read_relationships", {{"folderName", kBook}}).is_null());
}

TEST(Relationships, FailuresTouchNothing) {
  Harness h;
  EXPECT_EQ(h.err("write_relationships", {{"folderName", "Missing.tamsuproj"}, {"document", 1}}),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(h.app().library() / "Missing.tamsuproj"));

  const fs::path book = h.app().library() / kBook;
  // A directory takes the file's place, so reading fails with an error and doesn't fall back to
  // null. For writing, only the failure is checked, not its text.
  fs::create_directories(book / "relationships.json");
  EXPECT_EQ(h.err("read_relationships", {{"folderName", kBook}}), "Is a directory (os error 21)");
  EXPECT_FALSE(h.call("write_relationships", {{"folderName", kBook}, {"document", 1}}).ok);

  for (const char* folder : {"..", "a/b", "a\\b"}) {
    EXPECT_EQ(h.err("read_relationships", {{"folderName", folder}}), "Invalid project path");
    EXPECT_EQ(h.err("write_relationships", {{"folderName", folder}, {"document", 1}}), "Invalid project path");
  }
  // A write accepted through ".." would end up outside the library, so the folder of documents is
  // checked for a stray file.
  EXPECT_FALSE(fs::exists(h.app().documents() / "relationships.json"));
}

}  // namespace relationships_test
