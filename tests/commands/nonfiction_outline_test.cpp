/*
 * Checks the pair of commands that read and write a book's outline.json. A missing file yields a
 * built-in template without being created, a written document comes back with only its known keys,
 * and a damaged file gives an error while its bytes stay as they were. Each test makes the book
 * folder itself, since writing does not create it.
 */
#include <gtest/gtest.h>

#include "test_app.hpp"

namespace nonfiction_outline_test {

using namespace vernaco;
using namespace vernaco::testing;

// Reading has no side effect: the template is only returned, and it reaches the disk when a caller
// writes it.
TEST(Outline, MissingFileGivesTheTemplateAndWritesNothing) {
  Harness h;
  // Dots at the end of a folder name are allowed; only the whole names "." and ".." are refused.
  auto dir = h.app().library() / "Guide...";
  fs::create_directories(dir);
  Json r = h.ok("read_outline_document", {{"folderName", "Guide..."}});
  EXPECT_FALSE(fs::exists(dir / "outline.json"));
  EXPECT_EQ(r["schemaVersion"], 1);
  const Json& c = r["doc"]["content"];
  EXPECT_EQ(r["doc"]["type"], "doc");
  ASSERT_EQ(c.size(), 31u);
  int headings = 0, lists = 0, items = 0;
  for (const auto& n : c) {
    if (n["type"] == "heading") ++headings;
    // The comma keeps both updates under the one if. The totals are 7 headings and 8 lists, which
    // leaves 16 of the 31 nodes of other kinds.
    if (n["type"] == "bulletList") ++lists, items += static_cast<int>(n["content"].size());
  }
  EXPECT_EQ(headings, 7);
  EXPECT_EQ(lists, 8);
  EXPECT_EQ(items, 30);
  // Keys are written in sorted order, which makes comparing a whole node as text dependable.
  EXPECT_EQ(json::write_compact(c[0]),
            R"({"attrs":{"level":1},"content":[{"text":"Book Explanation","type":"text"}],"type":"heading"})");
  EXPECT_EQ(json::write_compact(c[9]),
            R"({"content":[{"marks":[{"type":"bold"}],"text":"Size: ","type":"text"},)"
            R"({"text":"[NUMBER OF CHAPTERS / APPROXIMATE WORD COUNT]","type":"text"}],"type":"paragraph"})");
  EXPECT_EQ(json::write_compact(c[13]),
            R"({"content":[{"marks":[{"type":"bold"}],"text":"Key Reader Takeaways","type":"text"}],"type":"paragraph"})");
  // Placeholder items in a list repeat word for word.
  EXPECT_EQ(c[14]["content"][0], c[14]["content"][2]);
  EXPECT_EQ(c[17]["type"], "heading");
  EXPECT_EQ(c[18]["type"], "bulletList");
  EXPECT_EQ(c[28]["content"][0]["text"], "Click \"Insert Chapter\" above to add your first chapter here.");
  EXPECT_EQ(c[30]["content"].size(), 6u);
  // A second read must give the same value, so nothing in the template may vary between calls.
  EXPECT_EQ(h.ok("read_outline_document", {{"folderName", "Guide..."}}), r);
}

TEST(Outline, WriteAndReadBack) {
  Harness h;
  auto dir = h.app().library() / "G";
  fs::create_directories(dir);
  Json doc = {{"schemaVersion", 7}, {"doc", {{"type", "doc"}, {"content", Json::array()}}}, {"extra", 1}};
  h.ok("write_outline_document", {{"folderName", "G"}, {"document", doc}});
  // The outer keys follow the record's own order, schemaVersion first, while the free-form "doc"
  // is sorted. The unknown "extra" is dropped, so it is erased before comparing below.
  EXPECT_EQ(slurp(dir / "outline.json"),
            "{\n  \"schemaVersion\": 7,\n  \"doc\": {\n    \"content\": [],\n    \"type\": \"doc\"\n  }\n}");
  doc.erase("extra");
  EXPECT_EQ(h.ok("read_outline_document", {{"folderName", "G"}}), doc);

  struct Case {
    std::string file;
    std::string expect;  // prefix
  };
  // 4294967296 is one more than a 32-bit unsigned number holds, and a fraction is not rounded. A
  // list is read as the fields by position, so one element is too short for two.
  for (const auto& c : std::vector<Case>{
           {"", "The outline file can't be read: EOF while parsing a value at line 1 column 0"},
           {R"({"schemaVersion":1})", "The outline file can't be read: missing field `doc` at line 1 column "},
           {"{}", "The outline file can't be read: missing field `schemaVersion`"},
           {R"({"schemaVersion":4294967296,"doc":1})", "The outline file can't be read: invalid value"},
           {R"({"schemaVersion":1.5,"doc":1})", "The outline file can't be read: invalid type: floating point"},
           {R"([1])", "The outline file can't be read: invalid length 1, expected struct OutlineDocument with 2 elements"},
       }) {
    spit(dir / "outline.json", c.file);
    auto e = h.err("read_outline_document", {{"folderName", "G"}});
    // rfind from position 0 finds the text only at the very start, so this is a prefix test.
    EXPECT_EQ(e.rfind(c.expect, 0), 0u) << e;
    EXPECT_EQ(slurp(dir / "outline.json"), c.file);
  }
  // The largest 32-bit value is still accepted, and "doc" may be null as long as the key is there.
  spit(dir / "outline.json", R"({"schemaVersion":4294967295,"doc":null})");
  EXPECT_EQ(h.ok("read_outline_document", {{"folderName", "G"}}), (Json{{"schemaVersion", 4294967295u}, {"doc", nullptr}}));
  fs::remove(dir / "outline.json");
  // A directory in the file's place must surface as an error and not be taken for a missing
  // outline.
  fs::create_directories(dir / "outline.json");
  EXPECT_EQ(h.err("read_outline_document", {{"folderName", "G"}}), "Is a directory (os error 21)");

  EXPECT_EQ(h.err("write_outline_document", {{"folderName", "Gone"}, {"document", doc}}), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(h.app().library() / "Gone"));
  // A negative version already fails while the arguments are read, hence the different wording
  // from a damaged file.
  EXPECT_EQ(h.err("write_outline_document", {{"folderName", "G"}, {"document", {{"schemaVersion", -1}, {"doc", 1}}}})
                .rfind("invalid args `document`", 0),
            0u);
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "/abs"}) {
    EXPECT_EQ(h.err("read_outline_document", {{"folderName", bad}}), "Invalid project path");
    EXPECT_EQ(h.err("write_outline_document", {{"folderName", bad}, {"document", doc}}), "Invalid project path");
  }
}

}  // namespace nonfiction_outline_test
