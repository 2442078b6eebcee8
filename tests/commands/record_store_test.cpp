/*
 * Tests the generic store that keeps one JSON file per record in a folder, using a two-field
 * record in temporary folders and no command layer. Results carry either a value or an error text,
 * so a test asserts success before it looks inside. The folder is created by the first write and
 * by nothing else, and ids are checked before the disk is touched.
 */
#include "commands/record_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "test_app.hpp"

namespace record_store_test {

using namespace vernaco;
using namespace vernaco::testing;
namespace rs = vernaco::commands::record_store;

namespace {

// The store templates reach the fields through record_def. The order given there is also the key
// order in the file, and the function-local static is built once and handed out by reference.
struct Thing {
  std::string id;
  std::string name;
  static const json::RecordDef<Thing>& record_def() {
    static const json::RecordDef<Thing> def{"Thing", {json::field("id", &Thing::id), json::field("name", &Thing::name)}};
    return def;
  }
};

}  // namespace

TEST(RecordStore, WriteListReadDelete) {
  TempDir t;
  fs::create_directories(t.path() / "a");
  // Only the parent "a" exists, so the first write has to create "b".
  fs::path dir = t.path() / "a" / "b";
  ASSERT_TRUE(rs::write_record(dir, Thing{"x", "X"}));
  ASSERT_TRUE(rs::write_record(dir, Thing{"y", "Y"}));
  EXPECT_EQ(slurp(dir / "x.json"), "{\n  \"id\": \"x\",\n  \"name\": \"X\"\n}");

  auto all = rs::list_records<Thing>(dir);
  ASSERT_TRUE(all);
  // Only the count is checked, as the order of a listing is not fixed.
  EXPECT_EQ(all->size(), 2u);

  auto one = rs::read_record<Thing>(dir, "y");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->name, "Y");

  ASSERT_TRUE(rs::delete_record(dir, "x"));
  EXPECT_FALSE(fs::exists(dir / "x.json"));
  auto again = rs::delete_record(dir, "x");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "No such file or directory (os error 2)");
}

TEST(RecordStore, ListingSkipsWhatIsNotARecord) {
  TempDir t;
  fs::path dir = t.path() / "f";
  // A directory with a matching name must be skipped, not opened as a record.
  fs::create_directories(dir / "e.json");
  spit(dir / "a.json", R"({"id":"a","name":"A"})");
  spit(dir / "b.json", "{not json");
  spit(dir / "c.JSON", R"({"id":"c","name":"C"})");
  spit(dir / "d.json.bak", R"({"id":"d","name":"D"})");
  // Nothing stands before the extension, so there is no id in the name and the file doesn't count.
  spit(dir / ".json", R"({"id":"","name":"E"})");
  spit(dir / ".a.json.tmp-1234", R"({"id":"t","name":"T"})");
  // A dot inside the name is fine. The listed id comes from the content, hence "inner" and not
  // "x.y".
  spit(dir / "x.y.json", R"({"id":"inner","name":"XY"})");
  // Opening a pipe for reading waits until someone writes to it, so a listing that didn't check
  // the file type would hang here.
  ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
  auto all = rs::list_records<Thing>(dir);
  ASSERT_TRUE(all);
  std::vector<std::string> ids;
  for (auto& r : *all) ids.push_back(r.id);
  // Directory order is arbitrary, so the ids are sorted before comparing.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "inner"}));
}

TEST(RecordStore, MissingFolderIsEmptyAndNotCreated) {
  TempDir t;
  auto all = rs::list_records<Thing>(t.path() / "none");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->empty());
  EXPECT_FALSE(fs::exists(t.path() / "none"));
}

// Unlike a missing folder, a plain file in the folder's place is an error for listing and writing
// alike.
TEST(RecordStore, FolderThatIsAFileFails) {
  TempDir t;
  spit(t.path() / "f", "x");
  auto all = rs::list_records<Thing>(t.path() / "f");
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error(), "Not a directory (os error 20)");
  auto w = rs::write_record(t.path() / "f", Thing{"a", "A"});
  ASSERT_FALSE(w);
}

TEST(RecordStore, UnsafeIdsAreRefusedBeforeTouchingDisk) {
  TempDir t;
  fs::path dir = t.path() / "store";
  spit(t.path() / "victim.json", "keep");
  // The length 3 keeps the zero byte inside the last id.
  for (const std::string& id : std::vector<std::string>{"", ".", "..", "../victim", "a/b", "a\\b", std::string("a\0b", 3)}) {
    auto w = rs::write_record(dir, Thing{id, "N"});
    ASSERT_FALSE(w) << id;
    EXPECT_EQ(w.error(), "Invalid record id");
    auto d = rs::delete_record(dir, id);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), "Invalid record id");
    EXPECT_FALSE(rs::read_record<Thing>(dir, id));
  }
  // The refused writes must not even have created the folder.
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(slurp(t.path() / "victim.json"), "keep");
  // These two take a whole file name instead of an id and have to refuse a climbing path in the
  // same way.
  EXPECT_FALSE(rs::remove_file(dir, "../victim.json"));
  EXPECT_FALSE(rs::write_file(dir, "../x.json", "{}"));
}

}  // namespace record_store_test
