/*
 * Checks how a book folder is turned into the set of files that is shared, and how files that
 * arrive are written back. Collecting builds book.json from the manifest and the page settings,
 * and adds the comments, scenes and manuscript files; writing merges book.json into the existing
 * manifest and stores other members at their own path. Paths and listings from outside are checked
 * before they are used. The last test builds a manifest for a book that has no folder yet.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "cloud/crypto.hpp"
#include "cloud/shared/shared_files.hpp"
#include "core/fs_util.hpp"
#include "test_app.hpp"

namespace shared_files_test {

using namespace vernaco;
using namespace vernaco::cloud::shared;
using vernaco::cloud::crypto::sha256_hex;
using vernaco::testing::J;
using vernaco::testing::slurp;
using vernaco::testing::spit;
using vernaco::testing::TempDir;

namespace {

// A book folder with one chapter and one scene. Its updatedAt is "x", so a rewrite is easy to
// notice, and zzUnknown stands for a key the program doesn't know and has to preserve.
class SharedBook : public ::testing::Test {
 protected:
  void SetUp() override {
    book = tmp.path() / "B.tamsuproj";
    fs::create_directories(book / "scenes");
    spit(book / "manifest.json",
         R"({"schemaVersion":1,"id":"b1","title":"Book","subtitle":"","revaro":"","synopsis":"",)"
         R"("coverImage":{"kind":"generated","path":null,"generatedSeed":null},"createdAt":"x","updatedAt":"x",)"
         R"("lastEditPosition":{"chapterId":null,"sceneId":null},"structure":[{"id":"c1","title":"One",)"
         R"("scenes":[{"id":"s1","title":"First"}]}],"characters":[],"lore":{"hasContent":false},)"
         R"("boardColumns":[],"argumentBoardColumns":[],"bookType":"fiction","zzUnknown":{"keep":true}})");
  }
  TempDir tmp;
  fs::path book;
};

// Apart from three fixed names, only paths under scenes/ and manuscript/ pass. A ".." is refused
// even inside a name such as a..b, as are empty segments, colons, backslashes and a leading slash.
// manifest.json is refused because its content travels as book.json.
TEST(SharedPaths, SafetyTable) {
  struct Row {
    const char* path;
    bool safe;
  } rows[] = {
      {"book.json", true},        {"comments.json", true},       {"picturebook.json", true},
      {"scenes/a", false},        {"scenes/ab", true},           {"manuscript/", true},
      {"manuscript/a/b/c.md", true}, {"scenes/../x.json", false}, {"scenes/a//b.json", false},
      {"scenes/a:b.json", false}, {"scenes/a\\b.json", false},   {"lore/x.json", false},
      {"/book.json", false},      {"manifest.json", false},      {"manuscript/a..b", false},
  };
  for (const auto& r : rows) EXPECT_EQ(path_is_safe(r.path), r.safe) << r.path;
  // The length is given because a plain literal would end at the zero byte and test only
  // "scenes/a". 7 + 1 + 1 + 6 makes 15 bytes.
  EXPECT_FALSE(path_is_safe(std::string("scenes/a\0b.json", 15)));
}

TEST(SharedPaths, SceneTitlesAndListings) {
  Json book = J(R"({"structure":[{"scenes":[{"id":"s1","title":"First"},{"id":"s2","title":5},{"id":"s3","title":""}]}]})");
  // The title is found through the id in the file name. A title that isn't a string or a scene
  // missing from the book falls back to that id, but an empty title is kept. A path that is no
  // scene comes back unchanged.
  EXPECT_EQ(scene_title(&book, "scenes/s1.json"), "First");
  EXPECT_EQ(scene_title(&book, "scenes/s2.json"), "s2");
  EXPECT_EQ(scene_title(&book, "scenes/s3.json"), "");
  EXPECT_EQ(scene_title(&book, "scenes/zz.json"), "zz");
  EXPECT_EQ(scene_title(nullptr, "comments.json"), "comments.json");
  auto files = parse_files(J(R"({"files":[{"path":"a","blob":"1"},{"path":"b"},{"path":"a","blob":"2"},{"blob":"x"}]})"));
  // parse_files is lenient: entries lacking a path or a blob are skipped, and for a repeated path
  // the last one wins.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files["a"], "2");
  EXPECT_TRUE(parse_files(J(R"({"files":{}})")).empty());
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Read as changes, a listing that isn't wholly a list of files is refused.
  for (const char* bad : {R"({})", R"({"files":{}})", R"({"files":"a"})", R"({"files":[{"path":"a"}]})",
                          R"({"files":[{"path":"a","blob":1}]})", R"({"files":[5]})", R"([])"})
    EXPECT_FALSE(read_file_list(J(bad))) << bad;
  auto good = read_file_list(J(R"({"files":[{"path":"a","blob":"1"},{"path":"b","blob":"2"}]})"));
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
}

TEST_F(SharedBook, CollectsTheSetWithItsRules) {
  spit(book / "scenes/s1.json", "{\"id\":\"s1\"}");
  // This and the next lines are the near misses: a wrong extension, a hidden file, an unfinished
  // .part file, a hidden folder inside the manuscript and lore.json, which isn't shared.
  spit(book / "scenes/notes.txt", "x");
  spit(book / "scenes/.hidden.json", "x");
  spit(book / "scenes/a.json.part", "x");
  fs::create_directories(book / "manuscript/sub/.deep");
  spit(book / "manuscript/sub/draft.md", "d");
  spit(book / "manuscript/sub/.deep/x.md.part", "d");
  spit(book / "comments.json", "{}");
  spit(book / "lore.json", "{}");
  // Exactly 50 MiB is taken, one byte more is left out (and known to be left out).
  spit(book / "scenes/big.json", std::string(kSharedFileLimit, ' '));
  spit(book / "scenes/bigger.json", std::string(kSharedFileLimit + 1, ' '));
  auto c = collect_shared_full(book);
  ASSERT_TRUE(c);
  std::string keys;
  for (const auto& [k, v] : c->files) keys += k + ";";
  EXPECT_EQ(keys, "book.json;comments.json;manuscript/sub/draft.md;scenes/big.json;scenes/s1.json;");
  // Only the oversized file is reported here; files that don't belong to the set are dropped
  // without mention.
  EXPECT_EQ(c->left_out, std::set<std::string>{"scenes/bigger.json"});
  // Only these manifest keys are shared. The id, cover, timestamps, board columns and zzUnknown
  // stay behind.
  EXPECT_EQ(c->files["book.json"],
            R"({"bookType":"fiction","revaro":"","structure":[{"id":"c1","scenes":[{"id":"s1","title":"First"}],)"
            R"("title":"One"}],"subtitle":"","synopsis":"","title":"Book"})");
}

// Details travel only with the switch that uses them: "advanced" needs bookPage to be true, and
// "parts" needs partsAlways. A false bookPage is still sent, while the string "yes" is dropped
// because it isn't a boolean. If nothing is left there is no "page" key at all.
TEST_F(SharedBook, PageSettingsTable) {
  struct Row {
    const char* matter;  // nullptr: no file
    const char* page;    // "" for no "page"
  } rows[] = {
      {nullptr, ""},
      {"not json", ""},
      {R"({"bookPage":false,"advanced":{"a":1}})", R"({"bookPage":false})"},
      {R"({"bookPage":true,"advanced":{"a":1}})", R"({"advanced":{"a":1},"bookPage":true})"},
      {R"({"bookPage":"yes","partsAlways":false,"parts":[1],"inserts":[2]})", ""},
      {R"({"partsAlways":true,"parts":[1],"inserts":null})", R"({"parts":[1],"partsAlways":true})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.matter ? r.matter : "none");
    // Removed for every row, so that a row without a file doesn't read the one before it.
    fs::remove(book / "book-matter.json");
    if (r.matter) spit(book / "book-matter.json", r.matter);
    auto set = collect_shared(book);
    ASSERT_TRUE(set);
    Json b = J((*set)["book.json"]);
    EXPECT_EQ(b.contains("page") ? json::write_compact(b["page"]) : "", r.page);
  }
}

TEST_F(SharedBook, WritingBookJsonBack) {
  // Each key follows its own rule: a null title leaves the old one, the subtitle and the empty
  // structure are taken over, and bookType is ignored, so the book stays "fiction".
  ASSERT_TRUE(write_shared(book, "book.json",
                           R"({"title":null,"subtitle":"Sub","bookType":"children","structure":[],"page":{"bookPage":true}})"));
  Json m = J(slurp(book / "manifest.json"));
  EXPECT_EQ(m["title"], "Book");
  EXPECT_EQ(m["subtitle"], "Sub");
  EXPECT_EQ(m["bookType"], "fiction");
  EXPECT_EQ(m["structure"], Json::array());
  EXPECT_NE(m["updatedAt"], "x");
  EXPECT_EQ(m["zzUnknown"], Json({{"keep", true}}));
  // Parsing and printing again gives the same bytes, so the manifest was saved in the usual pretty
  // form.
  EXPECT_EQ(slurp(book / "manifest.json"), json::write_pretty(m));
  // "page" goes to a file of its own, which gets a version number when it is created.
  EXPECT_EQ(slurp(book / "book-matter.json"), R"({"bookPage":true,"version":1})");

  // A damaged matter document stays byte for byte.
  spit(book / "book-matter.json", "{broken");
  ASSERT_TRUE(write_shared(book, "book.json", R"({"page":{"bookPage":false}})"));
  EXPECT_EQ(slurp(book / "book-matter.json"), "{broken");
  // Valid JSON but not an object changes only updatedAt.
  const std::string before = slurp(book / "manifest.json");
  ASSERT_TRUE(write_shared(book, "book.json", "[1,2]"));
  Json after = J(slurp(book / "manifest.json"));
  // With the old timestamp put back, the rest can be compared byte for byte.
  after["updatedAt"] = J(before)["updatedAt"];
  EXPECT_EQ(json::write_pretty(after), before);
}

// The merged manifest has to be readable before anything is saved. A chapter whose id is a number
// is refused, and the file on disk keeps its old bytes.
TEST_F(SharedBook, BookJsonThatWouldBreakTheManifestIsRefused) {
  const std::string before = slurp(book / "manifest.json");
  auto r = write_shared(book, "book.json", R"({"structure":[{"id":5}]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code_text(), "error");
  EXPECT_EQ(slurp(book / "manifest.json"), before);
  auto bad = write_shared(book, "book.json", "{");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code_text(), "error");
}

TEST_F(SharedBook, WritingOtherMembers) {
  // The folders a and b don't exist yet and are created on the way.
  ASSERT_TRUE(write_shared(book, "manuscript/a/b/c.md", "hello"));
  EXPECT_EQ(slurp(book / "manuscript/a/b/c.md"), "hello");
  // From the scenes folder two steps up lead out of the book into the temporary folder, which is
  // where the last check looks.
  auto r = write_shared(book, "scenes/../../evil.json", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "A shared book contains a file name that isn't allowed.");
  EXPECT_FALSE(fs::exists(tmp.path() / "evil.json"));
}

// History is kept in one folder per scene, named after the file without its extension. The first
// two calls can fall into the same millisecond, so a name made from the time alone would let the
// second replace the first. A scene name with a dot and a file that is no scene are not archived.
TEST_F(SharedBook, ArchivedVersionsInOneMillisecondBothSurvive) {
  archive_scene(book, "scenes/a_b.json", "one");
  archive_scene(book, "scenes/a_b.json", "two");
  archive_scene(book, "scenes/a.b.json", "dot");
  archive_scene(book, "comments.json", "no");
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(book / "history/a_b")) kept.push_back(slurp(e.path()));
  // Directory order is unspecified, so the contents are sorted before comparing.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"one", "two"}));
  EXPECT_FALSE(fs::exists(book / "history/a.b"));
  EXPECT_EQ(std::distance(fs::directory_iterator(book / "history"), fs::directory_iterator()), 1);
}

// A book arriving from a share gets a manifest that reads like any other: the
// given id and title, empty texts for what the sender left out, the default
// type when none came, a fresh cover.
TEST(ReceivedManifest, BuiltFromTheBookDetailsThatCame) {
  struct Case {
    const char* name;
    const char* book_json;
    const char* subtitle;
    const char* revaro;
    const char* synopsis;
    const char* book_type;
    std::size_t chapters;
    Json document;
  };
  const Case cases[] = {
      {"only a title", R"({"title":"Bare"})", "", "", "", "fiction", 0, nullptr},
      {"texts that are not texts", R"({"subtitle":null,"revaro":3,"synopsis":["x"],"structure":{}})", "", "", "",
       "fiction", 0, nullptr},
      {"everything", R"({"subtitle":"S","revaro":"R","synopsis":"Y","bookType":"children","document":{"kind":"x"},)"
                     R"("structure":[{"id":"c1","title":"One","scenes":[{"id":"s1","title":"First"}]}]})",
       "S", "R", "Y", "children", 1, Json{{"kind", "x"}}},
      {"not an object", R"([1,2])", "", "", "", "fiction", 0, nullptr},
  };
  for (const auto& c : cases) {
    // The title passed in wins: the first case brings "Bare" and still ends up as "Title".
    auto m = received_manifest(J(c.book_json), "id-1", "Title", "2026-01-02T03:04:05Z");
    ASSERT_TRUE(m) << c.name << ": " << m.error();
    // What is written reads back as a manifest, with the same values.
    auto back = commands::manifest_from_text(commands::manifest_to_pretty(*m));
    ASSERT_TRUE(back) << c.name << ": " << back.error();
    EXPECT_EQ(back->id, "id-1") << c.name;
    EXPECT_EQ(back->title, "Title") << c.name;
    EXPECT_EQ(back->subtitle, c.subtitle) << c.name;
    EXPECT_EQ(back->revaro, c.revaro) << c.name;
    EXPECT_EQ(back->synopsis, c.synopsis) << c.name;
    EXPECT_EQ(back->bookType, c.book_type) << c.name;
    EXPECT_EQ(back->structure.size(), c.chapters) << c.name;
    EXPECT_EQ(back->createdAt, "2026-01-02T03:04:05Z") << c.name;
    EXPECT_EQ(back->updatedAt, "2026-01-02T03:04:05Z") << c.name;
    EXPECT_EQ(back->coverImage.kind, "generated") << c.name;
    EXPECT_TRUE(back->coverImage.generatedSeed) << c.name;
    EXPECT_EQ(back->schemaVersion, 1u) << c.name;
    // The key is present in every case and holds null when the sender gave no document; at() would
    // throw if it were missing.
    EXPECT_EQ(back->extraKeys.at("document"), c.document) << c.name;
  }
  // A structure no manifest reads is refused rather than written.
  EXPECT_FALSE(received_manifest(J(R"({"structure":[{"id":"c1"}]})"), "id-1", "T", "x"));
  // A chapter has to be an object and, as the line before shows, an id alone isn't enough. This
  // differs from a structure that is no list at all, which simply gives a book without chapters.
  EXPECT_FALSE(received_manifest(J(R"({"structure":[7]})"), "id-1", "T", "x"));
}

}  // namespace
}  // namespace shared_files_test
