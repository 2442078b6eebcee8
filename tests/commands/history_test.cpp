/*
 * Checks how old versions of a scene are kept as snapshot files, when they are taken, pruned,
 * listed and read back. Scenes are saved through write_scene, which may copy the previous file to
 * history/<scene id>/<stamp>.json, the stamp being milliseconds since 1970. Because age is read
 * from the file name, the cases plant files with chosen stamps instead of waiting for time to
 * pass. A fresh Book gives a case its own app and history, so one case often uses several of them.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/history.hpp"
#include "core/ids.hpp"
#include "test_app.hpp"

namespace history_test {

using namespace vernaco;
using namespace vernaco::testing;
using namespace vernaco::commands;

namespace {

// A test app with one project folder named "Book". The member order matters: dir is computed from
// h, so h must be declared, and therefore constructed, first.
struct Book {
  Harness h;
  fs::path dir;
  Book() : dir(h.app().library() / "Book") { fs::create_directories(dir / "scenes"); }
  fs::path hist(const std::string& id = "s") { return dir / "history" / id; }
  // Saves through the real command, so the snapshot rules apply. The text sits in a single text
  // node, where the deletion test finds it again at doc.content[0].text.
  void save(const std::string& text, unsigned words = 1, const std::string& id = "s") {
    Json doc = {{"type", "doc"}, {"content", Json::array({{{"type", "text"}, {"text", text}}})}};
    h.ok("write_scene", {{"folderName", "Book"},
                         {"scene", {{"schemaVersion", 1}, {"id", id}, {"wordCount", words}, {"updatedAt", ""}, {"doc", doc}}}});
  }
  std::vector<std::string> names(const std::string& id = "s") {
    std::vector<std::string> out;
    // Iterating a folder that doesn't exist would throw, so no history simply gives an empty list.
    if (!fs::exists(hist(id))) return out;
    for (auto& e : fs::directory_iterator(hist(id))) out.push_back(e.path().filename().string());
    // Directory order is unspecified, so sorting keeps names()[0] predictable. The order is that
    // of text, not of numbers.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Writes a snapshot file directly, bypassing the interval and the pruning. The stamp in the name
  // decides its age, not the file's modification time.
  void plant(std::int64_t stamp, const std::string& body = "{}") {
    fs::create_directories(hist());
    spit(hist() / (std::to_string(stamp) + ".json"), body);
  }
};

}  // namespace

TEST(History, ChangedSavesSnapshotAtMostEveryTenMinutes) {
  Book b;
  b.save("one");
  EXPECT_TRUE(b.names().empty());  // a new scene has nothing to keep
  std::string first = slurp(b.dir / "scenes/s.json");
  b.save("two");
  ASSERT_EQ(b.names().size(), 1u);
  EXPECT_EQ(slurp(b.hist() / b.names()[0]), first);  // the previous bytes exactly
  b.save("three");  // within ten minutes of that snapshot
  EXPECT_EQ(b.names().size(), 1u);

  // A newest snapshot just over ten minutes old lets the next change in.
  Book c;
  c.save("one");
  // 600,000 ms is exactly ten minutes, and the time that passes before the save can only make it
  // older.
  c.plant(now_millis() - 600000);
  c.save("two");
  EXPECT_EQ(c.names().size(), 2u);
  Book d;
  d.save("one");
  // 590,000 ms is ten seconds short of the interval, which leaves a slow run some room before the
  // snapshot would become due.
  d.plant(now_millis() - 590000);
  d.save("two");
  EXPECT_EQ(d.names().size(), 1u);
  // A newest stamp in the future (clock set back) holds automatic snapshots off.
  Book e;
  e.save("one");
  // An hour ahead gives a negative age, which must count as "too recent" rather than wrap round to
  // a huge one.
  e.plant(now_millis() + 3600000);
  e.save("two");
  EXPECT_EQ(e.names().size(), 1u);
}

TEST(History, UnchangedDocumentsTakeNoSnapshot) {
  Book b;
  b.save("same", 1);
  b.save("same", 99);  // only the word count differs
  EXPECT_TRUE(b.names().empty());
  // Same document with keys in another order and other formatting.
  spit(b.dir / "scenes/s.json",
       "{\"doc\":{\"type\":\"doc\",\"content\":[{\"text\":\"same\",\"type\":\"text\"}]},\"schemaVersion\":1,"
       "\"id\":\"s\",\"wordCount\":1,\"updatedAt\":\"x\"}");
  b.save("same");
  EXPECT_TRUE(b.names().empty());
  // 1 and 1.0 differ.
  spit(b.dir / "scenes/s.json", R"({"schemaVersion":1,"id":"s","wordCount":1,"updatedAt":"","doc":1.0})");
  // A comparison by numeric value alone would call 1 and 1.0 equal and take no snapshot, so the
  // kind of number has to count as well.
  b.h.ok("write_scene", {{"folderName", "Book"},
                         {"scene", {{"schemaVersion", 1}, {"id", "s"}, {"wordCount", 1}, {"updatedAt", ""}, {"doc", 1}}}});
  EXPECT_EQ(b.names().size(), 1u);
}

TEST(History, KeepsTheNewestFortyAndNeverTheOneJustTaken) {
  Book b;
  b.save("x");
  std::int64_t base = now_millis() - 10'000'000;
  // 45 planted files plus the one taken next make 46, so pruning to 40 must remove base + 0 to
  // base + 5 and leave base + 6 as the oldest.
  for (int i = 0; i < 45; ++i) b.plant(base + i);
  b.h.ok("snapshot_scene_now", {{"folderName", "Book"}, {"sceneId", "s"}});
  auto names = b.names();
  ASSERT_EQ(names.size(), 40u);
  // The six oldest planted ones are gone.
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(fs::exists(b.hist() / (std::to_string(base + i) + ".json"))) << i;
  EXPECT_TRUE(fs::exists(b.hist() / (std::to_string(base + 6) + ".json")));

  // Forty snapshots stamped in the future: the new one still stays.
  Book c;
  c.save("x");
  std::int64_t future = now_millis() + 10'000'000;
  // Of these 41 stamps the new one is the smallest, so keeping simply the newest forty would
  // delete the snapshot just taken. The earliest future one has to go instead.
  for (int i = 0; i < 40; ++i) c.plant(future + i);
  c.h.ok("snapshot_scene_now", {{"folderName", "Book"}, {"sceneId", "s"}});
  auto stamps = snapshot_stamps(c.hist());
  ASSERT_EQ(stamps.size(), 40u);
  // The list runs from newest to oldest, so back() is the snapshot just taken, the only one
  // stamped before the planted ones.
  EXPECT_LT(stamps.back(), future);
  EXPECT_FALSE(fs::exists(c.hist() / (std::to_string(future) + ".json")));
}

TEST(History, SnapshotNowTwiceKeepsBoth) {
  Book b;
  b.save("x");
  b.h.ok("snapshot_scene_now", {{"folderName", "Book"}, {"sceneId", "s"}});
  // Both calls can fall in the same millisecond, and the stamp is the file name, so the second
  // must not overwrite the first. An explicit request also ignores the ten-minute interval and the
  // unchanged text.
  b.h.ok("snapshot_scene_now", {{"folderName", "Book"}, {"sceneId", "s"}});
  EXPECT_EQ(b.names().size(), 2u);
  EXPECT_EQ(b.h.err("snapshot_scene_now", {{"folderName", "Book"}, {"sceneId", "none"}}),
            "No such file or directory (os error 2)");
  // A failure to keep the snapshot is reported.
  spit(b.dir / "history/t", "not a folder");
  // The scene itself must exist, or the error below would be about the missing scene and not about
  // the history path being a plain file.
  b.save("y", 1, "t");
  EXPECT_NE(b.h.err("snapshot_scene_now", {{"folderName", "Book"}, {"sceneId", "t"}}), "");
}

TEST(History, ListingAndReading) {
  Book b;
  EXPECT_EQ(b.h.ok("list_scene_snapshots", {{"folderName", "Book"}, {"sceneId", "s"}}), Json::array());
  b.plant(1700000000000, R"({"schemaVersion":1,"id":"s","wordCount":12,"updatedAt":"","doc":null})");
  b.plant(1700000000123, "{broken");
  b.plant(-1500);
  // Fits in 64 bits but lies far beyond any date that can be written out, so it is listed with an
  // empty savedAt.
  b.plant(9000000000000000000);
  spit(b.hist() / "notes.txt", "x");
  spit(b.hist() / "12a.json", "x");
  spit(b.hist() / ".json", "x");
  Json list = b.h.ok("list_scene_snapshots", {{"folderName", "Book"}, {"sceneId", "s"}});
  // Only names that are a whole number plus ".json" count, so the three stray files are left out.
  // The order is numeric, newest first.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (Json{{"id", "9000000000000000000"}, {"savedAt", ""}, {"wordCount", 0}}));
  // A body that can't be parsed still appears, with a word count of 0. The fraction is written
  // only when the milliseconds aren't zero, as the next entry shows.
  EXPECT_EQ(list[1], (Json{{"id", "1700000000123"}, {"savedAt", "2023-11-14T22:13:20.123+00:00"}, {"wordCount", 0}}));
  EXPECT_EQ(list[2], (Json{{"id", "1700000000000"}, {"savedAt", "2023-11-14T22:13:20+00:00"}, {"wordCount", 12}}));
  // -1500 ms is one and a half seconds before 1970, so the seconds must round down to 58 with .500
  // left over, not towards zero.
  EXPECT_EQ(list[3], (Json{{"id", "-1500"}, {"savedAt", "1969-12-31T23:59:58.500+00:00"}, {"wordCount", 0}}));

  Json snap = b.h.ok("read_scene_snapshot", {{"folderName", "Book"}, {"sceneId", "s"}, {"snapshotId", "1700000000000"}});
  EXPECT_EQ(snap["wordCount"], 12);
  auto broken = b.h.err("read_scene_snapshot", {{"folderName", "Book"}, {"sceneId", "s"}, {"snapshotId", "1700000000123"}});
  EXPECT_NE(broken.find(" at line 1 column "), std::string::npos) << broken;
  // "5" is a well-formed stamp without a file, so it gets as far as the file system, unlike the
  // malformed ones below.
  EXPECT_EQ(b.h.err("read_scene_snapshot", {{"folderName", "Book"}, {"sceneId", "s"}, {"snapshotId", "5"}}),
            "No such file or directory (os error 2)");
  // 9223372036854775808 is one more than a signed 64-bit integer holds, and "../1" would lead out
  // of the scene's history folder.
  for (std::string bad : std::vector<std::string>{"12a", "", "+", "-", "9223372036854775808", "1.0", "../1"})
    EXPECT_EQ(b.h.err("read_scene_snapshot", {{"folderName", "Book"}, {"sceneId", "bad id"}, {"snapshotId", bad}}),
              "Invalid snapshot")
        << bad;
}

TEST(History, IdsAndFolderNames) {
  Book b;
  for (const char* cmd : {"snapshot_scene_now", "list_scene_snapshots"}) {
    // Both arguments are bad here, and the answer shows that the scene id is checked before the
    // folder name.
    EXPECT_EQ(b.h.err(cmd, {{"folderName", ".."}, {"sceneId", "a.b"}}), "Invalid scene id");
    EXPECT_EQ(b.h.err(cmd, {{"folderName", "a/b"}, {"sceneId", "s"}}), "Invalid project path");
    EXPECT_EQ(b.h.err(cmd, {{"folderName", ""}, {"sceneId", "s"}}), "Invalid project path");
    // The length of 5 keeps the trailing NUL. A C path call would stop there and open the real
    // "Book" folder.
    EXPECT_EQ(b.h.err(cmd, {{"folderName", std::string("Book\0", 5)}, {"sceneId", "s"}}), "Invalid project path");
  }
  EXPECT_EQ(b.h.err("read_scene_snapshot", {{"folderName", "a\\b"}, {"sceneId", "s"}, {"snapshotId", "1"}}),
            "Invalid project path");
  // An ellipsis in the book name keeps history like any other book.
  fs::create_directories(b.h.app().library() / "Wait..." / "scenes");
  // Book::save always writes to "Book", so this folder needs its own helper.
  auto save = [&](const std::string& text) {
    b.h.ok("write_scene", {{"folderName", "Wait..."},
                           {"scene", {{"schemaVersion", 1}, {"id", "s"}, {"wordCount", 1}, {"updatedAt", ""}, {"doc", text}}}});
  };
  save("a");
  save("b");
  EXPECT_EQ(b.h.ok("list_scene_snapshots", {{"folderName", "Wait..."}, {"sceneId", "s"}}).size(), 1u);
}

TEST(History, StampText) {
  EXPECT_EQ(parse_snapshot_stamp("+5"), 5);
  // The smallest value has no positive counterpart in 64 bits, so reading the digits first and
  // negating afterwards would overflow.
  EXPECT_EQ(parse_snapshot_stamp("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_snapshot_stamp("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_FALSE(parse_snapshot_stamp("9223372036854775808"));
  EXPECT_FALSE(parse_snapshot_stamp(" 1"));
}

// The scene's last text is kept in its history when it is deleted, even when
// the newest snapshot is recent, so it can be found once the undo is gone.
TEST(History, DeletingASceneKeepsItsLastText) {
  Book b;
  // Reads the text of every snapshot in listing order, newest first, so the expected vectors below
  // start with the latest one.
  auto texts = [&] {
    std::vector<std::string> out;
    for (const auto& s : b.h.ok("list_scene_snapshots", {{"folderName", "Book"}, {"sceneId", "s"}})) {
      Json scene = b.h.ok("read_scene_snapshot",
                          {{"folderName", "Book"}, {"sceneId", "s"}, {"snapshotId", s["id"].get<std::string>()}});
      out.push_back(scene["doc"]["content"][0]["text"].get<std::string>());
    }
    return out;
  };
  b.save("first");
  b.save("second");
  b.save("last words");
  // The second save kept "first". The third came within ten minutes and kept nothing, so "second"
  // is in no snapshot.
  ASSERT_EQ(texts(), std::vector<std::string>{"first"});
  b.h.ok("delete_scene", {{"folderName", "Book"}, {"sceneId", "s"}});
  EXPECT_FALSE(fs::exists(b.dir / "scenes" / "s.json"));
  // Deleting ignores the interval, otherwise "last words" would be lost with the scene file.
  EXPECT_EQ(texts(), (std::vector<std::string>{"last words", "first"}));

  // A scene deleted before any snapshot was taken has one afterwards.
  b.save("lonely", 1, "t");
  EXPECT_TRUE(b.names("t").empty());
  b.h.ok("delete_scene", {{"folderName", "Book"}, {"sceneId", "t"}});
  EXPECT_EQ(b.names("t").size(), 1u);
  // Deleting a missing scene still fails and keeps nothing.
  EXPECT_EQ(b.h.err("delete_scene", {{"folderName", "Book"}, {"sceneId", "u"}}), "No such file or directory (os error 2)");
  // Not even an empty history folder may be left for a scene that never existed.
  EXPECT_FALSE(fs::exists(b.hist("u")));
}

}  // namespace history_test
