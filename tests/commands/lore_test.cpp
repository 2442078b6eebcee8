/*
 * Runs the lore commands against files on disk and pins down the JSON they store, the replies they
 * give and the exact error texts. Each test builds its own Harness, calls commands by name, with
 * ok for a result and err for an error text, then compares the reply with the files in the book's
 * lore folder. slurp and spit go around the commands, to look at stored bytes or to plant files
 * the commands didn't write. Where key order or raw text matters, tests use the typed functions
 * and the json helpers directly, since a generic Json value sorts its keys.
 */
#include <gtest/gtest.h>

#include <regex>

#include "commands/lore.hpp"
#include "library_fixtures.hpp"
#include "test_app.hpp"

namespace lore_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

const char* kBook = "Book.tamsuproj";

// Leaves out notes, fields, images and the rest, so whatever a test finds under those keys was
// filled in by the reader or writer and not sent.
Json minimal(const std::string& id) {
  return Json{{"schemaVersion", 1}, {"id", id}, {"category", "world"}, {"title", "T"}};
}

// An entry with every key set to something that is written back.
Json full_entry() {
  // Several values are there to be changed on the way through: updatedAt is replaced by the write,
  // while hint, symbol, note, the x inside facts and colour are unknown keys that vanish. The
  // first price lacks price and denom, and the fact lacks value, so their defaults show up. order
  // is the smallest signed 64-bit integer and y the largest unsigned one, so a detour through
  // double would show as a changed digit.
  return Json::parse(R"({
    "schemaVersion": 3, "id": "full", "category": "map", "mapKind": "painted", "title": "Harbour",
    "updatedAt": "sent", "notes": "n", "displayDate": "d", "sortKey": "s", "track": "t",
    "claimedAccount": "c", "actualAccount": "a",
    "fields": [{"key": "k", "label": "L", "value": "v", "hint": "dropped"}], "images": ["i1", "i2"],
    "body": {"z": [1, -2, 1.5, "x", null, true], "a": {"y": 18446744073709551615, "b": {}}},
    "order": -9223372036854775808, "sectionType": "st", "icon": "ic", "coverImage": "lore/c.png",
    "tagline": "tl", "tags": ["t1"], "aliases": ["al"], "facts": [{"key": "fk", "label": "fl", "x": 1}],
    "pinned": false, "related": ["r"], "collection": "col", "parentId": "p", "scale": "1:100",
    "dateStart": 5, "dateEnd": -2.25e-7, "timelineId": "tl1", "calendarId": "cal", "alsoOn": ["x"],
    "secret": true, "denominations": [{"id": "d1", "name": "Crown", "value": 3, "symbol": "C"}],
    "prices": [{"id": "p1", "item": "Bread", "note": null}, {"id": "p2", "item": "Ale", "price": 0.5, "denom": "d1"}],
    "section": "sec", "colour": "unknown keys are dropped"
  })");
}

fs::path lore(Harness& h) { return h.app().library() / kBook / "lore"; }

// Writes through the named command but lists through the typed function, because the compact text
// then has the keys in the order the entry type writes them. Expects the lore folder to hold no
// other entry. The checks are EXPECT and not ASSERT because gtest's ASSERT macros need a function
// returning void.
std::string write_then_read_compact(Harness& h, const Json& entry) {
  h.ok("write_lore_entry", {{"folderName", kBook}, {"entry", entry}});
  auto list = commands::list_lore_entries(h.app(), kBook);
  EXPECT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
  return json::to_compact(*list);
}

}  // namespace

TEST(LoreEntries, MinimalEntryWritesTheAlwaysKeysInOrder) {
  Harness h;
  h.app().make_book_dir(kBook);
  auto list = write_then_read_compact(h, minimal("a"));
  // The time comes from the clock, so it is taken from the stored file and spliced into the
  // expected text instead of being a literal.
  auto stamp = json::parse(slurp(lore(h) / "a.json"))->at("updatedAt").get<std::string>();
  // The offset has to be spelled +00:00, not Z. The number of fractional digits is left open by
  // the character class.
  EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(^\d{4}-\d\d-\d\dT[\d:.]+\+00:00$)")));
  // Shows which keys are written even when nothing was sent, and with which empty value: notes
  // becomes an empty string, fields and images become empty arrays, and the others become null.
  // Optional keys such as tags or pinned don't appear at all.
  EXPECT_EQ(list, R"([{"schemaVersion":1,"id":"a","category":"world","mapKind":null,"title":"T","updatedAt":")" +
                      stamp +
                      R"(","notes":"","displayDate":null,"sortKey":null,"track":null,"claimedAccount":null,)"
                      R"("actualAccount":null,"fields":[],"images":[]}])");
  std::string file = slurp(lore(h) / "a.json");
  // The stored form is indented by two spaces, ends at the brace with no newline after it, and
  // keeps an empty array on one line.
  EXPECT_EQ(file.substr(0, 2), "{\n");
  EXPECT_EQ(file.back(), '}');
  EXPECT_NE(file.find("\n  \"fields\": [],\n"), std::string::npos);
}

TEST(LoreEntries, EntryWithEveryKeyRoundTrips) {
  Harness h;
  h.app().make_book_dir(kBook);
  auto list = write_then_read_compact(h, full_entry());
  auto stamp = json::parse(slurp(lore(h) / "full.json"))->at("updatedAt").get<std::string>();
  // Typed parts keep their declared order, while body is a generic value whose keys come out
  // sorted, so z and a swap places. Floating fields gain a fraction: dateStart 5 turns into 5.0
  // and the Crown's value 3 into 3.0, yet order stays an integer. pinned is false and still
  // written, so a false value does not count as absent. The bare Bread price gets 0.0 and a null
  // denom.
  EXPECT_EQ(list,
            R"([{"schemaVersion":3,"id":"full","category":"map","mapKind":"painted","title":"Harbour",)"
            R"("updatedAt":")" + stamp + R"(","notes":"n","displayDate":"d","sortKey":"s","track":"t",)"
            R"("claimedAccount":"c","actualAccount":"a","fields":[{"key":"k","label":"L","value":"v"}],)"
            R"("images":["i1","i2"],"body":{"a":{"b":{},"y":18446744073709551615},"z":[1,-2,1.5,"x",null,true]},)"
            R"("order":-9223372036854775808,"sectionType":"st","icon":"ic","coverImage":"lore/c.png","tagline":"tl",)"
            R"("tags":["t1"],"aliases":["al"],"facts":[{"key":"fk","label":"fl","value":""}],"pinned":false,)"
            R"("related":["r"],"collection":"col","parentId":"p","scale":"1:100","dateStart":5.0,"dateEnd":-2.25e-7,)"
            R"("timelineId":"tl1","calendarId":"cal","alsoOn":["x"],"secret":true,)"
            R"("denominations":[{"id":"d1","name":"Crown","value":3.0}],)"
            R"("prices":[{"id":"p1","item":"Bread","price":0.0,"denom":null},{"id":"p2","item":"Ale","price":0.5,"denom":"d1"}],)"
            R"("section":"sec"}])");
  // A file this writer produced reads and writes back to the same text.
  std::string file = slurp(lore(h) / "full.json");
  // Comparing whole texts also shows that the time stamp belongs to the write command: reading and
  // serializing again keeps the stored updatedAt, otherwise the two texts would differ.
  auto again = json::from_text<commands::LoreEntry>(file);
  ASSERT_TRUE(again);
  EXPECT_EQ(json::to_pretty(*again), file);
}

TEST(LoreEntries, OptionalKeysThatHoldNothingAreLeftOut) {
  Harness h;
  h.app().make_book_dir(kBook);
  Json e = minimal("a");
  // null for pinned and body, and an empty array for tags, count as holding nothing. mapKind is
  // also null but must still be written, since it is one of the keys that are always present.
  e["pinned"] = nullptr;
  e["tags"] = Json::array();
  e["body"] = nullptr;
  e["mapKind"] = nullptr;
  e["colour"] = "red";
  // Keys are matched by case, so this is an unknown key and does not compete with title.
  e["Title"] = "other";
  auto list = write_then_read_compact(h, e);
  EXPECT_EQ(list.find("pinned"), std::string::npos);
  EXPECT_EQ(list.find("tags"), std::string::npos);
  EXPECT_EQ(list.find("body"), std::string::npos);
  EXPECT_EQ(list.find("colour"), std::string::npos);
  EXPECT_EQ(list.find("Title"), std::string::npos);
  EXPECT_NE(list.find("\"mapKind\":null"), std::string::npos);
}

TEST(LoreEntries, ReadErrorsAreExact) {
  struct Case {
    const char* json;
    const char* error;
  };
  // An absent key and a null one are different things here: notes, tags and prices may be left
  // out, but null in them is a type error. The second row lacks both id and title and reports id,
  // so one missing key is named, not a list. Integers are strict: 1.0 is no u32 although it is
  // whole, and 9223372036854775808 is one above the i64 maximum, hence an invalid value and not an
  // invalid type.
  const Case cases[] = {
      {R"({"schemaVersion":1,"id":"a","category":"w"})", "missing field `title`"},
      {R"({"schemaVersion":1,"category":"w"})", "missing field `id`"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","notes":null})", "invalid type: null, expected a string"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","tags":null})", "invalid type: null, expected a sequence"},
      {R"({"schemaVersion":1.0,"id":"a","category":"w","title":"T"})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"schemaVersion":-1,"id":"a","category":"w","title":"T"})", "invalid value: integer `-1`, expected u32"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","order":2.5})", "invalid type: floating point `2.5`, expected i64"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","order":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","scale":2})", "invalid type: integer `2`, expected a string"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","pinned":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","prices":null})", "invalid type: null, expected a sequence"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","prices":[{"id":"p","item":"i","price":null}]})",
       "invalid type: null, expected f64"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","denominations":[{"id":"d","name":"n","value":"3"}]})",
       "invalid type: string \"3\", expected f64"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","facts":[{"key":"k","label":"l","value":null}]})",
       "invalid type: null, expected a string"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","fields":[{"key":"k","label":"l"}]})",
       "missing field `value`"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","fields":[5]})",
       "invalid type: integer `5`, expected struct LoreField"},
      {R"("entry")", "invalid type: string \"entry\", expected struct LoreEntry"},
      {R"({"schemaVersion":1,"id":"a","category":"w","title":"T","prices":[{"id":"p","item":"i","denom":3}]})",
       "invalid type: integer `3`, expected a string"},
  };
  Harness h;
  for (const auto& c : cases) {
    // Each row is read twice: directly, giving the bare message, and through the command, which
    // puts the argument and command names in front of that same message.
    auto v = json::from_value<commands::LoreEntry>(Json::parse(c.json));
    ASSERT_FALSE(v) << c.json;
    EXPECT_EQ(v.error(), c.error) << c.json;
    EXPECT_EQ(h.err("write_lore_entry", {{"folderName", kBook}, {"entry", Json::parse(c.json)}}),
              std::string("invalid args `entry` for command `write_lore_entry`: ") + c.error);
  }
  // No book folder was made in this test, so this shows that entries refused while reading
  // arguments leave no lore folder behind.
  EXPECT_FALSE(fs::exists(lore(h)));
  // A doubled key has to be tested from text, because a parsed Json object can hold a key just
  // once. Column 32 is the closing quote of the second "id": the object opens at 1, the first "id"
  // spans 20 to 23, and the second spans 29 to 32.
  auto dup = json::from_text<commands::LoreEntry>(R"({"schemaVersion":1,"id":"a","id":"b","category":"w","title":"T"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error(), "duplicate field `id` at line 1 column 32");
}

TEST(LoreEntries, ListingReadsOnlyEntryFiles) {
  Harness h;
  h.app().make_book_dir(kBook);
  h.ok("write_lore_entry", {{"folderName", kBook}, {"entry", minimal("a")}});
  // Files that must be passed over without failing the listing: broken JSON, an upper-case
  // extension, a further suffix after .json, a directory named like an entry, and the collections
  // file.
  spit(lore(h) / "b.json", "{oops");
  spit(lore(h) / "c.JSON", json::write_compact(minimal("c")));
  spit(lore(h) / "d.json.bak", json::write_compact(minimal("d")));
  fs::create_directories(lore(h) / "e.json");
  spit(lore(h) / "_collections.cfg", "[]");
  // Well-formed except for label given twice inside one field, which is enough to drop the whole
  // entry even though the doubling is nested.
  spit(lore(h) / "dup.json", R"({"schemaVersion":1,"id":"x","category":"w","title":"T","fields":[{"key":"k","label":"l","label":"m","value":""}]})");
  // Its file name does not match its id, yet it is listed. The result therefore has id "a" twice:
  // the listing neither compares names with ids nor removes duplicates, and the checks below hold
  // in either order.
  spit(lore(h) / "other-name.json", json::write_compact(minimal("a")));
  auto list = h.ok("list_lore_entries", {{"folderName", kBook}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "a");
  EXPECT_EQ(list[1]["id"], "a");
}

TEST(LoreEntries, MissingFolderListsEmptyWithoutCreatingIt) {
  Harness h;
  EXPECT_EQ(h.ok("list_lore_entries", {{"folderName", kBook}}), Json::array());
  EXPECT_EQ(h.ok("read_lore_collections", {{"folderName", kBook}}), Json::array());
  // These three hold a single free-form document, so nothing stored reads as null, whereas entries
  // and collections are lists and read as an empty array.
  for (auto cmd : {"read_lore_layout", "read_lore_sections", "read_lore_timeline"})
    EXPECT_EQ(h.ok(cmd, {{"folderName", kBook}}), nullptr);
  EXPECT_FALSE(fs::exists(h.app().library() / kBook));
}

TEST(LoreEntries, DeletingAnEntryRemovesItsCompanionFilesAndNothingElse) {
  Harness h;
  h.app().make_book_dir(kBook);
  h.ok("write_lore_entry", {{"folderName", kBook}, {"entry", minimal("m")}});
  h.ok("write_lore_entry", {{"folderName", kBook}, {"entry", minimal("other")}});
  // The companions are recognised by fixed endings after the id, not by a shared prefix. That is
  // why m.roads.png and m-1234.png, which also begin with the id, are in the kept list, along with
  // mm.tmap and m.tmap.bak as near misses on either side.
  const std::vector<std::string> gone = {"m.json", "m.fmgmap", "m.tmap", "m.marks.png", "m.features.png",
                                         "m-snapshot.png"};
  const std::vector<std::string> kept = {"m.roads.png", "m-1234.png", "other.json", "other.tmap", "_collections.cfg",
                                         "_layout.cfg", "mm.tmap", "m.tmap.bak"};
  for (const auto& f : gone)
    if (f != "m.json") spit(lore(h) / f, "x");
  for (const auto& f : kept)
    if (f != "other.json") spit(lore(h) / f, "x");
  // Has a companion's name but sits one level above the lore folder, so it must survive.
  spit(h.app().library() / kBook / "m.tmap", "outside");
  h.ok("delete_lore_entry", {{"folderName", kBook}, {"entryId", "m"}});
  for (const auto& f : gone) EXPECT_FALSE(fs::exists(lore(h) / f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(lore(h) / f)) << f;
  EXPECT_TRUE(fs::exists(h.app().library() / kBook / "m.tmap"));

  // No entry file: the deletion fails and the companions stay.
  spit(lore(h) / "ghost.tmap", "x");
  spit(lore(h) / "ghost.fmgmap", "x");
  EXPECT_EQ(h.err("delete_lore_entry", {{"folderName", kBook}, {"entryId", "ghost"}}),
            "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(lore(h) / "ghost.tmap"));
  EXPECT_TRUE(fs::exists(lore(h) / "ghost.fmgmap"));
}

TEST(LoreEntries, UnsafeIdsAreRefused) {
  Harness h;
  h.app().make_book_dir(kBook);
  h.ok("write_lore_entry", {{"folderName", kBook}, {"entry", minimal("a")}});
  spit(h.app().library() / kBook / "x.json", "keep");
  spit(h.app().library() / kBook / "x.tmap", "keep");
  // Covers both separators, the bare parent name and the empty id. From the lore folder, "../x"
  // would resolve to the x.json and x.tmap planted above, so their unchanged text shows that
  // neither write nor delete reached them.
  for (auto id : {"../x", "..\\x", "..", ""}) {
    EXPECT_EQ(h.err("delete_lore_entry", {{"folderName", kBook}, {"entryId", id}}), "Invalid record id") << id;
    EXPECT_EQ(h.err("write_lore_entry", {{"folderName", kBook}, {"entry", minimal(id)}}), "Invalid record id") << id;
  }
  EXPECT_EQ(slurp(h.app().library() / kBook / "x.json"), "keep");
  EXPECT_EQ(slurp(h.app().library() / kBook / "x.tmap"), "keep");
  // The folder name is checked separately from the id and has its own message. The id "a" in the
  // next call is valid, so the refusal comes from the folder.
  EXPECT_EQ(h.err("list_lore_entries", {{"folderName", "../elsewhere"}}), "Invalid project path");
  EXPECT_EQ(h.err("write_lore_entry", {{"folderName", ".."}, {"entry", minimal("a")}}), "Invalid project path");
}

TEST(LoreEntries, SharedLoreIsSeenByEveryBookOfTheSeries) {
  Harness h;
  for (auto folder : {"One.tamsuproj", "Two.tamsuproj"}) {
    auto m = sample_manifest(folder, folder);
    // Both books name the same series and set only the second link. With that, lore goes to the
    // series' folder under _series and the book gets no lore folder of its own.
    m.series = commands::SeriesMembership{"series-1", 1, commands::SeriesLinks{false, true, false}};
    write_book(h.app(), folder, m);
  }
  h.ok("write_lore_entry", {{"folderName", "One.tamsuproj"}, {"entry", minimal("shared")}});
  EXPECT_TRUE(fs::exists(h.app().library() / "_series" / "series-1" / "lore" / "shared.json"));
  EXPECT_FALSE(fs::exists(h.app().library() / "One.tamsuproj" / "lore"));
  auto list = h.ok("list_lore_entries", {{"folderName", "Two.tamsuproj"}});
  ASSERT_EQ(list.size(), 1u);
  // The braces build an array holding one object: the innermost pairs are key and value, the next
  // level the object, the outermost the array. With one level fewer it would be a bare object,
  // which does not read as collections.
  h.ok("write_lore_collections",
       {{"folderName", "Two.tamsuproj"}, {"collections", {{{"id", "c"}, {"name", "N"}, {"category", "w"}}}}});
  EXPECT_EQ(h.ok("read_lore_collections", {{"folderName", "One.tamsuproj"}}).size(), 1u);
  h.ok("delete_lore_entry", {{"folderName", "Two.tamsuproj"}, {"entryId", "shared"}});
  EXPECT_EQ(h.ok("list_lore_entries", {{"folderName", "One.tamsuproj"}}), Json::array());
}

// ---- collections and documents ------------------------------------------------

TEST(LoreCollections, StoredWithTheirKeysOnly) {
  Harness h;
  h.app().make_book_dir(kBook);
  h.ok("write_lore_collections",
       {{"folderName", kBook},
        {"collections", {{{"id", "c1"}, {"name", "Places"}, {"category", "world"}, {"extra", 1}},
                         {{"id", "c2"}, {"name", "Past"}, {"category", "history"}, {"templateId", "t"}, {"section", "s"}}}}});
  // extra is dropped, and the two optional keys differ: templateId is written as null when absent,
  // while section is left out.
  EXPECT_EQ(slurp(lore(h) / "_collections.cfg"),
            "[\n  {\n    \"id\": \"c1\",\n    \"name\": \"Places\",\n    \"category\": \"world\",\n"
            "    \"templateId\": null\n  },\n  {\n    \"id\": \"c2\",\n    \"name\": \"Past\",\n"
            "    \"category\": \"history\",\n    \"templateId\": \"t\",\n    \"section\": \"s\"\n  }\n]");
  auto list = commands::read_lore_collections(h.app(), kBook);
  ASSERT_TRUE(list);
  EXPECT_EQ(json::to_compact(*list),
            R"([{"id":"c1","name":"Places","category":"world","templateId":null},)"
            R"({"id":"c2","name":"Past","category":"history","templateId":"t","section":"s"}])");
  // An empty list is stored as "[]", so clearing the collections keeps the file instead of
  // removing it.
  h.ok("write_lore_collections", {{"folderName", kBook}, {"collections", Json::array()}});
  EXPECT_EQ(slurp(lore(h) / "_collections.cfg"), "[]");
  EXPECT_EQ(h.ok("read_lore_collections", {{"folderName", kBook}}), Json::array());

  // category is missing, so the arguments are refused before the file is touched and the earlier
  // "[]" remains.
  EXPECT_EQ(h.err("write_lore_collections", {{"folderName", kBook}, {"collections", {{{"id", "c"}, {"name", "n"}}}}}),
            "invalid args `collections` for command `write_lore_collections`: missing field `category`");
  EXPECT_EQ(slurp(lore(h) / "_collections.cfg"), "[]");
}

TEST(LoreCollections, FileThatDoesNotReadWholeReadsEmpty) {
  Harness h;
  // An object in place of the array, a second element without category, and text after the array.
  // In the second case the valid first element is lost too: the file is read whole or not at all.
  // Reading must also leave the bad text as it was and not replace it with an empty list.
  for (const char* text : {R"({"id":"c"})", R"([{"id":"a","name":"n","category":"c"},{"id":"b","name":"n"}])", "[] x"}) {
    spit(lore(h) / "_collections.cfg", text);
    EXPECT_EQ(h.ok("read_lore_collections", {{"folderName", kBook}}), Json::array()) << text;
    EXPECT_EQ(slurp(lore(h) / "_collections.cfg"), text);
  }
  // An unknown key is no reason to reject the file; it is dropped and the absent templateId filled
  // with null.
  spit(lore(h) / "_collections.cfg", R"([{"id":"a","name":"n","category":"c","more":[1]}])");
  EXPECT_EQ(h.ok("read_lore_collections", {{"folderName", kBook}}),
            Json::parse(R"([{"id":"a","name":"n","category":"c","templateId":null}])"));
}

TEST(LoreDocuments, StoredAsGenericValues) {
  Harness h;
  h.app().make_book_dir(kBook);
  // The document is kept as a plain value with no fixed shape, so keys are sorted on writing, and
  // 2.0 keeps its fraction instead of turning into 2.
  h.ok("write_lore_layout", {{"folderName", kBook}, {"layout", Json::parse(R"({"b":1,"a":[true,2.0]})")}});
  EXPECT_EQ(slurp(lore(h) / "_layout.cfg"), "{\n  \"a\": [\n    true,\n    2.0\n  ],\n  \"b\": 1\n}");
  EXPECT_EQ(h.ok("read_lore_layout", {{"folderName", kBook}}), Json::parse(R"({"a":[true,2.0],"b":1})"));
  // null is a valid document and is stored as such, so a reader cannot tell it from a file that
  // was never written.
  h.ok("write_lore_timeline", {{"folderName", kBook}, {"timeline", nullptr}});
  EXPECT_EQ(slurp(lore(h) / "_timeline.cfg"), "null");
  EXPECT_EQ(h.ok("read_lore_timeline", {{"folderName", kBook}}), nullptr);
  h.ok("write_lore_sections", {{"folderName", kBook}, {"sections", "text"}});
  EXPECT_EQ(h.ok("read_lore_sections", {{"folderName", kBook}}), "text");
  // Text that does not parse, the empty file included, reads as null like a missing file.
  for (const char* bad : {"", "{nope"}) {
    spit(lore(h) / "_sections.cfg", bad);
    EXPECT_EQ(h.ok("read_lore_sections", {{"folderName", kBook}}), nullptr);
  }
  fs::remove(lore(h) / "_sections.cfg");
  // A directory in the file's place makes the read itself fail, and that error is reported instead
  // of becoming null. The text is the one Linux gives for error 21. For the write, only the
  // presence of an error is checked, not its wording.
  fs::create_directories(lore(h) / "_sections.cfg");
  EXPECT_EQ(h.err("read_lore_sections", {{"folderName", kBook}}), "Is a directory (os error 21)");
  EXPECT_FALSE(h.err("write_lore_sections", {{"folderName", kBook}, {"sections", 1}}).empty());
  // Leaving the argument out is an error, unlike passing null as the timeline write above does.
  EXPECT_EQ(h.err("write_lore_layout", {{"folderName", kBook}}),
            "invalid args `layout` for command `write_lore_layout`: command write_lore_layout missing required key layout");
}

}  // namespace lore_test
