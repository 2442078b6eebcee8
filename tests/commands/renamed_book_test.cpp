// Saves still on their way under a book's old folder name after the book was
// renamed: each writer fails with the missing folder's error and leaves no
// folder behind, which the shelf would never show.
#include <gtest/gtest.h>

#include <set>

#include "cloud/crypto.hpp"
#include "commands/book_files.hpp"
#include "commands/history.hpp"
#include "test_app.hpp"

namespace renamed_book_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

using vernaco::cloud::crypto::hex;

// Takes just the names at the top of the library, so a change inside a book does not show but a
// new folder beside it does. A set makes the comparison independent of the order in which the
// directory is read.
std::set<std::string> library_entries(Harness& h) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(h.app().library())) out.insert(e.path().filename().string());
  return out;
}

// The folder name is kept out of the arguments so that one table can run twice, first under the
// old name and then under the new one.
struct Write {
  const char* command;
  Json args;  // without the folder name
};

// One write of every kind the interface sends with a book's folder name.
std::vector<Write> writes() {
  // These records must be complete enough for the commands to accept them. The second loop of the
  // first test depends on that: success there shows that the failures in the first loop come from
  // the folder and not from the arguments.
  const Json beat = {{"schemaVersion", 1},     {"id", "b1"},           {"title", "B"},
                     {"summary", ""},         {"boardOrder", 0},      {"timelineOrder", 0},
                     {"createdAt", "c"},      {"updatedAt", "u"},     {"columnId", nullptr}};
  const Json argument = {{"schemaVersion", 1}, {"id", "a1"}, {"title", "A"}, {"boardOrder", 0}, {"createdAt", "c"}};
  const Json character = {{"schemaVersion", 1}, {"id", "c1"}, {"name", "C"}, {"fields", Json::array()},
                          {"portraitPath", nullptr}};
  const Json lore = {{"schemaVersion", 1}, {"id", "l1"}, {"category", "world"}, {"title", "L"}};
  const Json research = {{"schemaVersion", 1}, {"id", "r1"}, {"sourceType", "book"}, {"title", "R"}};
  // Under the new name these run in this order against one book, so the records l1, c1 and r1 are
  // written before the image imports that name them.
  return {
      {"write_beat", {{"beat", beat}}},
      {"write_argument", {{"card", argument}}},
      {"write_character", {{"character", character}}},
      {"restore_character", {{"character", character}, {"inBook", true}}},
      {"write_lore_entry", {{"entry", lore}}},
      {"write_lore_collections", {{"collections", {{{"id", "k"}, {"name", "N"}, {"category", "w"}}}}}},
      {"write_lore_layout", {{"layout", {{"a", 1}}}}},
      {"write_lore_sections", {{"sections", {{"a", 1}}}}},
      {"write_lore_timeline", {{"timeline", {{"a", 1}}}}},
      {"write_map_data", {{"entryId", "l1"}, {"mapData", "{}"}}},
      {"write_painted_map", {{"entryId", "l1"}, {"mapData", "{}"}}},
      {"write_research_entry", {{"entry", research}}},
      {"write_cover_project", {{"kind", "paperback"}, {"json", "{}"}}},
      {"import_cover_bytes", {{"extension", "jpg"}, {"bytes", byte_list("x")}}},
      {"import_lore_image_bytes", {{"entryId", "l1"}, {"extension", "png"}, {"bytes", byte_list("x")}}},
      {"import_character_image_bytes", {{"characterId", "c1"}, {"extension", "png"}, {"bytes", byte_list("x")}}},
      {"import_character_portrait_bytes", {{"characterId", "c1"}, {"extension", "png"}, {"bytes", byte_list("x")}}},
      {"import_manuscript_image_bytes", {{"extension", "png"}, {"bytes", byte_list("x")}}},
      {"import_research_image_bytes", {{"entryId", "r1"}, {"extension", "png"}, {"bytes", byte_list("x")}}},
      {"write_lore_snapshot", {{"entryId", "l1"}, {"bytes", byte_list("x")}}},
      {"write_relationships", {{"document", {{"a", 1}}}}},
      {"write_freeform", {{"document", {{"a", 1}}}}},
      {"write_picture_book", {{"document", {{"a", 1}}}}},
      {"write_scene",
       {{"scene", {{"schemaVersion", 1}, {"id", "s1"}, {"wordCount", 0}, {"updatedAt", "u"}, {"doc", {{"type", "doc"}}}}}}},
  };
}

}  // namespace

TEST(RenamedBook, WritesUnderTheOldNameFailAndCreateNothing) {
  Harness h;
  Json created = h.ok("create_project", {{"title", "Old"}, {"subtitle", ""}, {"revaro", ""}, {"synopsis", ""},
                                         {"bookType", "fiction"}});
  // The reply is an array whose second element is the folder name. The rename takes that name and
  // returns the new one.
  const std::string old_name = created[1];
  const std::string new_name = h.ok("rename_project_folder", {{"folderName", old_name}, {"newTitle", "New"}});
  // If the folder kept its name, the writes below would land in a living book and the test would
  // prove nothing, so it stops here.
  ASSERT_NE(old_name, new_name);
  // Taken after the rename, so the set holds the new name and no longer the old one.
  const auto before = library_entries(h);

  for (const auto& w : writes()) {
    Json args = w.args;
    args["folderName"] = old_name;
    // The exact text matters, because a rejected argument would also be an error but would say
    // something else. Error 2 is the system's code for a missing path.
    EXPECT_EQ(h.err(w.command, args), "No such file or directory (os error 2)") << w.command;
    // Looked at after each command, so the message names the one that made the folder. Checked
    // just once at the end, a folder made by one write could also change how the later ones fail.
    EXPECT_FALSE(fs::exists(h.app().library() / old_name)) << w.command;
  }
  // This write carries raw bytes as its body and its names as hex in headers, so it does not fit
  // the table of JSON arguments and is tried on its own.
  auto raster = h.call_raw("write_painted_raster", "png",
                           {{"x-folder", hex(old_name)}, {"x-entry", hex("l1")}, {"x-layer", hex("marks")}});
  EXPECT_FALSE(raster.ok);
  EXPECT_EQ(raster.err_text(), "No such file or directory (os error 2)");
  // The check inside the loop looks for the old name alone. Comparing the whole set also catches a
  // folder made under another name.
  EXPECT_EQ(library_entries(h), before);

  // The same writes under the new name land in the renamed book.
  for (const auto& w : writes()) {
    // The same arguments with one value changed: this is the control for the loop above.
    Json args = w.args;
    args["folderName"] = new_name;
    EXPECT_TRUE(h.call(w.command, args).ok) << w.command;
  }
  // The file names come from the records: the ids b1 and l1, and the cover's kind, paperback.
  EXPECT_TRUE(fs::exists(h.app().library() / new_name / "beats" / "b1.json"));
  EXPECT_TRUE(fs::exists(h.app().library() / new_name / "lore" / "l1.json"));
  EXPECT_TRUE(fs::exists(h.app().library() / new_name / "cover" / "paperback.tcc"));
  // Successful writes must not add anything beside the book either.
  EXPECT_EQ(library_entries(h), before);
}

TEST(RenamedBook, HistoryAndItemFoldersAreMadeOnlyInsideAnExistingFolder) {
  TempDir t;
  // Only a path so far. Nothing is created, so the book, its history folder and s1 are all missing
  // for the first call.
  const fs::path book = t.path() / "Gone.tamsuproj";
  auto snap = commands::take_snapshot(book / "history" / "s1", "{}");
  ASSERT_FALSE(snap);
  EXPECT_EQ(snap.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(book));

  // Makes the book folder alone. The history and s1 levels are still missing, and the next call
  // has to make both.
  fs::create_directory(book);
  ASSERT_TRUE(commands::take_snapshot(book / "history" / "s1", "{}"));
  EXPECT_EQ(commands::snapshot_stamps(book / "history" / "s1").size(), 1u);

  // A file standing where the owner should be is refused as well.
  spit(t.path() / "file", "x");
  // The parent exists but is a file, so the error is number 20 and not the number 2 of a missing
  // folder.
  auto in_file = commands::create_item_dir(t.path() / "file" / "lore");
  ASSERT_FALSE(in_file);
  EXPECT_EQ(in_file.error(), "Not a directory (os error 20)");
  // A series store is made again from the library root.
  EXPECT_TRUE(commands::create_item_dir(t.path() / "_series" / "s-1" / "lore"));
  // Three levels were made in one call, although _series did not exist. That differs from the
  // missing book above, where the snapshot was refused.
  EXPECT_TRUE(fs::is_directory(t.path() / "_series" / "s-1" / "lore"));
  // The first argument exists, but the target lies beside it and not below it. The call has to
  // refuse and must not make the folder.
  EXPECT_FALSE(commands::create_dirs_within(book, t.path() / "elsewhere"));
  EXPECT_FALSE(fs::exists(t.path() / "elsewhere"));
}

}  // namespace renamed_book_test
