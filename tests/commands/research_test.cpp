/*
 * Sends the research commands that write, list and delete entries through a test application and
 * compares the replies with the JSON files on disk. Each test builds its own application and a
 * book folder with a manifest, since the manifest decides whether entries live in the book or in
 * the store of its series. Commands then name the book by its folder. Several tests place files by
 * hand to show what a listing accepts, and others check that a refused call leaves no trace.
 */
#include "commands/research.hpp"

#include <gtest/gtest.h>

#include "commands/manifest.hpp"
#include "test_app.hpp"

namespace research_test {

namespace {

using vernaco::json::Json;
using vernaco::testing::Harness;
using vernaco::testing::slurp;
using vernaco::testing::spit;
namespace fs = std::filesystem;

constexpr const char* kBook = "Book.tamsuproj";

// Makes just the folder and its manifest, so a research folder exists later only if a command or
// the test creates it. Books made with share set all join series s-1 and therefore meet in one
// store.
fs::path make_book(Harness& h, const std::string& folder, bool share) {
  vernaco::commands::BookManifest m;
  m.schemaVersion = 1;
  m.id = "book-" + folder;
  m.bookType = "nonfiction";
  if (share) {
    vernaco::commands::SeriesMembership s;
    s.seriesId = "s-1";
    s.links.research = true;
    m.series = s;
  }
  const fs::path dir = h.app().library() / folder;
  fs::create_directories(dir);
  spit(dir / "manifest.json", vernaco::commands::manifest_to_pretty(m));
  return dir;
}

// Holds just four fields. The first test shows that a write fills the other known fields with
// empty strings, while the listing test shows that an entry without its title is skipped.
Json entry(const std::string& id, const std::string& title) {
  return Json{{"schemaVersion", 1}, {"id", id}, {"sourceType", "book"}, {"title", title}};
}

// Sorted so that the tests do not depend on the order in which the command lists the files.
std::vector<std::string> titles(const Json& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e["title"]);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(Research, WriteStampsAndKeepsUnknownKeysInOrder) {
  Harness h;
  const fs::path book = make_book(h, kBook, false);
  Json e = entry("r1", "Atlas");
  // An old time sent by the caller. The stored one must differ, which shows that the write sets
  // its own stamp.
  e["updatedAt"] = "1999-01-01T00:00:00+00:00";
  // Keys the entry type does not know, given out of order: zNew before Title, and b before a. In
  // the stored text they follow the known fields, sorted by byte value, so the capital T comes
  // before z. Title is not taken for title, since case counts.
  e["zNew"] = Json{{"b", 1}, {"a", true}};
  e["Title"] = "case differs";
  e["details"] = Json{{"pages", "12-14"}, {"isbn", "x"}};
  // The repeated tag must survive, so tags are a list and not a set.
  e["tags"] = Json::array({"t", "t"});
  h.ok("write_research_entry", {{"folderName", kBook}, {"entry", e}});

  const std::string text = slurp(book / "research" / "r1.json");
  auto stored = vernaco::json::parse(text);
  ASSERT_TRUE(stored);
  // The time comes from the clock and cannot be known beforehand. It is read back and placed into
  // the expected text, so that everything else can be compared byte for byte.
  const std::string stamp = (*stored)["updatedAt"];
  EXPECT_NE(stamp, "1999-01-01T00:00:00+00:00");
  EXPECT_NE(stamp.find("+00:00"), std::string::npos);
  EXPECT_EQ(text, R"({
  "schemaVersion": 1,
  "id": "r1",
  "sourceType": "book",
  "title": "Atlas",
  "revaro": "",
  "url": "",
  "publicationDate": "",
  "citation": "",
  "notes": "",
  "tags": [
    "t",
    "t"
  ],
  "updatedAt": ")" + stamp + R"(",
  "details": {
    "isbn": "x",
    "pages": "12-14"
  },
  "Title": "case differs",
  "zNew": {
    "a": true,
    "b": 1
  }
})");

  Json list = h.ok("list_research_entries", {{"folderName", kBook}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["zNew"], (Json{{"a", true}, {"b", 1}}));
  // Round trip through the interface keeps everything.
  h.ok("write_research_entry", {{"folderName", kBook}, {"entry", list[0]}});
  Json again = h.ok("list_research_entries", {{"folderName", kBook}});
  EXPECT_EQ(again[0]["Title"], "case differs");
  EXPECT_EQ(again[0]["details"], e["details"]);

  // details null or missing: the key is left out.
  Json plain = entry("r2", "Plain");
  plain["details"] = nullptr;
  h.ok("write_research_entry", {{"folderName", kBook}, {"entry", plain}});
  // Searching the whole text works because no other key or value of this entry contains the word.
  EXPECT_EQ(slurp(book / "research" / "r2.json").find("details"), std::string::npos);
}

TEST(Research, ListSkipsWhatIsNotAnEntry) {
  Harness h;
  const fs::path dir = make_book(h, kBook, false) / "research";
  // A book without a research folder lists as empty, and the listing does not create the folder.
  EXPECT_EQ(h.ok("list_research_entries", {{"folderName", kBook}}), Json::array());
  EXPECT_FALSE(fs::exists(dir));
  // A folder whose name ends in .json must be passed over and must not fail the listing. The call
  // also makes the research folder for the files below.
  fs::create_directories(dir / "sub.json");
  // White space after the object is allowed, unlike the stray x in trailing.json. The id is g, so
  // a file is listed even when its name and id differ.
  spit(dir / "good.json", vernaco::json::write_pretty(entry("g", "Good")) + "\n\n");
  spit(dir / "other-name.json", vernaco::json::write_pretty(entry("inner", "Inner")));
  spit(dir / "upper.JSON", vernaco::json::write_pretty(entry("u", "Upper")));
  // To std::filesystem a name that is just .json has no extension, since the leading dot belongs
  // to the stem.
  spit(dir / ".json", vernaco::json::write_pretty(entry("d", "Dot")));
  spit(dir / ".good.json.tmp-0f", vernaco::json::write_pretty(entry("t", "Tmp")));
  Json no_title = entry("n", "x");
  no_title.erase("title");
  spit(dir / "notitle.json", vernaco::json::write_pretty(no_title));
  // A missing revaro is filled with an empty string, but an explicit null is a wrong type and the
  // file is skipped.
  Json null_revaro = entry("nr", "x");
  null_revaro["revaro"] = nullptr;
  spit(dir / "nullrevaro.json", vernaco::json::write_pretty(null_revaro));
  Json number_tag = entry("nt", "x");
  number_tag["tags"] = Json::array({1});
  spit(dir / "numtag.json", vernaco::json::write_pretty(number_tag));
  spit(dir / "trailing.json", vernaco::json::write_pretty(entry("tr", "x")) + "x");
  // The same kinds of values as entry() gives, in the same order but without keys: an array is not
  // read as a record.
  spit(dir / "array.json", R"([1,"a","book","t"])");
  EXPECT_EQ(titles(h.ok("list_research_entries", {{"folderName", kBook}})),
            (std::vector<std::string>{"Good", "Inner"}));

  // Deleting by the inner id of a misnamed file removes only that id's file.
  h.ok("write_research_entry", {{"folderName", kBook}, {"entry", entry("inner", "Inner")}});
  // Three are Good, Inner from other-name.json and Inner from the new inner.json. The listing does
  // not merge entries with equal ids.
  EXPECT_EQ(h.ok("list_research_entries", {{"folderName", kBook}}).size(), 3u);
  // The id is turned into a file name, inner.json, and the ids inside the files are not searched.
  // That is why the second delete fails although an entry with this id is still listed.
  h.ok("delete_research_entry", {{"folderName", kBook}, {"entryId", "inner"}});
  EXPECT_TRUE(fs::exists(dir / "other-name.json"));
  EXPECT_EQ(h.err("delete_research_entry", {{"folderName", kBook}, {"entryId", "inner"}}),
            "No such file or directory (os error 2)");
}

TEST(Research, FoldersFollowTheSeriesLink) {
  Harness h;
  make_book(h, "A.tamsuproj", true);
  const fs::path b = make_book(h, "B.tamsuproj", true);
  // Lies in B's own folder. The listing below must not show it, because the link sends B to the
  // series store.
  spit(b / "research" / "local.json", vernaco::json::write_pretty(entry("local", "Local")));
  h.ok("write_research_entry", {{"folderName", "A.tamsuproj"}, {"entry", entry("s", "Shared")}});
  EXPECT_TRUE(fs::exists(h.app().library() / "_series" / "s-1" / "research" / "s.json"));
  EXPECT_EQ(titles(h.ok("list_research_entries", {{"folderName", "B.tamsuproj"}})),
            (std::vector<std::string>{"Shared"}));
  // Deleted through B and then gone for A, so both books work on the same file and not on copies.
  h.ok("delete_research_entry", {{"folderName", "B.tamsuproj"}, {"entryId", "s"}});
  EXPECT_EQ(h.ok("list_research_entries", {{"folderName", "A.tamsuproj"}}), Json::array());

  // A write for a folder that names no book is the missing folder's error,
  // and leaves no folder behind for the shelf to miss.
  EXPECT_EQ(h.err("write_research_entry", {{"folderName", "New.tamsuproj"}, {"entry", entry("n", "N")}}),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(h.app().library() / "New.tamsuproj"));
}

TEST(Research, ResearchPathThatIsAFileFails) {
  Harness h;
  const fs::path book = make_book(h, kBook, false);
  spit(book / "research", "not a folder");
  // A missing folder lists as empty, but a file in its place is reported and not taken for an
  // empty list.
  EXPECT_EQ(h.err("list_research_entries", {{"folderName", kBook}}), "Not a directory (os error 20)");
  EXPECT_FALSE(h.call("write_research_entry", {{"folderName", kBook}, {"entry", entry("x", "X")}}).ok);
}

TEST(Research, UnsafeNamesAreRefused) {
  Harness h;
  const fs::path book = make_book(h, kBook, false);
  spit(h.app().library() / "victim.json", "keep");
  // Covers a parent path, both kinds of slash, a bare parent and the empty id. The backslash is
  // refused even though it is an ordinary character in a Linux file name.
  for (const std::string id : {"../victim", "a/b", "a\\b", "..", ""}) {
    EXPECT_EQ(h.err("write_research_entry", {{"folderName", kBook}, {"entry", entry(id, "X")}}), "Invalid record id");
    EXPECT_EQ(h.err("delete_research_entry", {{"folderName", kBook}, {"entryId", id}}), "Invalid record id");
  }
  EXPECT_EQ(slurp(h.app().library() / "victim.json"), "keep");
  // The id is checked before the research folder is made, so refused calls leave the book as it
  // was.
  EXPECT_FALSE(fs::exists(book / "research"));
  // The entry and id sent here are valid, so the error can only be about the folder name.
  for (const char* folder : {"..", "a/b", "a\\b"}) {
    EXPECT_EQ(h.err("list_research_entries", {{"folderName", folder}}), "Invalid project path");
    EXPECT_EQ(h.err("write_research_entry", {{"folderName", folder}, {"entry", entry("x", "X")}}),
              "Invalid project path");
    EXPECT_EQ(h.err("delete_research_entry", {{"folderName", folder}, {"entryId", "x"}}), "Invalid project path");
  }
  Json bad = entry("x", "X");
  bad["revaro"] = nullptr;
  // On a write, the null that a listing skips silently fails while the arguments are read, and the
  // message names the argument and the command.
  EXPECT_EQ(h.err("write_research_entry", {{"folderName", kBook}, {"entry", bad}}),
            "invalid args `entry` for command `write_research_entry`: invalid type: null, expected a string");
}

}  // namespace research_test
