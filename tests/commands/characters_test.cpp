/*
 * Runs the character commands against real files in a library folder and checks both the replies
 * and what is left on disk. A record lives either in the book's own `characters` folder or in the
 * store of the series the book belongs to, and the manifest's link decides whether the second is
 * consulted. Where both hold the same id, the book's copy wins. The helpers write manifests and
 * records directly, so a test can set up either home before it sends a command. The first two
 * tests skip the commands and pin down the JSON form of a record.
 */
#include "commands/characters.hpp"

#include <gtest/gtest.h>

#include "commands/manifest.hpp"
#include "test_app.hpp"

namespace characters_test {

namespace {

using vernaco::json::Json;
using vernaco::testing::Harness;
using vernaco::testing::slurp;
using vernaco::testing::spit;
namespace fs = std::filesystem;
namespace ch = vernaco::commands::characters;

constexpr const char* kBook = "Book.tamsuproj";
constexpr const char* kSeries = "s-1";

// A book folder whose manifest links characters to series "s-1" (or not).
fs::path make_book(Harness& h, const std::string& folder, bool share) {
  vernaco::commands::BookManifest m;
  m.schemaVersion = 1;
  m.id = "book-" + folder;
  m.title = folder;
  if (share) {
    vernaco::commands::SeriesMembership s;
    s.seriesId = kSeries;
    s.number = 1;
    s.links.characters = true;
    m.series = s;
  }
  // The `characters` folder is deliberately not made here, because several tests check that a
  // command did not create it. Calling this again for the same folder replaces the manifest, which
  // is how a test turns sharing off midway.
  const fs::path dir = h.app().library() / folder;
  fs::create_directories(dir);
  spit(dir / "manifest.json", vernaco::commands::manifest_to_pretty(m));
  return dir;
}

// Only builds the path. Tests that need the store on disk create it through `put` or by hand.
fs::path series_dir(Harness& h) { return h.app().library() / "_series" / kSeries / "characters"; }

// Holds the required keys plus a null portrait. Tests add `shared`, `seriesOrigin` or unknown keys
// themselves when they matter.
Json character(const std::string& id, const std::string& name) {
  return Json{{"schemaVersion", 1}, {"id", id}, {"name", name}, {"fields", Json::array()}, {"portraitPath", nullptr}};
}

void put(const fs::path& dir, const std::string& id, const std::string& name) {
  fs::create_directories(dir);
  spit(dir / (id + ".json"), vernaco::json::write_pretty(character(id, name)));
}

// A star marks a record that carries the `shared` key, whatever its value, so one string shows
// both the name and the home it came from.
std::vector<std::string> names_of(const Json& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c["name"].get<std::string>() + (c.contains("shared") ? "*" : ""));
  return out;
}

}  // namespace

TEST(CharacterFile, FileFormKeepsUnknownKeysAfterKnownOnes) {
  // The input mixes up the key order and holds the largest u32, a repeated unknown key and an
  // unknown key inside a field. On output the known keys come first in fixed order and the unknown
  // ones follow alphabetically, at nested levels too. The second `alpha` wins, `extra` is dropped
  // from the field, and the missing `section` is written as null. A null `seriesOrigin` and a
  // false `shared` are left out, while a null `portraitPath` stays.
  const std::string in = R"({"zeta": {"b": 1, "a": [2.50, null]}, "name": "Mira", "alpha": "x",
    "fields": [{"key": "role", "label": "Role", "value": "lead", "extra": 1}], "id": "c1",
    "schemaVersion": 4294967295, "seriesOrigin": null, "shared": false, "alpha": "last"}

)";
  auto c = vernaco::json::from_text<ch::CharacterFile>(in);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(vernaco::json::to_pretty(*c), R"({
  "schemaVersion": 4294967295,
  "id": "c1",
  "name": "Mira",
  "fields": [
    {
      "key": "role",
      "label": "Role",
      "value": "lead",
      "section": null
    }
  ],
  "portraitPath": null,
  "alpha": "last",
  "zeta": {
    "a": [
      2.5,
      null
    ],
    "b": 1
  }
})");
  // Once set, the two optional keys appear between `portraitPath` and the unknown keys, with the
  // origin first regardless of the order of assignment.
  c->shared = true;
  c->seriesOrigin = "s";
  EXPECT_EQ(vernaco::json::to_compact(*c),
            R"({"schemaVersion":4294967295,"id":"c1","name":"Mira","fields":[{"key":"role","label":"Role",)"
            R"("value":"lead","section":null}],"portraitPath":null,"seriesOrigin":"s","shared":true,"alpha":"last",)"
            R"("zeta":{"a":[2.5,null],"b":1}})");
}

TEST(CharacterFile, ReadErrorsNameTheProblem) {
  // The base is 38 characters long, so the columns can be worked out: with both braces the closing
  // one is column 40, where a missing `name` is reported. A second `name` is reported at the end
  // of its key, column 57, before its value is read.
  const std::string base = R"("schemaVersion":1,"id":"a","fields":[])";
  struct Case {
    std::string text;
    // Error texts are compared whole, position included. Note that `shared` may be absent but not
    // null, unlike `seriesOrigin`, and that `1.0` is no u32 even though its value is whole.
    std::string error;
  } cases[] = {
      {"[1,\"a\",\"n\",[]]", "invalid type: sequence, expected struct CharacterFile at line 1 column 0"},
      {"{" + base + R"(,"name":"x","name":"y"})", "duplicate field `name` at line 1 column 57"},
      {"{" + base + "}", "missing field `name` at line 1 column 40"},
      {R"({"id":"a","name":"n","fields":[]})", "missing field `schemaVersion` at line 1 column 33"},
      {"{" + base + R"(,"name":"n","shared":null})", "invalid type: null, expected a boolean at line 1 column 64"},
      {R"({"schemaVersion":1,"id":"a","name":"n","fields":null})",
       "invalid type: null, expected a sequence at line 1 column 52"},
      {R"({"schemaVersion":1.0,"id":"a","name":"n","fields":[]})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 20"},
      {R"({"schemaVersion":-1,"id":"a","name":"n","fields":[]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {R"({"schemaVersion":1,"id":"a","name":"n","fields":[5]})",
       "invalid type: integer `5`, expected struct CharacterField at line 1 column 50"},
      {R"({"schemaVersion":1,"id":"a","name":"n","fields":[{"key":"k","label":"l"}]})",
       "missing field `value` at line 1 column 72"},
      {"{" + base + R"(,"name":"n"} {})", "trailing characters at line 1 column 53"},
  };
  for (const auto& c : cases) {
    auto r = vernaco::json::from_text<ch::CharacterFile>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

TEST(Characters, ListSortsByNameWithSeriesCharactersAfterTheBooksOwn) {
  Harness h;
  const fs::path book = make_book(h, kBook, true);
  // The names are chosen to show the order: it is by bytes, so the empty name comes first and
  // capitals precede small letters, which puts `Same` before `alpha`. Id `a` exists in both homes,
  // and the series one must not show up.
  put(book / "characters", "a", "Same");
  put(book / "characters", "c", "beta");
  put(book / "characters", "d", "Alpha");
  put(series_dir(h), "a", "Hidden by the book");
  put(series_dir(h), "b", "Same");
  put(series_dir(h), "e", "alpha");
  put(series_dir(h), "f", "");
  Json list = h.ok("list_characters", {{"folderName", kBook}});
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"*", "Alpha", "Same", "Same*", "alpha*", "beta"}));
  // Both records are called `Same`, so the ids prove that a tie puts the book's character ahead of
  // the series one.
  EXPECT_EQ(list[2]["id"], "a");
  EXPECT_EQ(list[3]["id"], "b");
  EXPECT_EQ(list[3]["shared"], true);

  // Without the link the series store is out of sight.
  make_book(h, kBook, false);
  list = h.ok("list_characters", {{"folderName", kBook}});
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"Alpha", "Same", "beta"}));

  // No folder at all is an empty list, and nothing is created.
  make_book(h, "Empty.tamsuproj", false);
  EXPECT_EQ(h.ok("list_characters", {{"folderName", "Empty.tamsuproj"}}), Json::array());
  EXPECT_FALSE(fs::exists(h.app().library() / "Empty.tamsuproj" / "characters"));
}

TEST(Characters, ListSkipsFilesThatAreNotCharacters) {
  Harness h;
  const fs::path dir = make_book(h, kBook, false) / "characters";
  put(dir, "ok", "Kept");
  // The records in the next three files are valid, so only their file names can keep them out: the
  // extension must be lower case, a bare `.json` doesn't count, and neither does a leftover
  // temporary file.
  spit(dir / "upper.JSON", vernaco::json::write_pretty(character("u", "Upper")));
  spit(dir / ".json", vernaco::json::write_pretty(character("dot", "Dot")));
  spit(dir / ".ok.json.tmp-1234", vernaco::json::write_pretty(character("t", "Tmp")));
  // One unreadable file, or a folder with a fitting name, must not make the whole list fail.
  spit(dir / "broken.json", "{\"schemaVersion\":1,");
  fs::create_directories(dir / "folder.json");
  EXPECT_EQ(names_of(h.ok("list_characters", {{"folderName", kBook}})), (std::vector<std::string>{"Kept"}));
}

TEST(Characters, WriteKeepsUnknownKeysAndClearsShared) {
  Harness h;
  const fs::path dir = make_book(h, kBook, false) / "characters";
  Json c = character("c1", "Mira");
  // `shared` tells the reader where a listed record came from and is not part of the stored form.
  // A client may send a listed record straight back, so the write has to strip it.
  c["shared"] = true;
  c["zz"] = Json{{"y", 1}, {"x", 2}};
  c["aa"] = "first";
  c["fields"] = Json::array({Json{{"key", "role"}, {"label", "Role"}, {"value", "lead"}}});
  EXPECT_TRUE(h.ok("write_character", {{"folderName", kBook}, {"character", c}}).is_null());
  EXPECT_EQ(slurp(dir / "c1.json"), R"({
  "schemaVersion": 1,
  "id": "c1",
  "name": "Mira",
  "fields": [
    {
      "key": "role",
      "label": "Role",
      "value": "lead",
      "section": null
    }
  ],
  "portraitPath": null,
  "aa": "first",
  "zz": {
    "x": 2,
    "y": 1
  }
})");
  Json list = h.ok("list_characters", {{"folderName", kBook}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].contains("shared"));
  EXPECT_EQ(list[0]["zz"], (Json{{"x", 2}, {"y", 1}}));

  // A bad record is the dispatcher's argument error; nothing is written.
  Json bad = character("c2", "x");
  // The record is parsed before the command runs, so a missing required key stops the call before
  // any file is opened.
  bad.erase("fields");
  EXPECT_EQ(h.err("write_character", {{"folderName", kBook}, {"character", bad}}),
            "invalid args `character` for command `write_character`: missing field `fields`");
  EXPECT_FALSE(fs::exists(dir / "c2.json"));
}

TEST(Characters, NewCharactersGoWhereTheBookKeepsThem) {
  Harness h;
  const fs::path book = make_book(h, kBook, true);
  // The id is in neither home yet, so the link decides: the record goes to the series store, and
  // the book doesn't even get a `characters` folder.
  h.ok("write_character", {{"folderName", kBook}, {"character", character("new", "New")}});
  EXPECT_TRUE(fs::exists(series_dir(h) / "new.json"));
  EXPECT_FALSE(fs::exists(book / "characters"));

  // A book character stays in the book even while sharing.
  put(book / "characters", "own", "Own");
  // The file already in the book takes precedence over the link. Writing to the series instead
  // would leave the old book copy in front of it, and the edit would seem lost.
  h.ok("write_character", {{"folderName", kBook}, {"character", character("own", "Own 2")}});
  EXPECT_NE(slurp(book / "characters" / "own.json").find("Own 2"), std::string::npos);
  EXPECT_FALSE(fs::exists(series_dir(h) / "own.json"));

  make_book(h, "Solo.tamsuproj", false);
  h.ok("write_character", {{"folderName", "Solo.tamsuproj"}, {"character", character("x", "X")}});
  EXPECT_TRUE(fs::exists(h.app().library() / "Solo.tamsuproj" / "characters" / "x.json"));
}

TEST(Characters, DeleteRemovesTheRecordFromItsHome) {
  Harness h;
  const fs::path book = make_book(h, kBook, true);
  // The same id is in both homes, so the first delete must take the book copy and leave the series
  // one, which then becomes visible in the list. The portrait is a separate file and stays behind.
  put(book / "characters", "a", "Book copy");
  put(series_dir(h), "a", "Series a");
  put(series_dir(h), "b", "Series b");
  spit(book / "characters" / "a-portrait.png", "png");

  h.ok("delete_character", {{"folderName", kBook}, {"characterId", "a"}});
  EXPECT_FALSE(fs::exists(book / "characters" / "a.json"));
  EXPECT_TRUE(fs::exists(book / "characters" / "a-portrait.png"));
  EXPECT_EQ(names_of(h.ok("list_characters", {{"folderName", kBook}})),
            (std::vector<std::string>{"Series a*", "Series b*"}));

  // With no book copy of `b`, the delete reaches into the series store. The repeat finds it in
  // neither home and passes on the system's error.
  h.ok("delete_character", {{"folderName", kBook}, {"characterId", "b"}});
  EXPECT_FALSE(fs::exists(series_dir(h) / "b.json"));
  EXPECT_EQ(h.err("delete_character", {{"folderName", kBook}, {"characterId", "b"}}),
            "No such file or directory (os error 2)");
}

TEST(Characters, RestoreInBookWritesIntoTheBookFolder) {
  Harness h;
  const fs::path book = make_book(h, kBook, true);
  put(series_dir(h), "a", "Series a");
  Json c = character("a", "Restored");
  c["shared"] = true;
  // `inBook` overrides the link, which would otherwise send this record to the series. The result
  // hides the series `a` without changing it, so the list shows a single name with no star.
  h.ok("restore_character", {{"folderName", kBook}, {"character", c}, {"inBook", true}});
  EXPECT_EQ(slurp(book / "characters" / "a.json").find("shared"), std::string::npos);
  EXPECT_NE(slurp(series_dir(h) / "a.json").find("Series a"), std::string::npos);
  EXPECT_EQ(names_of(h.ok("list_characters", {{"folderName", kBook}})), (std::vector<std::string>{"Restored"}));

  // With `inBook` false a new id follows the link, just as in an ordinary write.
  h.ok("restore_character", {{"folderName", kBook}, {"character", character("n", "N")}, {"inBook", false}});
  EXPECT_TRUE(fs::exists(series_dir(h) / "n.json"));
}

TEST(Characters, MakeLocalCopiesTheSeriesCharacterAndItsPortrait) {
  Harness h;
  const fs::path book = make_book(h, kBook, true);
  fs::create_directories(series_dir(h));
  Json c = character("a", "Mira");
  c["portraitPath"] = "characters/a-portrait.jpg";
  // An earlier origin is set on purpose: the local copy must replace it with the id of the series
  // record it was made from, here `a`.
  c["seriesOrigin"] = "old";
  c["custom"] = Json{{"k", 1}};
  const std::string series_text = vernaco::json::write_pretty(c);
  spit(series_dir(h) / "a.json", series_text);
  spit(series_dir(h) / "a-portrait.jpg", "portrait bytes");

  Json reply = h.ok("make_character_local", {{"folderName", kBook}, {"characterId", "a"}});
  EXPECT_EQ(reply["id"], "a");
  EXPECT_EQ(reply["seriesOrigin"], "a");
  EXPECT_FALSE(reply.contains("shared"));
  EXPECT_EQ(reply["custom"], (Json{{"k", 1}}));
  // The path is relative and stays the same, because the portrait is copied under the same name
  // into the book's own `characters` folder.
  EXPECT_EQ(reply["portraitPath"], "characters/a-portrait.jpg");
  EXPECT_EQ(slurp(book / "characters" / "a-portrait.jpg"), "portrait bytes");
  // The reply must be exactly what was stored, and the series file must keep its bytes, since
  // other books may use it.
  EXPECT_EQ(vernaco::json::parse(slurp(book / "characters" / "a.json")).value(), reply);
  EXPECT_EQ(slurp(series_dir(h) / "a.json"), series_text);
  Json list = h.ok("list_characters", {{"folderName", kBook}});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].contains("shared"));

  // Again: the book copy is replaced by the series version; a missing
  // portrait or one outside the characters folder is no failure.
  for (Json path : {Json("characters/none.jpg"), Json("lore/a.jpg"), Json("characters/"), Json("characters/../x"),
                    Json(nullptr)}) {
    // These paths name a missing file, another folder, no file, a climb out of the folder, and no
    // portrait. Each is carried over as it stands.
    c["portraitPath"] = path;
    spit(series_dir(h) / "a.json", vernaco::json::write_pretty(c));
    Json again = h.ok("make_character_local", {{"folderName", kBook}, {"characterId", "a"}});
    EXPECT_EQ(again["portraitPath"], path);
  }
  EXPECT_EQ(h.err("make_character_local", {{"folderName", kBook}, {"characterId", "zz"}}),
            "No such file or directory (os error 2)");
}

TEST(Characters, MakeLocalNeedsASharingBook) {
  Harness h;
  const fs::path book = make_book(h, kBook, false);
  // The series record does exist, so the refusal can only come from the book not being linked. A
  // book folder that doesn't exist gets the same answer.
  put(series_dir(h), "a", "Series a");
  EXPECT_EQ(h.err("make_character_local", {{"folderName", kBook}, {"characterId", "a"}}),
            "This book isn't sharing its characters.");
  EXPECT_EQ(h.err("make_character_local", {{"folderName", "Missing.tamsuproj"}, {"characterId", "a"}}),
            "This book isn't sharing its characters.");
  EXPECT_FALSE(fs::exists(book / "characters"));
}

TEST(Characters, UnsafeNamesAreRefusedBeforeAnythingIsTouched) {
  Harness h;
  const fs::path book = make_book(h, kBook, true);
  put(series_dir(h), "victim", "Victim");
  const fs::path outside = h.app().library() / "outside.json";
  // The last id needs its explicit length to keep the zero byte. Ids become file names, so
  // separators, dot names and empty ids are refused by each command that takes one.
  for (const std::string& id : std::vector<std::string>{"../outside", "a/b", "a\\b", "..", ".", "", std::string("a\0b", 3)}) {
    EXPECT_FALSE(h.call("write_character", {{"folderName", kBook}, {"character", character(id, "X")}}).ok) << id;
    EXPECT_FALSE(
        h.call("restore_character", {{"folderName", kBook}, {"character", character(id, "X")}, {"inBook", true}}).ok);
    EXPECT_FALSE(h.call("delete_character", {{"folderName", kBook}, {"characterId", id}}).ok) << id;
    EXPECT_FALSE(h.call("make_character_local", {{"folderName", kBook}, {"characterId", id}}).ok) << id;
  }
  EXPECT_EQ(h.err("delete_character", {{"folderName", kBook}, {"characterId", "../x"}}), "Invalid record id");
  EXPECT_FALSE(fs::exists(outside));
  // The missing folder shows that the refusal came before any directory was made, even for the
  // restore into the book.
  EXPECT_FALSE(fs::exists(book / "characters"));
  EXPECT_TRUE(fs::exists(series_dir(h) / "victim.json"));
  EXPECT_EQ(fs::directory_iterator(series_dir(h)) == fs::directory_iterator(), false);

  for (const char* cmd : {"list_characters", "write_character", "delete_character", "restore_character",
                          "make_character_local"}) {
    // One argument object serves the five commands, as it carries every key that any of them
    // needs. The folder name is the only bad part, so the error must be about it.
    Json args{{"folderName", ".."}, {"character", character("a", "A")}, {"characterId", "a"}, {"inBook", true}};
    EXPECT_EQ(h.err(cmd, args), "Invalid project path") << cmd;
    args["folderName"] = "a/b";
    EXPECT_EQ(h.err(cmd, args), "Invalid project path") << cmd;
  }
}

}  // namespace characters_test
