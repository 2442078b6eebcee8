#include <gtest/gtest.h>

#include "test_app.hpp"

using namespace vernaco;
using namespace vernaco::testing;

TEST(PictureBook, StoresAnyJsonValueSortedAndPretty) {
  Harness h;
  auto dir = h.app().library() / "Kids...";
  fs::create_directories(dir);
  EXPECT_EQ(h.ok("read_picture_book", {{"folderName", "Kids..."}}), nullptr);
  EXPECT_EQ(h.ok("read_picture_book", {{"folderName", "Nope"}}), nullptr);
  Json doc = json::parse(R"({"z":{"b":1,"a":[]},"format":{"widthIn":8.5,"heightIn":11},"B":{}})").value();
  h.ok("write_picture_book", {{"folderName", "Kids..."}, {"document", doc}});
  EXPECT_EQ(slurp(dir / "picturebook.json"),
            "{\n  \"B\": {},\n  \"format\": {\n    \"heightIn\": 11,\n    \"widthIn\": 8.5\n  },\n  \"z\": {\n"
            "    \"a\": [],\n    \"b\": 1\n  }\n}");
  EXPECT_EQ(h.ok("read_picture_book", {{"folderName", "Kids..."}}), doc);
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
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", std::string("K\0", 2)}) {
    EXPECT_EQ(h.err("read_picture_book", {{"folderName", bad}}), "Invalid project path");
    EXPECT_EQ(h.err("write_picture_book", {{"folderName", bad}, {"document", 1}}), "Invalid project path");
  }
  EXPECT_EQ(h.err("write_picture_book", {{"folderName", "Gone"}, {"document", 1}}), "No such file or directory (os error 2)");
  EXPECT_EQ(h.err("write_picture_book", {{"folderName", "Kids"}}).rfind("invalid args `document`", 0), 0u);
  spit(dir / "picturebook.json", "");
  EXPECT_EQ(h.err("read_picture_book", {{"folderName", "Kids"}}), "EOF while parsing a value at line 1 column 0");
  spit(dir / "picturebook.json", "{\"a\":");
  EXPECT_NE(h.err("read_picture_book", {{"folderName", "Kids"}}).find(" at line 1 column "), std::string::npos);
}
