/*
 * Drives the scene commands by name through a harness, passing JSON arguments, and checks both
 * what comes back, a value or an exact error text, and what is left on disk. A test usually lays
 * out a book folder by hand, runs one or more commands, then reads the files directly, so a
 * command can't vouch for itself. Single-scene commands need only the scenes folder, while the
 * whole-book reads also need a manifest, which is written separately. Error texts are compared
 * literally, so rewording one in the commands breaks these tests.
 */
#include <gtest/gtest.h>

#include <regex>

#include "commands/manifest.hpp"
#include "test_app.hpp"

namespace scenes_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

// Creates the book and its scenes folder but no manifest, so the whole-book commands fail on it
// until write_manifest_with has run.
fs::path make_book(Harness& h, const std::string& name = "Book") {
  auto dir = h.app().library() / name;
  fs::create_directories(dir / "scenes");
  return dir;
}

// The updatedAt value can't match kStamp, so a valid time read back later proves that the command
// set it. The word count is simply stated and not derived from doc, which lets a test choose
// numbers that are easy to sum.
Json scene(const std::string& id, Json doc, unsigned words = 3) {
  return Json{{"schemaVersion", 1}, {"id", id}, {"wordCount", words}, {"updatedAt", "not a time"}, {"doc", doc}};
}

Json para(const std::string& text) {
  return Json{{"type", "doc"},
              {"content", Json::array({Json{{"type", "paragraph"}, {"content", Json::array({{{"type", "text"}, {"text", text}}})}}})}};
}

// Replaces the whole manifest on each call. Only structure varies between tests: an array of
// chapters, each holding its ordered scenes array.
void write_manifest_with(const fs::path& dir, const Json& structure) {
  Json m = {{"schemaVersion", 1}, {"id", "b"},          {"title", "T"},           {"subtitle", ""},
            {"revaro", ""},       {"synopsis", ""},     {"coverImage", {{"kind", "generated"}}},
            {"createdAt", ""},    {"updatedAt", ""},    {"lastEditPosition", Json::object()},
            {"structure", structure}, {"characters", Json::array()}, {"lore", {{"hasContent", false}}}};
  spit(dir / "manifest.json", json::write_pretty(m));
}

// The fraction is either missing or exactly 3, 6 or 9 digits long, and the offset must be spelled
// +00:00. So 2024-01-02T03:04:05.123+00:00 passes, while the same time with two fraction digits or
// a final Z does not.
const std::regex kStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");

}  // namespace

TEST(Scenes, CreateWritesTheEmptySceneAndNeverReplacesOne) {
  Harness h;
  auto dir = make_book(h);
  Json created = h.ok("create_scene", {{"folderName", "Book"}, {"sceneId", "s-1"}});
  std::string file = slurp(dir / "scenes/s-1.json");
  std::string updated = created["updatedAt"];
  EXPECT_TRUE(std::regex_match(updated, kStamp)) << updated;
  // The comparison is byte for byte: two-space indent, no newline at the end, top-level fields in
  // a fixed order, and content before type inside doc. The stamp comes from the command's reply,
  // so this also proves that the reply and the file carry the same time.
  EXPECT_EQ(file, "{\n  \"schemaVersion\": 1,\n  \"id\": \"s-1\",\n  \"wordCount\": 0,\n  \"updatedAt\": \"" + updated +
                      "\",\n  \"doc\": {\n    \"content\": [\n      {\n        \"type\": \"paragraph\"\n      }\n    ],\n"
                      "    \"type\": \"doc\"\n  }\n}");
  EXPECT_EQ(h.ok("read_scene", {{"folderName", "Book"}, {"sceneId", "s-1"}}), created);

  // An existing file, readable or not, is not emptied by a second create.
  spit(dir / "scenes/s-1.json", "{damaged");
  EXPECT_EQ(h.err("create_scene", {{"folderName", "Book"}, {"sceneId", "s-1"}}), "A scene with this id already exists.");
  EXPECT_EQ(slurp(dir / "scenes/s-1.json"), "{damaged");
}

TEST(Scenes, WriteStampsTimeSortsKeysAndDropsUnknownKeys) {
  Harness h;
  auto dir = make_book(h);
  // Type is given before content here, while the text expected below has content first: the keys
  // inside doc are written in sorted order.
  Json s = scene("abc", {{"type", "doc"}, {"content", Json::array()}});
  s["extra"] = true;
  EXPECT_EQ(h.ok("write_scene", {{"folderName", "Book"}, {"scene", s}}), nullptr);
  std::string file = slurp(dir / "scenes/abc.json");
  // The match runs to the closing brace of the scene, which also pins doc as the last field.
  EXPECT_NE(file.find("\"doc\": {\n    \"content\": [],\n    \"type\": \"doc\"\n  }\n}"), std::string::npos) << file;
  EXPECT_EQ(file.find("extra"), std::string::npos);
  Json back = h.ok("read_scene", {{"folderName", "Book"}, {"sceneId", "abc"}});
  EXPECT_TRUE(std::regex_match(back["updatedAt"].get<std::string>(), kStamp));
  // A new scene leaves no history behind.
  EXPECT_FALSE(fs::exists(dir / "history"));
}

TEST(Scenes, RefusedIdsAndFolderNamesTouchNothing) {
  Harness h;
  make_book(h, "Book...");
  // The explicit length of 3 keeps the zero byte inside the string; built from the bare literal,
  // it would end after the first letter.
  for (const std::string& id : std::vector<std::string>{"", "a.b", "a/b", "a b", "..", "é", std::string("a\0b", 3)}) {
    EXPECT_EQ(h.err("create_scene", {{"folderName", "Book..."}, {"sceneId", id}}), "Invalid scene id") << id;
    EXPECT_EQ(h.err("read_scene", {{"folderName", "Book..."}, {"sceneId", id}}), "Invalid scene id");
    EXPECT_EQ(h.err("delete_scene", {{"folderName", "Book..."}, {"sceneId", id}}), "Invalid scene id");
    // A null doc gets past argument parsing, so the refusal comes from the id check and not from
    // the document.
    EXPECT_EQ(h.err("write_scene", {{"folderName", "Book..."}, {"scene", scene(id, nullptr)}}), "Invalid scene id");
  }
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "/abs", std::string("B\0x", 3)}) {
    EXPECT_EQ(h.err("create_scene", {{"folderName", name}, {"sceneId", "s"}}), "Invalid project path") << name;
    EXPECT_EQ(h.err("read_scene", {{"folderName", name}, {"sceneId", "s"}}), "Invalid project path");
    EXPECT_EQ(h.err("delete_scene", {{"folderName", name}, {"sceneId", "s"}}), "Invalid project path");
    EXPECT_EQ(h.err("write_scene", {{"folderName", name}, {"scene", scene("s", nullptr)}}), "Invalid project path");
  }
  // The scene id is checked first.
  EXPECT_EQ(h.err("read_scene", {{"folderName", ".."}, {"sceneId", "a.b"}}), "Invalid scene id");
  // An ellipsis in the book name is fine.
  h.ok("create_scene", {{"folderName", "Book..."}, {"sceneId", "s"}});
  EXPECT_EQ(fs::directory_iterator(h.app().library()) == fs::directory_iterator(), false);
  // One entry means that only the book made at the start exists: no refused name left a folder
  // behind in the library.
  EXPECT_EQ(std::distance(fs::directory_iterator(h.app().library()), fs::directory_iterator()), 1);
}

TEST(Scenes, ReadErrorsAndDelete) {
  Harness h;
  auto dir = make_book(h);
  spit(dir / "scenes/x.json", R"({"schemaVersion":1,"id":"x","wordCount":0,"updatedAt":""})");
  // Finding the text at position 0 is a starts-with test. It leaves the column number open, so
  // only the field name and the line are pinned.
  EXPECT_EQ(h.err("read_scene", {{"folderName", "Book"}, {"sceneId", "x"}}).rfind("missing field `doc` at line 1 column ", 0), 0u);
  EXPECT_EQ(h.err("read_scene", {{"folderName", "Book"}, {"sceneId", "none"}}), "No such file or directory (os error 2)");
  Json bad = scene("x", nullptr);
  // A negative count is refused while the arguments are being read, which is why the error names
  // the argument and the command.
  bad["wordCount"] = -1;
  EXPECT_EQ(h.err("write_scene", {{"folderName", "Book"}, {"scene", bad}}).rfind("invalid args `scene` for command `write_scene`: ", 0), 0u);

  h.ok("write_scene", {{"folderName", "Book"}, {"scene", scene("x", para("a"))}});
  h.ok("write_scene", {{"folderName", "Book"}, {"scene", scene("x", para("b"))}});
  // Both writes above replace an existing scene file, the first one even a file without doc, so a
  // history folder must exist by now.
  ASSERT_TRUE(fs::exists(dir / "history/x"));
  EXPECT_EQ(h.ok("delete_scene", {{"folderName", "Book"}, {"sceneId", "x"}}), nullptr);
  EXPECT_FALSE(fs::exists(dir / "scenes/x.json"));
  // Deleting removes the scene file alone. Its history stays, so earlier text is still on disk
  // after the delete.
  EXPECT_TRUE(fs::exists(dir / "history/x"));
  EXPECT_EQ(h.err("delete_scene", {{"folderName", "Book"}, {"sceneId", "x"}}), "No such file or directory (os error 2)");
  // A book without a scenes folder.
  fs::create_directories(h.app().library() / "Bare");
  // Neither create nor write makes a missing scenes folder; the system error is passed on as it
  // is.
  EXPECT_EQ(h.err("create_scene", {{"folderName", "Bare"}, {"sceneId", "s"}}), "No such file or directory (os error 2)");
  EXPECT_EQ(h.err("write_scene", {{"folderName", "Bare"}, {"scene", scene("s", nullptr)}}),
            "No such file or directory (os error 2)");
}

TEST(Scenes, WholeBookReadsFollowTheManifest) {
  Harness h;
  auto dir = make_book(h);
  // A missing manifest is an error, but a manifest with no chapters is a valid empty book, giving
  // an empty list and a count of 0.
  EXPECT_EQ(h.err("read_all_scenes", {{"folderName", "Book"}}), "No such file or directory (os error 2)");
  EXPECT_EQ(h.err("get_book_word_count", {{"folderName", "Book"}}), "No such file or directory (os error 2)");
  write_manifest_with(dir, Json::array());
  EXPECT_EQ(h.ok("read_all_scenes", {{"folderName", "Book"}}), Json::array());
  EXPECT_EQ(h.ok("get_book_word_count", {{"folderName", "Book"}}), 0);

  h.ok("write_scene", {{"folderName", "Book"}, {"scene", scene("a", para("a"), 5)}});
  h.ok("write_scene", {{"folderName", "Book"}, {"scene", scene("b", para("b"), 7)}});
  spit(dir / "scenes/bad.json", "[");
  // Six references, of which three can be read. The missing file, the id that steps out of the
  // folder and the damaged file are skipped without failing the call, and b is listed twice on
  // purpose.
  write_manifest_with(dir, Json::array({
                               {{"id", "c1"}, {"title", "One"}, {"scenes", Json::array({{{"id", "b"}, {"title", "B"}},
                                                                                       {{"id", "gone"}, {"title", "G"}},
                                                                                       {{"id", "../x"}, {"title", "X"}}})}},
                               {{"id", "c2"}, {"title", "Two"}, {"scenes", Json::array({{{"id", "bad"}, {"title", "Z"}},
                                                                                       {{"id", "a"}, {"title", "A"}},
                                                                                       {{"id", "b"}, {"title", "B2"}}})}},
                           }));
  Json all = h.ok("read_all_scenes", {{"folderName", "Book"}});
  // Results follow the manifest order: b, a, b. A scene listed twice is returned twice, with the
  // title from each listing, B and then B2.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0]["chapterTitle"], "One");
  EXPECT_EQ(all[0]["sceneTitle"], "B");
  EXPECT_EQ(all[1]["sceneId"], "a");
  EXPECT_EQ(all[1]["scene"]["wordCount"], 5);
  EXPECT_EQ(all[2]["sceneTitle"], "B2");
  // Counts are summed per listing and not per file: 7 for b, 5 for a and 7 for b again make 19.
  EXPECT_EQ(h.ok("get_book_word_count", {{"folderName", "Book"}}), 19);
}

TEST(Scenes, AnUnreadableSceneIsNeverOverwrittenUnkept) {
  Harness h;
  auto dir = make_book(h);
  // JSON cut off in the middle of doc, as an interrupted save might leave it.
  const std::string damaged = "{\"schemaVersion\":1,\"id\":\"s\",\"doc\":{\"type\":\"doc\"";
  spit(dir / "scenes/s.json", damaged);
  // The damaged file is kept in the history first, then replaced.
  h.ok("write_scene", {{"folderName", "Book"}, {"scene", scene("s", para("new"))}});
  std::vector<fs::path> snaps;
  for (auto& e : fs::directory_iterator(dir / "history/s")) snaps.push_back(e.path());
  ASSERT_EQ(snaps.size(), 1u);
  // The kept copy equals the damaged bytes exactly, so nothing was parsed, repaired or reformatted
  // on the way into the history.
  EXPECT_EQ(slurp(snaps[0]), damaged);

  // When it cannot be kept, the save is refused and the file stays.
  spit(dir / "scenes/t.json", damaged);
  fs::create_directories(dir / "history");
  // A plain file in the place of the scene's history folder makes keeping a copy impossible, which
  // forces the refusal.
  spit(dir / "history/t", "a file where the folder should be");
  auto e = h.err("write_scene", {{"folderName", "Book"}, {"scene", scene("t", para("new"))}});
  EXPECT_NE(e.find("not replaced"), std::string::npos) << e;
  EXPECT_EQ(slurp(dir / "scenes/t.json"), damaged);

  // An empty file holds nothing to keep.
  spit(dir / "scenes/u.json", "");
  h.ok("write_scene", {{"folderName", "Book"}, {"scene", scene("u", para("new"))}});
  EXPECT_FALSE(fs::exists(dir / "history/u"));
}

}  // namespace scenes_test
