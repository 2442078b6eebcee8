/*
 * Exercises the beat and argument boards of a book, where a card is one JSON file named after its
 * id in the board's folder. Tests send write, list, reorder and delete commands through a harness,
 * and read or plant files directly to see what is really stored and what a listing tolerates. Each
 * test builds its own harness, so no cards carry over from one to the next. Argument cards go
 * through the same steps in their own folder, with their own set of keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "commands/arguments.hpp"
#include "commands/beats.hpp"
#include "library_fixtures.hpp"
#include "test_app.hpp"

namespace beats_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

// Only a name: the folder doesn't exist until a test creates it or plants a file below it.
const char* kBook = "Book.tamsuproj";

// Accepts UTC times written with +00:00 and a fraction of 0, 3, 6 or 9 digits:
// 2024-01-01T00:00:00.123+00:00 passes, while a Z ending or .12 fails. The type is tested first
// because get on a non-string throws.
bool is_stamp(const Json& v) {
  static const std::regex re(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00$)");
  return v.is_string() && std::regex_match(v.get<std::string>(), re);
}

// Lets tests look up cards without relying on listing order. The key is the id inside the card,
// and a later card with the same id replaces the earlier one, so the map can be smaller than the
// list.
std::map<std::string, Json> by_id(const Json& list) {
  std::map<std::string, Json> out;
  for (const auto& c : list) out[c["id"].get<std::string>()] = c;
  return out;
}

fs::path beats(Harness& h) { return h.app().library() / kBook / "beats"; }

}  // namespace

// A board that was never used is empty rather than an error, and listing it must not create the
// book folder as a side effect.
TEST(Beats, EmptyBoardListsEmptyAndCreatesNothing) {
  Harness h;
  EXPECT_EQ(h.ok("list_beats", {{"folderName", kBook}}), Json::array());
  EXPECT_FALSE(fs::exists(h.app().library() / kBook));
}

TEST(Beats, WriteStoresPrettyCardWithStampAndWithoutUnknownKeys) {
  Harness h;
  h.app().make_book_dir(kBook);
  // The two numbers are the board place and the timeline place, as the stored text below shows.
  Json card = beat("b1", 2, 5);
  // Neither chapterId nor colour is part of a stored beat, so both must vanish from the file
  // without the write being refused.
  card["chapterId"] = nullptr;
  card["colour"] = "red";
  card["tags"] = {"x", "y"};
  // The tab and the control character have to be escaped in the file, while é stays as it is.
  card["summary"] = "tab\there \x01 é";
  h.ok("write_beat", {{"folderName", kBook}, {"beat", card}});
  std::string file = slurp(beats(h) / "b1.json");
  auto parsed = json::parse(file);
  ASSERT_TRUE(parsed);
  // The write replaces updatedAt with the current time but keeps createdAt as sent.
  EXPECT_TRUE(is_stamp((*parsed)["updatedAt"]));
  EXPECT_EQ((*parsed)["createdAt"], "2024-01-01T00:00:00+00:00");
  // The new stamp is the one part that can't be known beforehand, so it is read back and placed
  // into the expected text.
  std::string stamp = (*parsed)["updatedAt"].get<std::string>();
  EXPECT_EQ(file,
            "{\n  \"schemaVersion\": 1,\n  \"id\": \"b1\",\n  \"title\": \"Beat b1\",\n"
            "  \"summary\": \"tab\\there \\u0001 é\",\n  \"goal\": \"\",\n  \"conflict\": \"\",\n"
            "  \"outcome\": \"\",\n  \"charactersInvolved\": \"\",\n  \"loreInvolved\": \"\",\n"
            "  \"chapters\": \"\",\n  \"tags\": [\n    \"x\",\n    \"y\"\n  ],\n  \"columnId\": \"col-a\",\n"
            "  \"boardOrder\": 2,\n  \"timelineOrder\": 5,\n  \"createdAt\": \"2024-01-01T00:00:00+00:00\",\n"
            "  \"updatedAt\": \"" + stamp + "\"\n}");
}

// Holds just the required keys and two unwanted ones. Missing texts become empty strings, tags an
// empty list and columnId null; version 0 and the negative place are accepted as they are.
TEST(Beats, MinimalFileListsWithDefaults) {
  Harness h;
  spit(beats(h) / "m.json",
       R"({"schemaVersion":0,"id":"m","title":"T","boardOrder":-5,"timelineOrder":0,"createdAt":"c","chapterId":null,"Extra":1})");
  // The reply is the compact writer's output; the harness re-sorts keys, so
  // the key order is checked on the writer itself.
  auto list = commands::list_beats(h.app(), kBook);
  ASSERT_TRUE(list);
  EXPECT_EQ(json::to_compact(*list),
            R"([{"schemaVersion":0,"id":"m","title":"T","summary":"","goal":"","conflict":"","outcome":"",)"
            R"("charactersInvolved":"","loreInvolved":"","chapters":"","tags":[],"columnId":null,"boardOrder":-5,)"
            R"("timelineOrder":0,"createdAt":"c","updatedAt":""}])");
}

TEST(Beats, ListingSkipsFilesThatAreNotCards) {
  Harness h;
  h.app().make_book_dir(kBook);
  h.ok("write_beat", {{"folderName", kBook}, {"beat", beat("good", 1, 1)}});
  // Skipped without an error: broken JSON, an extension in capitals or followed by .bak, a file
  // called just .json, a card without createdAt, a repeated title key, and extra data after the
  // card.
  spit(beats(h) / "broken.json", "{");
  spit(beats(h) / "upper.JSON", json::write_compact(beat("upper", 1, 1)));
  spit(beats(h) / "bak.json.bak", json::write_compact(beat("bak", 1, 1)));
  spit(beats(h) / ".json", json::write_compact(beat("", 1, 1)));
  Json no_created = beat("nc", 1, 1);
  no_created.erase("createdAt");
  spit(beats(h) / "nc.json", json::write_compact(no_created));
  spit(beats(h) / "dup.json", R"({"schemaVersion":1,"id":"d","title":"a","title":"b","boardOrder":1,"timelineOrder":1,"createdAt":""})");
  spit(beats(h) / "trail.json", json::write_compact(beat("trail", 1, 1)) + "{}");
  // A final newline is allowed, unlike the second object in trail. The listing reports the id from
  // the content, inner-id, and not the file name nl.
  spit(beats(h) / "nl.json", json::write_compact(beat("inner-id", 1, 1)) + "\n");
  auto ids = by_id(h.ok("list_beats", {{"folderName", kBook}}));
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_TRUE(ids.count("good"));
  EXPECT_TRUE(ids.count("inner-id"));
}

TEST(Beats, CardsWrittenOutOfOrderListWithTheirStoredPlaces) {
  Harness h;
  h.app().make_book_dir(kBook);
  h.ok("write_beat", {{"folderName", kBook}, {"beat", beat("c", 3, 1)}});
  h.ok("write_beat", {{"folderName", kBook}, {"beat", beat("a", 1, 3)}});
  h.ok("write_beat", {{"folderName", kBook}, {"beat", beat("b", 2, 2)}});
  auto list = h.ok("list_beats", {{"folderName", kBook}});
  ASSERT_EQ(list.size(), 3u);
  // Cards are looked up by id, since what matters is that each keeps its own two places, not where
  // it comes in the list.
  auto ids = by_id(list);
  EXPECT_EQ(ids["a"]["boardOrder"], 1);
  EXPECT_EQ(ids["a"]["timelineOrder"], 3);
  EXPECT_EQ(ids["b"]["boardOrder"], 2);
  EXPECT_EQ(ids["c"]["boardOrder"], 3);
  EXPECT_EQ(ids["c"]["timelineOrder"], 1);
}

TEST(Beats, ReorderRewritesPlacesAndStampOfEachRow) {
  Harness h;
  h.app().make_book_dir(kBook);
  for (auto id : {"a", "b", "c"}) h.ok("write_beat", {{"folderName", kBook}, {"beat", beat(id, 0, 0)}});
  // Make the stored stamps recognisable.
  for (auto id : {"a", "b", "c"}) {
    // The stamp is overwritten on disk with a text no write would produce, so a card that reorder
    // touched can be told from one it left alone.
    auto p = beats(h) / (std::string(id) + ".json");
    auto j = *json::parse(slurp(p));
    j["updatedAt"] = "old";
    spit(p, json::write_pretty(j));
  }
  // The row for a has no columnId, which clears the column to null instead of keeping col-a. The
  // negative place is valid, and the unknown key extra is ignored.
  h.ok("reorder_beats", {{"folderName", kBook},
                         {"updates", Json::array({Json{{"id", "c"}, {"columnId", "col-z"}, {"boardOrder", -1}, {"timelineOrder", 7}},
                                                  Json{{"id", "a"}, {"boardOrder", 9}, {"timelineOrder", 8}, {"extra", true}}})}});
  auto ids = by_id(h.ok("list_beats", {{"folderName", kBook}}));
  EXPECT_EQ(ids["c"]["columnId"], "col-z");
  EXPECT_EQ(ids["c"]["boardOrder"], -1);
  EXPECT_EQ(ids["c"]["timelineOrder"], 7);
  EXPECT_TRUE(is_stamp(ids["c"]["updatedAt"]));
  EXPECT_EQ(ids["a"]["columnId"], nullptr);
  EXPECT_EQ(ids["a"]["boardOrder"], 9);
  EXPECT_TRUE(is_stamp(ids["a"]["updatedAt"]));
  // Reorder changes places, column and updatedAt only, so the summary and createdAt survive. Card
  // b isn't in the updates and keeps its old stamp.
  EXPECT_EQ(ids["a"]["summary"], "s");
  EXPECT_EQ(ids["a"]["createdAt"], "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(ids["b"]["updatedAt"], "old");
  EXPECT_EQ(ids["b"]["columnId"], "col-a");
}

// Rows are written one after another with no rollback: a has already moved when b turns out to be
// missing, and c is never reached. The missing card must not be created either.
TEST(Beats, ReorderStopsAtTheFirstMissingCard) {
  Harness h;
  h.app().make_book_dir(kBook);
  h.ok("write_beat", {{"folderName", kBook}, {"beat", beat("a", 0, 0)}});
  h.ok("write_beat", {{"folderName", kBook}, {"beat", beat("c", 0, 0)}});
  Json row = {{"boardOrder", 4}, {"timelineOrder", 4}};
  Json ra = row, rb = row, rc = row;
  ra["id"] = "a";
  rb["id"] = "b";
  rc["id"] = "c";
  EXPECT_EQ(h.err("reorder_beats", {{"folderName", kBook}, {"updates", {ra, rb, rc}}}),
            "No such file or directory (os error 2)");
  auto ids = by_id(h.ok("list_beats", {{"folderName", kBook}}));
  EXPECT_EQ(ids["a"]["boardOrder"], 4);
  EXPECT_EQ(ids["c"]["boardOrder"], 0);
  EXPECT_FALSE(fs::exists(beats(h) / "b.json"));
}

TEST(Beats, ReorderRowsApplyInTurnAndBadRowsRejectTheWholeCall) {
  Harness h;
  h.app().make_book_dir(kBook);
  h.ok("write_beat", {{"folderName", kBook}, {"beat", beat("a", 0, 0)}});
  std::string before = slurp(beats(h) / "a.json");
  // 2147483648 is one more than a signed 32-bit integer holds, and 1.5 isn't an integer. The bad
  // row comes second, so the unchanged file shows that all rows are checked before the first is
  // written.
  for (Json bad : {Json(2147483648LL), Json(1.5)}) {
    auto e = h.err("reorder_beats", {{"folderName", kBook},
                                     {"updates", {{{"id", "a"}, {"boardOrder", 1}, {"timelineOrder", 1}},
                                                  {{"id", "a"}, {"boardOrder", bad}, {"timelineOrder", 1}}}}});
    // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
    // detail after it open.
    EXPECT_EQ(e.rfind("invalid args `updates` for command `reorder_beats`: ", 0), 0u) << e;
  }
  EXPECT_EQ(h.err("reorder_beats", {{"folderName", kBook}, {"updates", {5}}}),
            "invalid args `updates` for command `reorder_beats`: invalid type: integer `5`, expected struct BeatOrderUpdate");
  EXPECT_EQ(slurp(beats(h) / "a.json"), before);

  // Two rows may name the same card. They apply in order, so the second decides the places and its
  // null removes the column x set by the first.
  h.ok("reorder_beats", {{"folderName", kBook},
                         {"updates", {{{"id", "a"}, {"boardOrder", 1}, {"timelineOrder", 1}, {"columnId", "x"}},
                                      {{"id", "a"}, {"boardOrder", 2}, {"timelineOrder", 3}, {"columnId", nullptr}}}}});
  auto a = h.ok("list_beats", {{"folderName", kBook}})[0];
  EXPECT_EQ(a["boardOrder"], 2);
  EXPECT_EQ(a["timelineOrder"], 3);
  EXPECT_EQ(a["columnId"], nullptr);
  // An empty list of updates is accepted and does nothing.
  h.ok("reorder_beats", {{"folderName", kBook}, {"updates", Json::array()}});
}

TEST(Beats, DeleteAndRefusals) {
  Harness h;
  h.app().make_book_dir(kBook);
  h.ok("write_beat", {{"folderName", kBook}, {"beat", beat("a", 0, 0)}});
  h.ok("delete_beat", {{"folderName", kBook}, {"beatId", "a"}});
  // Deleting the last card leaves the board folder in place, and a second delete reports the
  // missing file instead of passing silently.
  EXPECT_TRUE(fs::is_directory(beats(h)));
  EXPECT_EQ(h.err("delete_beat", {{"folderName", kBook}, {"beatId", "a"}}), "No such file or directory (os error 2)");

  // This file lies one level above the board, exactly where the id "../victim" would lead, so its
  // content shows whether a refused command touched it.
  spit(h.app().library() / kBook / "victim.json", "keep");
  EXPECT_EQ(h.err("delete_beat", {{"folderName", kBook}, {"beatId", "../victim"}}), "Invalid record id");
  EXPECT_EQ(h.err("write_beat", {{"folderName", kBook}, {"beat", beat("../victim", 0, 0)}}), "Invalid record id");
  EXPECT_EQ(h.err("write_beat", {{"folderName", kBook}, {"beat", beat("", 0, 0)}}), "Invalid record id");
  // Backslashes are refused in ids too, although they are ordinary characters in Linux file names.
  EXPECT_EQ(h.err("reorder_beats", {{"folderName", kBook},
                                    {"updates", {{{"id", "..\\victim"}, {"boardOrder", 0}, {"timelineOrder", 0}}}}}),
            "Invalid record id");
  EXPECT_EQ(slurp(h.app().library() / kBook / "victim.json"), "keep");
  // A bad folder name has its own message, distinct from the one for a bad record id.
  for (auto name : {"..", "a/b", "a\\b"}) {
    EXPECT_EQ(h.err("list_beats", {{"folderName", name}}), "Invalid project path");
    EXPECT_EQ(h.err("write_beat", {{"folderName", name}, {"beat", beat("x", 0, 0)}}), "Invalid project path");
  }
}

// Only a missing board counts as empty. When something other than a folder is in its place, the
// system error is passed on.
TEST(Beats, BoardFolderThatIsAFileFails) {
  Harness h;
  spit(h.app().library() / kBook / "beats", "x");
  EXPECT_EQ(h.err("list_beats", {{"folderName", kBook}}), "Not a directory (os error 20)");
}

TEST(Beats, CardArgumentTypeErrors) {
  Harness h;
  Json c = beat("a", 0, 0);
  // Even a whole number is refused when it is written as a floating point value; 1.0 isn't turned
  // into 1.
  c["boardOrder"] = 1.0;
  EXPECT_EQ(h.err("write_beat", {{"folderName", kBook}, {"beat", c}}),
            "invalid args `beat` for command `write_beat`: invalid type: floating point `1.0`, expected i32");
  c = beat("a", 0, 0);
  // The version is unsigned, so -1 has the right type but a value out of range, which gives a
  // different message from the one above.
  c["schemaVersion"] = -1;
  EXPECT_EQ(h.err("write_beat", {{"folderName", kBook}, {"beat", c}}),
            "invalid args `beat` for command `write_beat`: invalid value: integer `-1`, expected u32");
  c = beat("a", 0, 0);
  // Two required keys are missing, but only id is reported.
  c.erase("id");
  c.erase("createdAt");
  EXPECT_EQ(h.err("write_beat", {{"folderName", kBook}, {"beat", c}}),
            "invalid args `beat` for command `write_beat`: missing field `id`");
  c = beat("a", 0, 0);
  // Null isn't the same as leaving the key out: a missing summary reads as empty text, while an
  // explicit null is refused.
  c["summary"] = nullptr;
  EXPECT_EQ(h.err("write_beat", {{"folderName", kBook}, {"beat", c}}),
            "invalid args `beat` for command `write_beat`: invalid type: null, expected a string");
  // The arguments are checked before anything is written, so the failed calls don't even leave a
  // board folder behind.
  EXPECT_FALSE(fs::exists(beats(h)));
}

// ---- argument board --------------------------------------------------------

TEST(Arguments, CardsDropBeatOnlyKeysAndReorderIgnoresTimeline) {
  // Argument cards have no timeline place or chapter link. The planted file has both keys, and the
  // listing must leave them out.
  Harness h;
  auto dir = h.app().library() / kBook / "arguments";
  spit(dir / "q.json",
       R"({"schemaVersion":1,"id":"q","title":"Q","boardOrder":3,"createdAt":"c","timelineOrder":4,"chapterId":"ch"})");
  auto list = commands::list_arguments(h.app(), kBook);
  ASSERT_TRUE(list);
  EXPECT_EQ(json::to_compact(*list),
            R"([{"schemaVersion":1,"id":"q","title":"Q","claim":"","evidence":"","counterpoints":"",)"
            R"("sourcesInvolved":"","chapters":"","tags":[],"columnId":null,"boardOrder":3,"createdAt":"c","updatedAt":""}])");
  // A row may carry timelineOrder, but it is ignored. Rewriting the card also removes the two
  // foreign keys from the file, which the listing alone doesn't do.
  h.ok("reorder_arguments",
       {{"folderName", kBook}, {"updates", {{{"id", "q"}, {"boardOrder", 7}, {"columnId", "k"}, {"timelineOrder", 1}}}}});
  auto q = *json::parse(slurp(dir / "q.json"));
  EXPECT_EQ(q["boardOrder"], 7);
  EXPECT_EQ(q["columnId"], "k");
  EXPECT_FALSE(q.contains("timelineOrder"));
  EXPECT_FALSE(q.contains("chapterId"));
  EXPECT_TRUE(is_stamp(q["updatedAt"]));

  // Sends no updatedAt and few of the texts, which is enough for a valid card.
  Json card = {{"schemaVersion", 1}, {"id", "r"}, {"title", "R"}, {"boardOrder", 1}, {"createdAt", "c"}, {"claim", "yes"}};
  h.ok("write_argument", {{"folderName", kBook}, {"card", card}});
  EXPECT_EQ(h.ok("list_arguments", {{"folderName", kBook}}).size(), 2u);
  h.ok("delete_argument", {{"folderName", kBook}, {"argumentId", "r"}});
  EXPECT_EQ(h.err("delete_argument", {{"folderName", kBook}, {"argumentId", "r"}}),
            "No such file or directory (os error 2)");
  EXPECT_EQ(h.err("delete_argument", {{"folderName", kBook}, {"argumentId", "a/b"}}), "Invalid record id");
}

}  // namespace beats_test
