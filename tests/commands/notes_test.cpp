/*
 * Exercises the note commands, which keep one JSON file per note in the library's "notes" folder.
 * Writing stamps the time and keeps only known keys, listing fills in defaults and passes over
 * files it can't use, and deleting goes by file name. The last test covers several record stores
 * at once, for the case where the library root can't be found.
 */
#include <gtest/gtest.h>

#include <regex>

#include "commands/notes.hpp"
#include "test_app.hpp"

namespace notes_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

// "updatedAt" holds a text that no real stamp can equal, and the field carries an unknown "colour"
// key, so a test can see both being replaced or dropped.
Json note(const std::string& id) {
  return Json{{"schemaVersion", 1}, {"id", id}, {"kind", "idea"}, {"title", "T " + id}, {"updatedAt", "sent"},
              {"notes", "body"},   {"fields", {{{"key", "k"}, {"label", "L"}, {"value", "v"}, {"colour", "red"}}}}};
}

}  // namespace

// Listing may leave the library root in place but must not add the notes folder to it.
TEST(Notes, MissingFolderListsEmptyWithoutCreatingIt) {
  Harness h;
  EXPECT_EQ(h.ok("list_notes"), Json::array());
  EXPECT_TRUE(fs::is_directory(h.app().library()));
  EXPECT_FALSE(fs::exists(h.app().library() / "notes"));
}

TEST(Notes, WriteStampsAndDropsUnknownKeys) {
  Harness h;
  Json n = note("n1");
  n["extra"] = 5;
  h.ok("write_note", {{"entry", n}});
  auto file = slurp(h.app().library() / "notes" / "n1.json");
  auto j = *json::parse(file);
  std::string stamp = j["updatedAt"].get<std::string>();
  EXPECT_NE(stamp, "sent");
  // Requires a UTC time with an explicit +00:00 offset; the pattern leaves the number of second
  // decimals open.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(^\d{4}-\d\d-\d\dT[\d:.]+\+00:00$)")));
  // The stamp is read back from the file, so the rest can be compared byte for byte: fixed key
  // order, two-space indent, no newline at the end, and neither "extra" nor "colour".
  EXPECT_EQ(file, "{\n  \"schemaVersion\": 1,\n  \"id\": \"n1\",\n  \"kind\": \"idea\",\n  \"title\": \"T n1\",\n"
                  "  \"updatedAt\": \"" + stamp + "\",\n  \"notes\": \"body\",\n  \"fields\": [\n    {\n"
                  "      \"key\": \"k\",\n      \"label\": \"L\",\n      \"value\": \"v\"\n    }\n  ]\n}");
  auto list = h.ok("list_notes");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["fields"][0], (Json{{"key", "k"}, {"label", "L"}, {"value", "v"}}));
}

// Of the eight files only min.json is listed; the others fail by content or by name, and none of
// them makes the whole listing fail.
TEST(Notes, ListingAppliesDefaultsAndSkipsBadFiles) {
  Harness h;
  auto dir = h.app().library() / "notes";
  // Has just the four required keys, a junk key and the largest 32-bit version, so the listed note
  // shows the defaults for everything left out.
  spit(dir / "min.json", R"({"schemaVersion":4294967295,"id":"inner","kind":"k","title":"t","junk":[1]})");
  // An explicit null is not the same as a missing key: no default is applied and the file is
  // skipped.
  spit(dir / "nulls.json", R"({"schemaVersion":1,"id":"x","kind":"k","title":"t","notes":null})");
  // One field without its "value" is enough to drop the whole note.
  spit(dir / "field.json", R"({"schemaVersion":1,"id":"y","kind":"k","title":"t","fields":[{"key":"a","label":"b"}]})");
  spit(dir / "big.json", R"({"schemaVersion":4294967296,"id":"z","kind":"k","title":"t"})");
  spit(dir / "frac.json", R"({"schemaVersion":1.5,"id":"z","kind":"k","title":"t"})");
  spit(dir / "nokind.json", R"({"schemaVersion":1,"id":"z","title":"t"})");
  // The content is valid here and in the next file, so only the names can exclude them: the
  // extension must be exactly ".json" in small letters.
  spit(dir / "caps.JSON", json::write_compact(note("caps")));
  spit(dir / ".n.json.tmp-0000", json::write_compact(note("tmp")));
  auto list = h.ok("list_notes");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (Json{{"schemaVersion", 4294967295u}, {"id", "inner"}, {"kind", "k"}, {"title", "t"},
                           {"updatedAt", ""}, {"notes", ""}, {"fields", Json::array()}}));
  // The inner id names a file that does not exist.
  EXPECT_EQ(h.err("delete_note", {{"entryId", "inner"}}), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(dir / "min.json"));
}

// Writing an existing id replaces the note, and deleting the last note leaves the folder standing.
TEST(Notes, DeleteReplaceAndRefusals) {
  Harness h;
  h.ok("write_note", {{"entry", note("a")}});
  Json again = note("a");
  again["title"] = "second";
  h.ok("write_note", {{"entry", again}});
  auto list = h.ok("list_notes");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["title"], "second");
  h.ok("delete_note", {{"entryId", "a"}});
  EXPECT_EQ(h.err("delete_note", {{"entryId", "a"}}), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::is_directory(h.app().library() / "notes"));

  // Lies exactly where "../outside" would lead from the notes folder, so its unchanged text proves
  // that neither writing nor deleting got there.
  spit(h.app().library() / "outside.json", "keep");
  EXPECT_EQ(h.err("write_note", {{"entry", note("../outside")}}), "Invalid record id");
  EXPECT_EQ(h.err("write_note", {{"entry", note("")}}), "Invalid record id");
  // Backslashes are refused too, although they don't separate folders on this platform.
  EXPECT_EQ(h.err("delete_note", {{"entryId", "..\\outside"}}), "Invalid record id");
  EXPECT_EQ(h.err("delete_note", {{"entryId", "../outside"}}), "Invalid record id");
  EXPECT_EQ(slurp(h.app().library() / "outside.json"), "keep");

  Json bad = note("b");
  bad.erase("title");
  EXPECT_EQ(h.err("write_note", {{"entry", bad}}), "invalid args `entry` for command `write_note`: missing field `title`");
}

TEST(Notes, NotesPathThatIsAFileFails) {
  Harness h;
  fs::create_directories(h.app().library());
  spit(h.app().library() / "notes", "x");
  EXPECT_EQ(h.err("list_notes"), "Not a directory (os error 20)");
  // Only the failure is required here; the wording of the write error is left open.
  EXPECT_EQ(h.err("write_note", {{"entry", note("a")}}).empty(), false);
}

TEST(LibraryRoot, EveryRecordStoreFailsWithTheRootsTextWithoutDocuments) {
  // Built with false, the harness gives the commands no library root to find. Each store must pass
  // that error on and not answer with an empty list.
  Harness h(false);
  const Json book = {{"folderName", "B.tamsuproj"}};
  for (auto cmd : {"list_notes", "list_todos", "list_todo_boards"}) EXPECT_EQ(h.err(cmd), "unknown path") << cmd;
  for (auto cmd : {"list_beats", "list_arguments", "list_lore_entries", "read_lore_collections", "read_lore_layout"})
    EXPECT_EQ(h.err(cmd, book), "unknown path") << cmd;
  EXPECT_EQ(h.err("delete_note", {{"entryId", "a"}}), "unknown path");
  // Kept apart from the loops because this command also needs an entryId.
  EXPECT_EQ(h.err("read_map_data", {{"folderName", "B.tamsuproj"}, {"entryId", "e"}}), "unknown path");
}

}  // namespace notes_test
