/*
 * Checks how a children's book's pages are stored in picturebook.json and counted as words. The
 * file takes any JSON value and returns it unchanged; an absent file reads as null, while a
 * damaged one is an error for reading but counts as no words. Books are either bare folders made
 * by hand or, where the book type matters, made through create_project.
 */
#include <gtest/gtest.h>

#include "test_app.hpp"

namespace picture_book_test {

using namespace vernaco;
using namespace vernaco::testing;

TEST(PictureBook, StoresAnyJsonValueSortedAndPretty) {
  Harness h;
  auto dir = h.app().library() / "Kids...";
  fs::create_directories(dir);
  // A book without pages and a book that doesn't exist give the same null, so a caller can't tell
  // them apart by reading.
  EXPECT_EQ(h.ok("read_picture_book", {{"folderName", "Kids..."}}), nullptr);
  EXPECT_EQ(h.ok("read_picture_book", {{"folderName", "Nope"}}), nullptr);
  Json doc = json::parse(R"({"z":{"b":1,"a":[]},"format":{"widthIn":8.5,"heightIn":11},"B":{}})").value();
  h.ok("write_picture_book", {{"folderName", "Kids..."}, {"document", doc}});
  // Keys are sorted by byte value at each level, which puts the capital "B" before "format".
  EXPECT_EQ(slurp(dir / "picturebook.json"),
            "{\n  \"B\": {},\n  \"format\": {\n    \"heightIn\": 11,\n    \"widthIn\": 8.5\n  },\n  \"z\": {\n"
            "    \"a\": [],\n    \"b\": 1\n  }\n}");
  EXPECT_EQ(h.ok("read_picture_book", {{"folderName", "Kids..."}}), doc);
  // The document's shape is not checked: lists, texts and null are stored as well. The empty
  // object comes last, which is why the file ends up as "{}".
  for (const Json& v : {Json::array({1, "x"}), Json("text"), Json(nullptr), Json::object()}) {
    h.ok("write_picture_book", {{"folderName", "Kids..."}, {"document", v}});
    EXPECT_EQ(h.ok("read_picture_book", {{"folderName", "Kids..."}}), v);
  }
  EXPECT_EQ(slurp(dir / "picturebook.json"), "{}");
}

TEST(PictureBook, Failures) {
  Harness h;
  auto dir = h.app().library() / "Kids";
  fs::create_directories(dir);
  // The length argument keeps the zero byte in the name; without it the string would end after "K"
  // and be a valid name.
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", std::string("K\0", 2)}) {
    EXPECT_EQ(h.err("read_picture_book", {{"folderName", bad}}), "Invalid project path");
    EXPECT_EQ(h.err("write_picture_book", {{"folderName", bad}, {"document", 1}}), "Invalid project path");
  }
  EXPECT_EQ(h.err("write_picture_book", {{"folderName", "Gone"}, {"document", 1}}), "No such file or directory (os error 2)");
  // Leaving the key out is an error, although a null document is accepted.
  EXPECT_EQ(h.err("write_picture_book", {{"folderName", "Kids"}}).rfind("invalid args `document`", 0), 0u);
  // A damaged file says so and where, never in the parser's words, and is kept as it was.
  const std::string kDamaged = "The picture book's page file \"picturebook.json\" could not be read: it is damaged near ";
  // The position is that of the first character that can't be read: the "}" after "id" is the
  // tenth on its line, and the x in "{} x" is the fourth.
  for (const auto& [bad, where] : std::vector<std::pair<std::string, std::string>>{
           {"", "line 1, column 0"}, {"{\"pages\": [\n  {\"id\": }", "line 2, column 10"}, {"{} x", "line 1, column 4"}}) {
    spit(dir / "picturebook.json", bad);
    EXPECT_EQ(h.err("read_picture_book", {{"folderName", "Kids"}}), kDamaged + where + ". It was left as it is.") << bad;
    EXPECT_EQ(slurp(dir / "picturebook.json"), bad);
  }
}

TEST(PictureBook, ItsPagesWordsAreTheBooksWordCount) {
  Harness h;
  auto made = h.ok("create_project", {{"title", "Fox"}, {"subtitle", ""}, {"revaro", ""}, {"synopsis", ""}, {"bookType", "children"}});
  // The reply is a list whose second element is the folder name.
  const std::string book = made[1];
  EXPECT_EQ(h.ok("get_book_word_count", {{"folderName", book}}), 0);
  auto box = [](Json text) { return Json{{"id", "b"}, {"text", std::move(text)}}; };
  // Counts 5 words in the first box, where the newline and double space only separate words, 1 in
  // "Hello" and 2 on the last page, so 8. The page marked isMatter adds nothing, and the malformed
  // pages are passed over.
  Json doc = {{"pages", Json::array({Json{{"textBoxes", Json::array({box("The fox\nfinds  the moon."), box("Hello")})}},
                                     Json{{"textBoxes", Json::array({box("A title page"), box(nullptr)})}, {"isMatter", true}},
                                     Json{{"textBoxes", "not a list"}}, Json("not a page"),
                                     Json{{"textBoxes", Json::array({box("The end.")})}}})}};
  h.ok("write_picture_book", {{"folderName", book}, {"document", doc}});
  EXPECT_EQ(h.ok("get_book_word_count", {{"folderName", book}}), 8);
  // A damaged page file counts none; the book's count still answers.
  spit(h.app().library() / book / "picturebook.json", "{");
  EXPECT_EQ(h.ok("get_book_word_count", {{"folderName", book}}), 0);
  // Another kind of book counts its scenes only.
  auto novel = h.ok("create_project", {{"title", "Novel"}, {"subtitle", ""}, {"revaro", ""}, {"synopsis", ""}, {"bookType", "fiction"}});
  // The same pages are written into a fiction book to show that the book type, not the presence of
  // the file, decides what is counted.
  h.ok("write_picture_book", {{"folderName", novel[1]}, {"document", doc}});
  EXPECT_EQ(h.ok("get_book_word_count", {{"folderName", novel[1]}}), 0);
}

}  // namespace picture_book_test
