/*
 * Checks how a book manifest is read, filled with defaults, refused and written back. Some tests
 * run the read and write commands against a manifest.json on disk, while others hand text, bytes
 * or a Json value straight to the parsing functions. Many inputs are kMinimal with a key added or
 * replaced, so a failure points at that key. Tests that touch the disk build their own Harness and
 * create the book folder first, because a write does not create it.
 */
#include <gtest/gtest.h>

#include <regex>

#include "commands/manifest.hpp"
#include "test_app.hpp"

namespace manifest_test {

using namespace vernaco;
using namespace vernaco::commands;
using namespace vernaco::testing;

namespace {

// Leaves out isSample, bookType, the board columns and other keys that reading can do without. The
// text must begin with its brace, because ReaderErrors cuts off the first character and puts
// another key in front.
const char* kMinimal = R"({
  "schemaVersion": 1,
  "id": "b1",
  "title": "T",
  "subtitle": "",
  "revaro": "A",
  "synopsis": "",
  "coverImage": {"kind": "generated"},
  "createdAt": "c",
  "updatedAt": "u",
  "lastEditPosition": {},
  "structure": [],
  "characters": [],
  "lore": {"hasContent": false}
})";

Json minimal() { return json::parse(kMinimal).value(); }

// Creates the folder but no manifest.json, so each test decides what the commands find there.
fs::path make_book(Harness& h, const std::string& name) {
  auto dir = h.app().library() / name;
  fs::create_directories(dir);
  return dir;
}

// Drops the updatedAt line so the rest can be compared byte for byte.
std::string without_updated_at(const std::string& s) {
  // The pattern wants exactly two spaces after the line break, so an updatedAt nested any deeper
  // would stay in the comparison.
  return std::regex_replace(s, std::regex("\n  \"updatedAt\": \"[^\"]*\","), "");
}

}  // namespace

// Writes back exactly what was read, so a key that is lost, reordered or reformatted shows up as a
// text difference. The sample holds edge values: 4294967295 is the largest u32, the zero counts
// must be kept, the second board column must not gain color or collapsed, and Zeta sorts before
// alpha because capitals come first in byte order.
TEST(Manifest, UnknownKeysRoundTripByteIdentically) {
  Harness h;
  auto dir = make_book(h, "Book");
  // As the back end itself writes it: known keys in order, extras sorted.
  const std::string stored = R"({
  "schemaVersion": 4294967295,
  "id": "b1",
  "title": "Été",
  "subtitle": "s",
  "revaro": "r",
  "synopsis": "line\nbreak \"q\"",
  "coverImage": {
    "kind": "uploaded",
    "path": "cover.jpg",
    "generatedSeed": null
  },
  "createdAt": "2024-01-01T00:00:00+00:00",
  "updatedAt": "old",
  "lastEditPosition": {
    "chapterId": "c1",
    "sceneId": null
  },
  "structure": [
    {
      "id": "c1",
      "title": "One",
      "scenes": [
        {
          "id": "s1",
          "title": "A"
        }
      ]
    },
    {
      "id": "c2",
      "title": "Two",
      "scenes": []
    }
  ],
  "characters": [
    {
      "id": "x",
      "name": "Y"
    }
  ],
  "lore": {
    "hasContent": true
  },
  "isSample": false,
  "boardColumns": [
    {
      "id": "k",
      "title": "K",
      "color": "#fff",
      "collapsed": true
    },
    {
      "id": "l",
      "title": "L"
    }
  ],
  "argumentBoardColumns": [],
  "bookType": "nonfiction",
  "series": {
    "seriesId": "s",
    "number": 0,
    "links": {
      "characters": true,
      "lore": false,
      "research": false
    }
  },
  "wordGoal": 0,
  "Zeta": [
    1,
    1.5,
    -3,
    null,
    {
      "a": {},
      "b": []
    }
  ],
  "alpha": {
    "a": true,
    "z": "x"
  }
})";
  spit(dir / "manifest.json", stored);
  Json m = h.ok("read_manifest", {{"folderName", "Book"}});
  EXPECT_EQ(m["Zeta"][1], 1.5);
  h.ok("write_manifest", {{"folderName", "Book"}, {"manifest", m}});
  std::string written = slurp(dir / "manifest.json");
  // The line is cut from both sides because the write puts a new timestamp in place of the stored
  // one.
  EXPECT_EQ(without_updated_at(written), without_updated_at(stored));
  auto updated = json::parse(written).value()["updatedAt"].get<std::string>();
  // The fraction may be absent or have 3, 6 or 9 digits, and the offset must be +00:00. The stored
  // value "old" cannot match, so this also proves that the write replaced it.
  EXPECT_TRUE(std::regex_match(updated, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << updated;
}

TEST(Manifest, DefaultsAndOmissions) {
  Harness h;
  auto dir = make_book(h, "Book...");  // an ellipsis is a plain name
  Json in = minimal();
  // A null series or wordGoal counts as absent: the checks below expect neither key in the result,
  // not a null.
  in["series"] = nullptr;
  in["wordGoal"] = nullptr;
  in["extra"] = {{"b", 1}, {"a", 2}};
  spit(dir / "manifest.json", json::write_pretty(in));
  Json m = h.ok("read_manifest", {{"folderName", "Book..."}});
  EXPECT_EQ(m["isSample"], false);
  EXPECT_EQ(m["boardColumns"], Json::array());
  EXPECT_EQ(m["argumentBoardColumns"], Json::array());
  EXPECT_EQ(m["bookType"], "fiction");
  EXPECT_FALSE(m.contains("series"));
  EXPECT_FALSE(m.contains("wordGoal"));
  // Nested records behave differently from series and wordGoal: their empty fields come back as
  // explicit nulls.
  EXPECT_EQ(m["coverImage"], (Json{{"kind", "generated"}, {"path", nullptr}, {"generatedSeed", nullptr}}));
  EXPECT_EQ(m["lastEditPosition"], (Json{{"chapterId", nullptr}, {"sceneId", nullptr}}));
  h.ok("write_manifest", {{"folderName", "Book..."}, {"manifest", m}});
  std::string written = slurp(dir / "manifest.json");
  // Matches up to the closing brace, which shows two things at once: nothing stands between
  // bookType and the unknown key, and the keys inside that unknown object are written in sorted
  // order.
  EXPECT_NE(written.find("\"bookType\": \"fiction\",\n  \"extra\": {\n    \"a\": 2,\n    \"b\": 1\n  }\n}"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("\"argumentBoardColumns\": [],"), std::string::npos);
  // The file ends at the brace, without a final line break.
  EXPECT_EQ(written.back(), '}');
}

// The array form of a nested record holds every field that has no default,
// as null where empty; a short array is refused with its length.
TEST(Manifest, ArrayFormsOfNestedRecords) {
  struct Case {
    std::string key;
    std::string value;
    std::string error;  // empty: reads fine
  };
  const std::vector<Case> cases = {
      {"coverImage", R"(["generated"])", "invalid length 1, expected struct CoverImage with 3 elements"},
      {"coverImage", R"(["generated",null])", "invalid length 2, expected struct CoverImage with 3 elements"},
      {"coverImage", R"([])", "invalid length 0, expected struct CoverImage with 3 elements"},
      {"coverImage", R"(["generated",null,null])", ""},
      {"lastEditPosition", R"([])", "invalid length 0, expected struct LastEditPosition with 2 elements"},
      {"lastEditPosition", R"(["c1"])", "invalid length 1, expected struct LastEditPosition with 2 elements"},
      {"lastEditPosition", R"([null,null])", ""},
      {"lastEditPosition", R"(["c1","s1"])", ""},
      {"lore", R"([])", "invalid length 0, expected struct LoreMarker with 1 element"},
      {"lore", R"([true])", ""},
  };
  for (const auto& c : cases) {
    Json m = minimal();
    m[c.key] = json::parse(c.value).value();
    // Going through text rather than manifest_from_value makes the reader add a position to its
    // errors, which is cut off again below.
    auto r = manifest_from_text(json::write_compact(m));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.key << " " << c.value << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r) << c.key << " " << c.value;
    // Compares just the part before the position, since the line and column depend on where the
    // key lands in the compact text.
    EXPECT_EQ(r.error().substr(0, r.error().find(" at line ")), c.error) << c.key << " " << c.value;
  }
}

TEST(Manifest, ReaderErrors) {
  struct Case {
    std::string text;
    std::string error_prefix;
  };
  // Lets a case place its own key first. For schemaVersion this makes the key appear twice, but
  // the bad first value is reported before the reader gets to the second.
  std::string body = std::string(kMinimal).substr(1);  // without the opening brace
  // The second case also lacks required fields, yet the repeated title is what gets reported. A
  // number of the wrong kind, such as 1.0, is an invalid type, while an integer outside the u32
  // range, such as -1 or 4294967296, is an invalid value.
  std::vector<Case> cases = {
      {"{\"title\":\"x\"}", "missing field `schemaVersion`"},
      {"{\"title\":\"x\",\"title\":\"y\"}", "duplicate field `title`"},
      {"[]", "invalid type: sequence, expected struct BookManifest"},
      {"", "EOF while parsing a value"},
      {"\xEF\xBB\xBF" + std::string(kMinimal), ""},
      {std::string(kMinimal) + "x", "trailing characters"},
      {"{\"schemaVersion\":1.0," + body, "invalid type: floating point `1.0`, expected u32"},
      {"{\"schemaVersion\":-1," + body, "invalid value: integer `-1`, expected u32"},
      {"{\"schemaVersion\":4294967296," + body, "invalid value: integer `4294967296`, expected u32"},
      {"{\"bookType\":null," + body, "invalid type: null, expected a string"},
      {"{\"isSample\":null," + body, "invalid type: null, expected a boolean"},
      {"{\"lore\":{}," + body, "missing field `hasContent`"},
  };
  for (const auto& c : cases) {
    auto r = manifest_from_bytes(c.text);
    ASSERT_FALSE(r) << c.text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The byte order mark case has an empty prefix and therefore checks just that reading fails
    // with a position.
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
    EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
  }
  // The manifest object counts as the first of at most 127 levels.
  auto nested = [&](int levels) { return "{\"deep\":" + std::string(levels, '[') + std::string(levels, ']') + "," + body; };
  // 126 arrays plus the manifest object make 127 levels and pass; one more array makes 128 and is
  // refused.
  EXPECT_TRUE(manifest_from_bytes(nested(126)));
  auto deep = manifest_from_bytes(nested(127));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().rfind("recursion limit exceeded", 0), 0u) << deep.error();
  // Repeated unknown keys keep the last value; keys in sorted order read the same.
  auto r = manifest_from_text("{\"zz\":1,\"zz\":2," + body);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->extraKeys.at("zz"), 2);
  auto sorted = manifest_from_text(json::write_compact(minimal()));
  ASSERT_TRUE(sorted) << sorted.error();
  // Json lists its keys alphabetically while kMinimal has its own order, so equal output means
  // that the order of keys in the input does not matter.
  EXPECT_EQ(manifest_to_compact(*sorted), manifest_to_compact(*manifest_from_text(kMinimal)));
}

TEST(Manifest, ComponentRecords) {
  // Lays the patch over a fresh minimal manifest and reads it as a value. No text is involved, so
  // errors carry no position and can be compared whole.
  auto read = [](const Json& patch) {
    Json m = minimal();
    for (auto& [k, v] : patch.items()) m[k] = v;
    return manifest_from_value(m);
  };
  {
    // The array form of a column needs only id and title. A null color and a false collapsed equal
    // the defaults, so both are dropped on output.
    auto r = read({{"boardColumns", Json::array({{{"id", "a"}, {"title", "A"}, {"color", nullptr}, {"collapsed", false}},
                                                  Json::array({"b", "B"})})}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::write_compact(manifest_to_value(*r)["boardColumns"]),
              R"([{"id":"a","title":"A"},{"id":"b","title":"B"}])");
  }
  {
    // With seriesId alone, number becomes 0 and all three links false. Unlike an empty wordGoal,
    // these defaults are written out.
    auto r = read({{"series", {{"seriesId", "s"}}}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::write_compact(manifest_to_value(*r)["series"]),
              R"({"links":{"characters":false,"lore":false,"research":false},"number":0,"seriesId":"s"})");
  }
  {
    auto r = read({{"structure", Json::array({{{"id", "c"}, {"title", "C"}, {"scenes", Json::array({Json::array({"s", "S"})})}}})}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->structure[0].scenes[0].title, "S");
  }
  struct Bad {
    Json patch;
    std::string error;
  };
  // A field that may be left out does not have to accept null: collapsed and links are optional,
  // yet null is refused for both, whereas a null color was accepted above.
  std::vector<Bad> bad = {
      {{{"structure", Json::array({{{"id", "c"}, {"title", "C"}}})}}, "missing field `scenes`"},
      {{{"structure", Json::array({{{"id", "c"}, {"title", "C"}, {"scenes", Json::array({Json::array({"s"})})}}})}},
       "invalid length 1, expected struct SceneNode with 2 elements"},
      {{{"boardColumns", Json::array({{{"id", "a"}, {"title", "A"}, {"collapsed", nullptr}}})}},
       "invalid type: null, expected a boolean"},
      {{{"series", {{"seriesId", "s"}, {"links", nullptr}}}}, "invalid type: null, expected struct SeriesLinks"},
      {{{"series", {{"seriesId", "s"}, {"number", 2.0}}}}, "invalid type: floating point `2.0`, expected u32"},
      {{{"lore", {{"hasContent", nullptr}}}}, "invalid type: null, expected a boolean"},
      {{{"coverImage", "x"}}, "invalid type: string \"x\", expected struct CoverImage"},
  };
  for (const auto& b : bad) {
    auto r = read(b.patch);
    ASSERT_FALSE(r) << b.patch.dump();
    EXPECT_EQ(r.error(), b.error);
  }
  // The upper end of the u32 range is still valid for a series number.
  EXPECT_TRUE(read({{"series", {{"seriesId", "s"}, {"number", 4294967295u}}}}));
}

TEST(Manifest, FolderNamesAndMissingFolders) {
  Harness h;
  // The last name is built with an explicit length, since a plain literal would end at the zero
  // byte and become the valid name "a".
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "a\\b", "/tmp", std::string("a\0b", 3)}) {
    EXPECT_EQ(h.err("read_manifest", {{"folderName", bad}}), "Invalid project path") << bad;
    EXPECT_EQ(h.err("write_manifest", {{"folderName", bad}, {"manifest", minimal()}}), "Invalid project path") << bad;
  }
  EXPECT_EQ(h.err("read_manifest", {{"folderName", "Nope"}}), "No such file or directory (os error 2)");
  EXPECT_EQ(h.err("write_manifest", {{"folderName", "Nope"}, {"manifest", minimal()}}),
            "No such file or directory (os error 2)");
  // The failed write must not leave a new folder behind.
  EXPECT_FALSE(fs::exists(h.app().library() / "Nope"));
  // A malformed argument is refused before anything is written.
  auto dir = make_book(h, "B");
  // This text is not JSON, so it serves twice: it shows that the refused write left the file
  // alone, and it gives the final read something it cannot parse.
  spit(dir / "manifest.json", "keep");
  Json broken = minimal();
  broken.erase("lore");
  auto e = h.err("write_manifest", {{"folderName", "B"}, {"manifest", broken}});
  EXPECT_EQ(e, "invalid args `manifest` for command `write_manifest`: missing field `lore`");
  EXPECT_EQ(slurp(dir / "manifest.json"), "keep");
  EXPECT_NE(h.err("read_manifest", {{"folderName", "B"}}).find(" at line 1 column "), std::string::npos);
}

}  // namespace manifest_test
