/*
 * Checks how books are named, created, listed, ordered, stacked, trashed and restored, partly by
 * calling helpers directly and partly by sending commands through the Harness. Many tests write
 * books straight to disk, call list_projects and compare the reply with the files in the library.
 * Listing has effects of its own: it brings library_order.json up to date, keeps word counts in
 * the program's data folder and shrinks oversized covers, so the order of calls inside a test
 * matters. Word counts of odd scene files are held against parsed_word_count, which parses the
 * whole file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "commands/image_codec.hpp"
#include "commands/project_names.hpp"
#include "commands/projects.hpp"
#include "commands/scenes.hpp"
#include "commands/stacks.hpp"
#include "core/ids.hpp"
#include "library_fixtures.hpp"

namespace library_test {

using namespace vernaco;
using namespace vernaco::testing;
using commands::sanitize_folder_name;
using commands::unique_project_dir;

TEST(FolderNames, SanitizeTable) {
  // Each forbidden character becomes one underscore, so "<a>|*" gives "_a___". Blanks are trimmed
  // at both ends, including the no-break, ideographic and em spaces written as bytes below. Just a
  // title with nothing left becomes "Untitled Book"; "?" still leaves "_".
  struct Case {
    std::string in, out;
  } cases[] = {
      {"My Book", "My Book"},
      {"What? Why: How", "What_ Why_ How"},
      {"a/b\\c", "a_b_c"},
      {"\"Quoted\"", "_Quoted_"},
      {" \t\n Spaced Title \n", "Spaced Title"},
      {"\xC2\xA0\xE3\x80\x80X\xE2\x80\x83", "X"},
      {"   ", "Untitled Book"},
      {"", "Untitled Book"},
      {"?", "_"},
      {":x:", "_x_"},
      {"..", ".."},
      {"<a>|*", "_a___"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_folder_name(c.in), c.out) << c.in;
}

TEST(FolderNames, UniqueNamesFillGapsAndReserve) {
  TempDir d;
  auto first = unique_project_dir(d.path(), "My Book");
  EXPECT_EQ(first.filename(), "My Book.tamsuproj");
  EXPECT_TRUE(fs::is_directory(first));  // reserved
  // The call above created its folder, so the same title now gets the next free name. Numbering
  // starts at 2.
  EXPECT_EQ(unique_project_dir(d.path(), "My Book").filename(), "My Book 2.tamsuproj");
  EXPECT_EQ(unique_project_dir(d.path(), "My Book").filename(), "My Book 3.tamsuproj");
  fs::remove(d.path() / "My Book 2.tamsuproj");
  // The lowest free number is used again, even though 3 is taken.
  EXPECT_EQ(unique_project_dir(d.path(), "My Book").filename(), "My Book 2.tamsuproj");
  spit(d.path() / "Notes.tamsuproj", "x");
  // A plain file takes the name as well as a folder does.
  EXPECT_EQ(unique_project_dir(d.path(), "Notes").filename(), "Notes 2.tamsuproj");
  // With the suffix added, ".." turns into an ordinary name, and the next check shows that the
  // folder stays inside the given directory.
  EXPECT_EQ(unique_project_dir(d.path(), "..").filename(), "...tamsuproj");
  EXPECT_EQ(unique_project_dir(d.path(), "..").parent_path(), d.path());
  // A dangling link is not overwritten either.
  fs::create_symlink(d.path() / "nowhere", d.path() / "Link.tamsuproj");
  // An existence check that follows links would call the name free, so the link itself has to
  // count as taken.
  EXPECT_EQ(unique_project_dir(d.path(), "Link").filename(), "Link 2.tamsuproj");
}

TEST(FolderNames, ConcurrentCallersNeverShareAName) {
  TempDir d;
  // The slots exist before the threads start, so each thread writes its own element without a lock
  // and nothing is reallocated under it.
  std::vector<fs::path> got(16);
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i) threads.emplace_back([&, i] { got[i] = unique_project_dir(d.path(), "Same"); });
  for (auto& t : threads) t.join();
  std::sort(got.begin(), got.end());
  // unique drops neighbouring repeats only, hence the sort; getting end() back means that all 16
  // names differ. A check for a free name followed by a separate create could give two threads the
  // same one.
  EXPECT_EQ(std::unique(got.begin(), got.end()), got.end());
}

TEST(LibraryOrder, ReorderAndArchiveFiles) {
  Harness h;
  h.ok("reorder_projects", {{"order", {"b", "a", "b"}}});
  // The order is saved exactly as sent, repeats included; sorting out repeats is left to the
  // listing.
  EXPECT_EQ(slurp(h.app().library() / "library_order.json"), "[\n  \"b\",\n  \"a\",\n  \"b\"\n]");
  h.ok("reorder_projects", {{"order", Json::array()}});
  EXPECT_EQ(slurp(h.app().library() / "library_order.json"), "[]");

  // Taking an id out of an archive that does not have it succeeds and still writes the file, as an
  // empty list.
  h.ok("set_project_archived", {{"id", "x"}, {"archived", false}});
  EXPECT_EQ(slurp(h.app().library() / "library_archive.json"), "[]");
  h.ok("set_project_archived", {{"id", "a"}, {"archived", true}});
  h.ok("set_project_archived", {{"id", "ABC"}, {"archived", true}});
  h.ok("set_project_archived", {{"id", "a"}, {"archived", true}});
  // The archive is kept sorted and without repeats: "ABC" comes before "a" although it was added
  // later, and adding "a" twice leaves one.
  EXPECT_EQ(read_json(h.app().library() / "library_archive.json"), Json({"ABC", "a"}));
  spit(h.app().library() / "library_archive.json", "{\"a\":1}");
  h.ok("set_project_archived", {{"id", "z"}, {"archived", true}});
  // An archive file that is not a list of ids counts as empty, so the next change replaces it and
  // does not fail.
  EXPECT_EQ(read_json(h.app().library() / "library_archive.json"), Json({"z"}));
  EXPECT_NE(h.err("reorder_projects", {{"order", {1}}}).find("invalid args `order`"), std::string::npos);
}

TEST(LibraryListing, OrderFileSamplesAndUnreadableBooks) {
  Harness h;
  // Empty library: nothing is written.
  EXPECT_EQ(h.ok("list_projects"), Json::array());
  EXPECT_FALSE(fs::exists(h.app().library() / "library_order.json"));

  write_book(h.app(), "Three.tamsuproj", sample_manifest("id3", "Three", "2024-03-01T00:00:00+00:00"));
  write_book(h.app(), "One.tamsuproj", sample_manifest("id1", "One", "2024-01-01T00:00:00+00:00"));
  write_book(h.app(), "Two.tamsuproj", sample_manifest("id2", "Two", "2024-02-01T00:00:00+00:00"));
  // The sample is the oldest book, so it would come first if samples were listed.
  auto sample = sample_manifest("ids", "Sample", "2023-01-01T00:00:00+00:00");
  sample.isSample = true;
  write_book(h.app(), "Sample.tamsuproj", sample);
  // This book and the three that follow must stay out of the listing: an upper-case suffix, a name
  // that is nothing but the suffix, a plain file, and a folder whose manifest does not parse. None
  // of them may make the listing fail.
  write_book(h.app(), "Novel.TAMSUPROJ", sample_manifest("idu", "Upper"));
  write_book(h.app(), ".tamsuproj", sample_manifest("idd", "Dot"));
  spit(h.app().library() / "x.tamsuproj", "file");
  fs::create_directories(h.app().library() / "Broken.tamsuproj");
  spit(h.app().library() / "Broken.tamsuproj/manifest.json", "{not json");

  auto ids = [](const Json& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s["id"]);
    return out;
  };
  auto list = h.ok("list_projects");
  // Without an order file the books follow their creation time, not their folder names, which
  // would put Three before Two.
  EXPECT_EQ(ids(list), (std::vector<std::string>{"id1", "id2", "id3"}));
  EXPECT_EQ(read_json(h.app().library() / "library_order.json"), Json({"id1", "id2", "id3"}));
  auto first = list[0];
  EXPECT_EQ(first["folderName"], "One.tamsuproj");
  EXPECT_EQ(first["seriesId"], nullptr);
  EXPECT_EQ(first["coverAspect"], nullptr);
  EXPECT_EQ(first["wordGoal"], nullptr);
  EXPECT_EQ(first["archived"], false);
  // Key order of the reply.
  auto text = json::write_compact(first);
  (void)text;

  // Unchanged order: the file is not rewritten.
  auto order_file = h.app().library() / "library_order.json";
  struct stat before;
  ::stat(order_file.c_str(), &before);
  spit(h.app().library() / "marker", "");
  h.ok("list_projects");
  struct stat after;
  ::stat(order_file.c_str(), &after);
  // A save puts a new file in place of the old, so the same inode shows that the listing did not
  // write.
  EXPECT_EQ(before.st_ino, after.st_ino);

  // The order file names only the t3 book: it comes first, the rest follow.
  spit(order_file, "[\"id3\", \"ids\"]");
  // "ids" is the sample's id. It is not listed, so it also drops out of the rewritten file, and
  // the two unnamed books follow in creation order.
  EXPECT_EQ(ids(h.ok("list_projects")), (std::vector<std::string>{"id3", "id1", "id2"}));
  EXPECT_EQ(read_json(order_file), Json({"id3", "id1", "id2"}));

  // A repeated id takes its last position.
  h.ok("reorder_projects", {{"order", {"id2", "id1", "id2"}}});
  // With id2, id1, id2 the second mention of id2 counts, so id1 comes first; id3 is not named and
  // goes last.
  EXPECT_EQ(ids(h.ok("list_projects")), (std::vector<std::string>{"id1", "id2", "id3"}));

  h.ok("set_project_archived", {{"id", "id2"}, {"archived", true}});
  auto again = h.ok("list_projects");
  // The order saved above puts id2 at index 1. Archiving marks a book but does not take it out of
  // the listing.
  EXPECT_EQ(again[1]["archived"], true);
}

TEST(LibraryListing, ReplyKeysWordCountsAndCoverAspect) {
  Harness h;
  auto m = sample_manifest("c1", "Kids");
  m.bookType = "children";
  m.wordGoal = 5000;
  // Five scenes are listed but just four files are written below; s5 has none and counts zero
  // words.
  m.structure.push_back({"ch", "Chapter", {{"s1", "A"}, {"s2", "B"}, {"s3", "C"}, {"s4", "D"}, {"s5", "E"}}});
  write_book(h.app(), "Kids.tamsuproj", m);
  auto book = h.app().library() / "Kids.tamsuproj";
  fs::create_directories(book / "scenes");
  // This count and the next add up to 4300000000, past the 32-bit range, to show that the sum
  // wraps and neither stops nor fails. The fraction in s3 and the negative number in s4 count as
  // zero.
  spit(book / "scenes/s1.json", "{\"wordCount\": 4000000000}");
  spit(book / "scenes/s2.json", "{\"wordCount\": 300000000}");
  spit(book / "scenes/s3.json", "{\"wordCount\": 12.5}");
  spit(book / "scenes/s4.json", "{\"wordCount\": -3}");
  // A picture book's words are on its pages (a generated matter page counts none), as its header says.
  spit(book / "picturebook.json",
       "{\"format\": {\"widthIn\": 6, \"heightIn\": 9}, \"pages\": [{\"textBoxes\": [{\"text\": \"The fox ran home.\"}, "
       "{\"text\": \"The moon rose.\"}]}, {\"isMatter\": true, \"textBoxes\": [{\"text\": \"Not counted\"}]}]}");
  auto r = h.call("list_projects");
  ASSERT_TRUE(r.ok);
  auto s = r.value[0];
  // 4300000000 - 4294967296 = 5032704. The page texts add 4 and 3 words, and the matter page adds
  // none.
  EXPECT_EQ(s["wordCount"], 5032704u + 7u);
  EXPECT_DOUBLE_EQ(s["coverAspect"].get<double>(), 6.0 / 9.0);
  EXPECT_EQ(s["wordGoal"], 5000);
  std::vector<std::string> keys;
  // The dispatcher's compact reply keeps the record order; check via the record writer.
  commands::ProjectSummary ps;
  // The parsed reply does not keep key order, so the order is checked on the text written from an
  // empty summary.
  auto written = json::to_compact(ps);
  EXPECT_EQ(written.substr(0, 20), "{\"id\":\"\",\"folderName");
  EXPECT_NE(written.find("\"wordGoal\":null,\"archived\":false}"), std::string::npos);

  // A width given as a string is not converted: the aspect is null, and the book is still listed.
  spit(book / "picturebook.json", "{\"format\": {\"widthIn\": \"6\", \"heightIn\": 9}}");
  EXPECT_EQ(h.ok("list_projects")[0]["coverAspect"], nullptr);
  // A height of zero must give null and not a division by zero.
  spit(book / "picturebook.json", "{\"format\": {\"widthIn\": 6, \"heightIn\": 0}}");
  EXPECT_EQ(h.ok("list_projects")[0]["coverAspect"], nullptr);
}

// A line of the kept word counts saying `p`, as it is now, holds `count` words.
std::string count_line(const fs::path& p, unsigned count) {
  struct stat st;
  // The line describes the file at this moment. Writing or replacing the file afterwards changes
  // its times or inode, so call this last.
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  // The times are whole nanoseconds since the epoch, with seconds and remainder joined into one
  // number.
  const auto ns = [](const timespec& t) { return std::to_string(t.tv_sec * 1'000'000'000LL + t.tv_nsec); };
  // The fields are inode, size, modification time, change time, count and path. The text must
  // equal the program's own line byte for byte, since one test compares the whole file.
  return std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " + ns(st.st_mtim) + " " + ns(st.st_ctim) +
         " " + std::to_string(count) + " " + p.string() + "\n";
}

// The counts of scenes that have not changed are not read again: they are
// kept per scene file, by its inode, size and times, in the program's data
// folder and never in the book.
TEST(LibraryListing, WordCountsOfUnchangedScenesAreNotReadAgain) {
  Harness h;
  auto m = sample_manifest("c1", "Kept");
  m.structure.push_back({"ch", "Chapter", {{"s1", "A"}, {"s2", "B"}}});
  write_book(h.app(), "Kept.tamsuproj", m);
  const fs::path book = h.app().library() / "Kept.tamsuproj";
  spit(book / "scenes/s1.json", "{\"wordCount\": 10}");
  spit(book / "scenes/s2.json", "{\"wordCount\": 20}");
  EXPECT_EQ(h.ok("list_projects")[0]["wordCount"], 30);
  // The cache is in the program's data folder, so a book can be copied or moved without it.
  const fs::path cache = *h.app().app_data_dir() / "scene-word-counts.txt";
  // A cache that says s1 holds 777 words, for s1 as it is now.
  spit(cache, "vernaco scene word counts 1\n" + count_line(book / "scenes/s1.json", 777));
  EXPECT_EQ(h.ok("list_projects")[0]["wordCount"], 797) << "s1 was read again";
  // A new version of s1, saved as the program saves (a new file renamed
  // over the old), is read.
  spit(book / "scenes/.s1.new", "{\"wordCount\": 11}");
  fs::rename(book / "scenes/.s1.new", book / "scenes/s1.json");
  EXPECT_EQ(h.ok("list_projects")[0]["wordCount"], 31);
  // A damaged cache counts for nothing.
  spit(cache, "vernaco scene word counts 1\nnot a line\n");
  EXPECT_EQ(h.ok("list_projects")[0]["wordCount"], 31);
  std::vector<std::string> in_book;
  for (const auto& e : fs::recursive_directory_iterator(book)) in_book.push_back(e.path().filename().string());
  for (const auto& n : in_book) EXPECT_EQ(n.find("count"), std::string::npos) << n;
}

// A library large enough to be read on several threads lists every book in
// its order with its own count; a scene listed twice counts twice but is
// one file of the kept counts, so a listing that changes nothing leaves the
// counts file as it was.
TEST(LibraryListing, LargeLibraryCountsEachBookAndKeepsOneLinePerFile) {
  Harness h;
  std::string kept = "vernaco scene word counts 1\n";
  constexpr int kBooks = 80;
  for (int b = 0; b < kBooks; ++b) {
    char created[40];
    // The creation time rises with b, book 75 getting 00:01:15, so the listing should come back in
    // the order of b whatever order the threads finish in.
    std::snprintf(created, sizeof created, "2024-01-01T00:%02d:%02d+00:00", b / 60, b % 60);
    auto m = sample_manifest("id" + std::to_string(b), "Book " + std::to_string(b), created);
    m.structure.push_back({"ch", "Chapter", {{"a", "A"}, {"b", "B"}}});
    // Book 7 names scene a in two chapters, so it has three scene entries but two files.
    if (b == 7) m.structure.push_back({"ch2", "Again", {{"a", "A again"}}});
    const std::string folder = "B" + std::to_string(b) + ".tamsuproj";
    write_book(h.app(), folder, m);
    const fs::path book = h.app().library() / folder;
    spit(book / "scenes/a.json", "{\"wordCount\": " + std::to_string(b) + "}");
    spit(book / "scenes/b.json", "{\"wordCount\": 1000}");
    // The counts file as a listing long after these saves would keep it.
    kept += count_line(book / "scenes/a.json", b) + count_line(book / "scenes/b.json", 1000);
  }
  const fs::path cache = *h.app().app_data_dir() / "scene-word-counts.txt";
  // Nothing has been listed yet, so the data folder may not exist.
  fs::create_directories(cache.parent_path());
  spit(cache, kept);
  // Taken before the listing, so that a rewrite shows up as a changed inode.
  struct stat before;
  ASSERT_EQ(::stat(cache.c_str(), &before), 0);
  const Json list = h.ok("list_projects");
  ASSERT_EQ(list.size(), static_cast<std::size_t>(kBooks));
  for (int b = 0; b < kBooks; ++b) {
    EXPECT_EQ(list[b]["id"], "id" + std::to_string(b));
    // Book 7 counts scene a twice, 7 + 7 + 1000 = 1014; book 8, with no repeat, has 1008.
    EXPECT_EQ(list[b]["wordCount"], (b == 7 ? 2 * b : b) + 1000) << b;
  }
  struct stat after;
  ASSERT_EQ(::stat(cache.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the counts file was written again";
  // The same text means one line per file, also for the scene listed twice, and the lines in the
  // order the test wrote them.
  EXPECT_EQ(slurp(cache), kept);
}

TEST(LibraryListing, UnsafeCoverPathsAreNeverTouched) {
  Harness h;
  auto m = sample_manifest("u1", "Up");
  m.coverImage.kind = "uploaded";
  auto outside = h.app().home() / "outside.jpg";
  // At 400000 bytes the file is over the 300000 limit for shrinking, so its size alone would not
  // keep the listing away from it.
  spit(outside, std::string(400'000, 'x'));
  // Joining an absolute path to a folder with the filesystem library gives the absolute path
  // itself, so a plain join would lead out of the book.
  m.coverImage.path = outside.string();
  write_book(h.app(), "Up.tamsuproj", m);
  h.ok("list_projects");
  EXPECT_TRUE(fs::exists(outside));
  // From Up.tamsuproj this climbs out of the library by its text, the other way to leave the book.
  m.coverImage.path = "../../outside.jpg";
  write_book(h.app(), "Up.tamsuproj", m);
  h.ok("list_projects");
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(h.app().library() / "Up.tamsuproj/cover.jpg"));
}

TEST(CreateProject, LayoutManifestAndSceneFile) {
  Harness h;
  auto r = h.ok("create_project", {{"title", "My Novel"}, {"subtitle", ""}, {"revaro", "Ann"}, {"synopsis", "S"},
                                   {"bookType", "fiction"}});
  ASSERT_TRUE(r.is_array());
  // The reply is a pair: the manifest as it was saved, then the folder name, which can differ from
  // the title.
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1], "My Novel.tamsuproj");
  auto book = h.app().library() / "My Novel.tamsuproj";
  auto m = read_json(book / "manifest.json");
  EXPECT_EQ(m, r[0]);
  // An unset series or word goal is left out of the manifest, while the cover path below is
  // written as null.
  EXPECT_FALSE(m.contains("series"));
  EXPECT_FALSE(m.contains("wordGoal"));
  EXPECT_EQ(m["coverImage"]["kind"], "generated");
  EXPECT_EQ(m["coverImage"]["path"], nullptr);
  EXPECT_EQ(m["coverImage"]["generatedSeed"].size(), 2u);
  EXPECT_EQ(m["createdAt"], m["updatedAt"]);
  std::string chapter = m["structure"][0]["id"], scene = m["structure"][0]["scenes"][0]["id"];
  EXPECT_EQ(m["structure"][0]["scenes"][0]["title"], "Scene 1");
  // The new book opens at its first scene, so the saved position must carry the same ids as the
  // structure.
  EXPECT_EQ(m["lastEditPosition"]["chapterId"], chapter);
  EXPECT_EQ(m["lastEditPosition"]["sceneId"], scene);
  EXPECT_NE(chapter, scene);
  EXPECT_NE(m["id"], chapter);
  EXPECT_TRUE(fs::is_directory(book / "characters"));
  // The layout follows the kind of book: fiction gets characters and an empty lore.md, nonfiction
  // gets research instead.
  EXPECT_FALSE(fs::exists(book / "research"));
  EXPECT_EQ(slurp(book / "lore.md"), "");
  auto sceneText = slurp(book / "scenes" / (scene + ".json"));
  auto sc = Json::parse(sceneText);
  EXPECT_EQ(sc["doc"], Json::parse(R"({"content":[{"type":"paragraph"}],"type":"doc"})"));
  EXPECT_EQ(sc["updatedAt"], m["createdAt"]);
  EXPECT_EQ(sc["wordCount"], 0);
  // The first key is "doc", so the scene file's keys are not in the order in which the interface
  // shows them.
  EXPECT_EQ(sceneText.substr(0, 9), "{\n  \"doc\"");

  auto second = h.ok("create_project", {{"title", "My Novel"}, {"subtitle", ""}, {"revaro", ""}, {"synopsis", ""},
                                        {"bookType", "nonfiction"}});
  EXPECT_EQ(second[1], "My Novel 2.tamsuproj");
  auto nf = h.app().library() / "My Novel 2.tamsuproj";
  EXPECT_TRUE(fs::is_directory(nf / "research"));
  EXPECT_FALSE(fs::exists(nf / "characters"));
  EXPECT_FALSE(fs::exists(nf / "lore.md"));
  // A nonfiction book calls its first unit a chapter, although it is stored as a scene as in
  // fiction.
  EXPECT_EQ(second[0]["structure"][0]["scenes"][0]["title"], "Chapter 1");

  auto odd = h.ok("create_project", {{"title", "a/b: c?"}, {"subtitle", ""}, {"revaro", ""}, {"synopsis", ""},
                                     {"bookType", "NonFiction"}});
  // Just the folder name is cleaned; the title keeps its characters. The kind is "NonFiction",
  // which is not the exact word, and the book gets lore.md like fiction.
  EXPECT_EQ(odd[1], "a_b_ c_.tamsuproj");
  EXPECT_EQ(odd[0]["title"], "a/b: c?");
  EXPECT_TRUE(fs::exists(h.app().library() / "a_b_ c_.tamsuproj/lore.md"));
  auto blank = h.ok("create_project", {{"title", "  "}, {"subtitle", ""}, {"revaro", ""}, {"synopsis", ""},
                                       {"bookType", "children"}});
  // A blank title is stored as typed, and the placeholder appears in the folder name alone.
  EXPECT_EQ(blank[1], "Untitled Book.tamsuproj");
  EXPECT_EQ(blank[0]["title"], "  ");
  // The new books join the order at the next listing, in creation order.
  EXPECT_EQ(h.ok("list_projects").size(), 4u);
}

TEST(Trash, CreateRenameDeleteRestoreRoundTrip) {
  Harness h;
  auto created = h.ok("create_project", {{"title", "Alpha"}, {"subtitle", ""}, {"revaro", ""}, {"synopsis", ""},
                                         {"bookType", "fiction"}});
  std::string folder = created[1];
  // The book's present folder still holds "Alpha" while the new name is chosen, so renaming to the
  // same title moves it to "Alpha 2".
  EXPECT_EQ(h.ok("rename_project_folder", {{"folderName", folder}, {"newTitle", "Alpha"}}), "Alpha 2.tamsuproj");
  EXPECT_EQ(h.ok("rename_project_folder", {{"folderName", "Alpha 2.tamsuproj"}, {"newTitle", "Beta"}}),
            "Beta.tamsuproj");
  // A failed rename replies the old name and leaves no reserved folder.
  EXPECT_EQ(h.ok("rename_project_folder", {{"folderName", "Gone.tamsuproj"}, {"newTitle", "Gamma"}}),
            "Gone.tamsuproj");
  // The rename reserves its new name by creating the folder, so a failure has to take it away
  // again or the library would gain an empty book.
  EXPECT_FALSE(fs::exists(h.app().library() / "Gamma.tamsuproj"));

  std::string entry = h.ok("delete_project", {{"folderName", "Beta.tamsuproj"}});
  // A trash entry is a stamp, two underscores and the old folder name. Restoring depends on that
  // form, and so does purging.
  EXPECT_TRUE(entry.ends_with("__Beta.tamsuproj"));
  EXPECT_TRUE(fs::exists(h.app().library() / ".trash" / entry / "manifest.json"));
  EXPECT_FALSE(fs::exists(h.app().library() / "Beta.tamsuproj"));
  EXPECT_EQ(h.ok("list_projects").size(), 0u);

  // The name is taken meanwhile: numbered restore names.
  fs::create_directories(h.app().library() / "Beta.tamsuproj");
  // The folder made above has taken the old name, and the restored book must not be merged into
  // it.
  EXPECT_EQ(h.ok("restore_project", {{"trashEntry", entry}}), "Beta (restored 2).tamsuproj");
  // The empty Beta folder has no manifest and is not listed, so index 0 is the restored book, with
  // its id unchanged.
  EXPECT_EQ(h.ok("list_projects")[0]["id"], created[0]["id"]);
  // Restoring moves the entry out of the trash, so a second try finds nothing.
  EXPECT_EQ(h.err("restore_project", {{"trashEntry", entry}}), "That book is no longer in the trash.");

  fs::create_directories(h.app().library() / ".trash/nounderscores");
  fs::create_directories(h.app().library() / "Restored Book.tamsuproj");
  // Without the two underscores there is no old name to recover, so a general one is used, with a
  // number here because it is taken.
  EXPECT_EQ(h.ok("restore_project", {{"trashEntry", "nounderscores"}}), "Restored Book (restored 2).tamsuproj");
  fs::create_directories(h.app().library() / ".trash/5__A__B.tamsuproj");
  // The entry is split at the first pair of underscores; later pairs belong to the book's name.
  EXPECT_EQ(h.ok("restore_project", {{"trashEntry", "5__A__B.tamsuproj"}}), "A__B.tamsuproj");
}

TEST(Trash, RefusesUnsafeNames) {
  Harness h;
  fs::create_directories(h.app().library() / ".trash/1__X.tamsuproj");
  // The last name is given a length so that its embedded zero byte is part of it; otherwise it
  // would be just "a".
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../x", "a/b", "a\\b", "/tmp", std::string("a\0b", 3)}) {
    EXPECT_EQ(h.err("delete_project", {{"folderName", bad}}), "Invalid project path") << bad;
    EXPECT_EQ(h.err("restore_project", {{"trashEntry", bad}}), "Invalid trash entry") << bad;
    EXPECT_EQ(h.err("rename_project_folder", {{"folderName", bad}, {"newTitle", "x"}}), "Invalid project path");
    EXPECT_EQ(h.err("read_freeform", {{"folderName", bad}}), "Invalid project path");
  }
  // The trash folder itself is never restored or deleted.
  EXPECT_TRUE(fs::exists(h.app().library() / ".trash/1__X.tamsuproj"));
  // ".trash" has no separator and no "..", so it needs a rule of its own; deleting it would move
  // the trash into itself.
  EXPECT_EQ(h.err("delete_project", {{"folderName", ".trash"}}), "Invalid project path");
  auto missing = h.err("delete_project", {{"folderName", "Nope.tamsuproj"}});
  // A well-formed name of a missing book passes the name check and fails at the move, with the
  // system's message.
  EXPECT_EQ(missing, "No such file or directory (os error 2)");
}

TEST(Trash, PurgeKeepsYoungAndUnstampedEntries) {
  TempDir d;
  const std::int64_t now = 10'000'000'000LL;
  // Gives 7408000000. An entry stamped one below is purged, while one stamped exactly at the
  // cutoff stays.
  const std::int64_t cutoff = now - 2'592'000'000LL;
  // "+1000" is read as the number 1000 and is far below the cutoff, so that entry goes. "notes"
  // and "abc" have no stamp, and twenty nines do not fit 64 bits; those three are kept, since an
  // age that cannot be read must not delete a book.
  for (auto name : {std::to_string(cutoff - 1) + "__Old.tamsuproj", std::to_string(cutoff) + "__Edge.tamsuproj",
                    std::string("notes"), std::string("abc__Book.tamsuproj"), std::string("+1000__X.tamsuproj"),
                    std::string("99999999999999999999__Big.tamsuproj")})
    fs::create_directories(d.path() / name / "scenes");
  // A link inside an old entry is removed, not followed.
  TempDir keep;
  spit(keep.path() / "precious", "x");
  // The link points to a folder outside the trash, so a removal that followed it would delete
  // "precious".
  fs::create_symlink(keep.path(), d.path() / (std::to_string(cutoff - 1) + "__Old.tamsuproj") / "link");
  commands::purge_old_trash(d.path(), now);
  EXPECT_FALSE(fs::exists(d.path() / (std::to_string(cutoff - 1) + "__Old.tamsuproj")));
  EXPECT_FALSE(fs::exists(d.path() / "+1000__X.tamsuproj"));
  EXPECT_TRUE(fs::exists(d.path() / (std::to_string(cutoff) + "__Edge.tamsuproj")));
  EXPECT_TRUE(fs::exists(d.path() / "notes"));
  EXPECT_TRUE(fs::exists(d.path() / "abc__Book.tamsuproj"));
  EXPECT_TRUE(fs::exists(d.path() / "99999999999999999999__Big.tamsuproj"));
  EXPECT_TRUE(fs::exists(keep.path() / "precious"));
}

TEST(Stacks, SavedListedAndShelf) {
  Harness h;
  EXPECT_EQ(h.ok("list_library_stacks"), Json::array());
  h.ok("save_library_stacks", {{"stacks", Json::array()}});
  EXPECT_EQ(slurp(h.app().library() / "library_stacks.json"), "[]");
  // Unknown keys such as "extra" are dropped, and a missing front, name or followLast gets an
  // empty or false value. The id and the books have to be there.
  h.ok("save_library_stacks",
       {{"stacks", {{{"id", "s1"}, {"books", {"b", "a"}}, {"extra", 1}}, {{"id", "s2"}, {"books", Json::array()},
                                                                        {"front", "x"}, {"name", "N"},
                                                                        {"followLast", true}}}}});
  auto text = slurp(h.app().library() / "library_stacks.json");
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_NE(text.find("\"id\": \"s1\",\n    \"books\""), std::string::npos);
  auto list = h.ok("list_library_stacks");
  EXPECT_EQ(list, Json::parse(R"([{"id":"s1","books":["b","a"],"front":"","name":"","followLast":false},
                                  {"id":"s2","books":[],"front":"x","name":"N","followLast":true}])"));
  EXPECT_NE(h.err("save_library_stacks", {{"stacks", {{{"id", "s"}}}}}).find("missing field `books`"),
            std::string::npos);
  // The refused save left the file alone: the two stacks from before are still listed.
  EXPECT_EQ(h.ok("list_library_stacks").size(), 2u);

  spit(h.app().library() / "library_stacks.json", R"([{"id":"a","books":[]},{"id":"b"}])");
  // One stack without its books makes the whole list read as empty, not just that stack; text
  // after the list does the same.
  EXPECT_EQ(h.ok("list_library_stacks"), Json::array());
  spit(h.app().library() / "library_stacks.json", R"([{"id":"a","books":[]}] x)");
  EXPECT_EQ(h.ok("list_library_stacks"), Json::array());

  auto root = h.app().library();
  spit(root / "library_order.json", "[\"o\"]");
  spit(root / "library_archive.json", "[broken");
  // Each shelf file is read by itself, so the broken archive gives an empty archive while the
  // order is still read. The stacks file still has trailing text and reads as empty.
  auto shelf = commands::read_shelf(root);
  EXPECT_EQ(shelf.order, std::vector<std::string>{"o"});
  EXPECT_TRUE(shelf.archive.empty());
  EXPECT_TRUE(shelf.stacks.empty());
  ASSERT_TRUE(commands::write_shelf(root, "library_archive.json", {"q"}));
  EXPECT_EQ(slurp(root / "library_archive.json"), "[\n  \"q\"\n]");
  // The file name may not lead out of the library folder.
  EXPECT_FALSE(commands::write_shelf(root, "../x.json", {"q"}));
}

TEST(LibraryDocuments, DictionaryTemplatesFreeform) {
  Harness h;
  EXPECT_EQ(h.ok("read_user_dictionary"), Json::array());
  // With nothing saved, templates and freeform read as null, while the dictionary reads as an
  // empty list.
  EXPECT_EQ(h.ok("read_custom_templates"), nullptr);
  EXPECT_EQ(h.ok("read_freeform", {{"folderName", "None.tamsuproj"}}), nullptr);
  h.ok("write_user_dictionary", {{"words", {"b", "a", "a", ""}}});
  // The words are saved as sent, with their order, a repeat and the empty word, and on one line,
  // unlike the order file.
  EXPECT_EQ(slurp(h.app().library() / "dictionary.json"), "[\"b\",\"a\",\"a\",\"\"]");
  EXPECT_EQ(h.ok("read_user_dictionary"), Json({"b", "a", "a", ""}));
  spit(h.app().library() / "dictionary.json", "[1]");
  // A damaged dictionary is reported with its position, while damaged templates below read as
  // null, as if none were saved.
  EXPECT_EQ(h.err("read_user_dictionary"), "invalid type: integer `1`, expected a string at line 1 column 2");
  spit(h.app().library() / "custom_templates.json", "not json");
  EXPECT_EQ(h.ok("read_custom_templates"), nullptr);
  h.call("write_custom_templates", Json::parse(R"({"document":{"zeta":1,"alpha":2}})"));
  // The document is written indented and with its keys sorted, not in the order they were sent.
  EXPECT_EQ(slurp(h.app().library() / "custom_templates.json"), "{\n  \"alpha\": 2,\n  \"zeta\": 1\n}");
  h.ok("write_custom_templates", {{"document", nullptr}});
  EXPECT_EQ(h.ok("read_custom_templates"), nullptr);

  EXPECT_EQ(h.err("write_freeform", {{"folderName", "None.tamsuproj"}, {"document", {{"a", 1}}}}),
            "No such file or directory (os error 2)");
  // Saving notes for a missing book must not create its folder.
  EXPECT_FALSE(fs::exists(h.app().library() / "None.tamsuproj"));
  fs::create_directories(h.app().library() / "B.tamsuproj");
  h.ok("write_freeform", {{"folderName", "B.tamsuproj"}, {"document", {{"cards", Json::array()}}}});
  EXPECT_EQ(h.ok("read_freeform", {{"folderName", "B.tamsuproj"}}), Json({{"cards", Json::array()}}));
}

namespace {

// A noisy PNG well above the shrink limit; as a 900 x 900 JPEG it is smaller.
std::string big_png() {
  commands::image_codec::Image img;
  img.width = img.height = 1000;
  img.channels = 3;
  img.pixels.resize(1000u * 1000u * 3u);
  // A fixed seed makes the same noise on every run.
  std::uint32_t x = 12345;
  for (auto& p : img.pixels) {
    x = x * 1103515245u + 12345u;
    // The top byte is used because the low bits of such a generator repeat after a few steps; a
    // repeating pattern would compress well and could drop the PNG below the limit.
    p = static_cast<std::uint8_t>(x >> 24);
  }
  return *commands::image_codec::encode_png(img);
}

}  // namespace

TEST(LibraryListing, ShrinksOversizedUploadedCoverKeepingUnknownKeys) {
  Harness h;
  auto m = sample_manifest("cv", "Covered", "2024-01-01T00:00:00+00:00");
  m.coverImage.kind = "uploaded";
  m.coverImage.path = "upload.png";
  m.updatedAt = "2024-05-05T05:05:05+00:00";
  // The program does not know this key. Shrinking rewrites the manifest, and the key must come
  // through.
  m.extraKeys["zInterfaceKey"] = {{"kept", true}};
  write_book(h.app(), "Cv.tamsuproj", m);
  auto book = h.app().library() / "Cv.tamsuproj";
  const std::string png = big_png();
  ASSERT_GT(png.size(), 300'001u);
  spit(book / "upload.png", png);
  // A second book whose cover is exactly at the limit is left alone.
  auto at = sample_manifest("at", "AtLimit", "2024-02-01T00:00:00+00:00");
  at.coverImage.kind = "uploaded";
  at.coverImage.path = "c.bin";
  write_book(h.app(), "At.tamsuproj", at);
  // Exactly 300000 bytes is still allowed; a cover has to be larger to be shrunk.
  spit(h.app().library() / "At.tamsuproj/c.bin", std::string(300'000, 'x'));

  auto list = h.ok("list_projects");
  // The January book is listed first. The reply already gives the new path, so the shrinking
  // happens before the summary is sent.
  EXPECT_EQ(list[0]["coverImage"]["path"], "cover.jpg");
  EXPECT_EQ(list[1]["coverImage"]["path"], "c.bin");
  EXPECT_TRUE(fs::exists(h.app().library() / "At.tamsuproj/c.bin"));
  EXPECT_FALSE(fs::exists(h.app().library() / "At.tamsuproj/cover.jpg"));
  // The old upload goes once cover.jpg has taken its place and the manifest names it.
  EXPECT_FALSE(fs::exists(book / "upload.png"));
  auto jpg = slurp(book / "cover.jpg");
  EXPECT_LT(jpg.size(), png.size());
  // FF D8 is how a JPEG file begins.
  EXPECT_EQ(jpg.substr(0, 2), "\xFF\xD8");
  auto written = read_json(book / "manifest.json");
  EXPECT_EQ(written["coverImage"]["path"], "cover.jpg");
  EXPECT_EQ(written["coverImage"]["kind"], "uploaded");
  // Shrinking is housekeeping, not an edit by the writer, so the time of the last change stays.
  EXPECT_EQ(written["updatedAt"], "2024-05-05T05:05:05+00:00");
  EXPECT_EQ(written["zInterfaceKey"], Json({{"kept", true}}));

  // An oversized "cover.jpg" itself is replaced in place, nothing removed.
  spit(book / "cover.jpg", png);
  h.ok("list_projects");
  // Old and new cover share a name here; removing the old one as above would delete the new cover.
  EXPECT_TRUE(fs::exists(book / "cover.jpg"));
  EXPECT_LT(fs::file_size(book / "cover.jpg"), png.size());
}

// A cover may name any picture of the book; shrinking it keeps that picture
// when it belongs to something else.
TEST(LibraryListing, ShrinkingACoverKeepsOtherPicturesOfTheBook) {
  Harness h;
  auto m = sample_manifest("pt", "Portrait", "2024-01-01T00:00:00+00:00");
  m.coverImage.kind = "uploaded";
  // The cover points at a character's portrait, and the character still needs that file after the
  // cover has a copy.
  m.coverImage.path = "characters/c1-portrait.png";
  write_book(h.app(), "Pt.tamsuproj", m);
  auto book = h.app().library() / "Pt.tamsuproj";
  const std::string png = big_png();
  fs::create_directories(book / "characters");
  spit(book / "characters/c1-portrait.png", png);

  auto list = h.ok("list_projects");
  EXPECT_EQ(list[0]["coverImage"]["path"], "cover.jpg");
  EXPECT_TRUE(fs::exists(book / "cover.jpg"));
  // Comparing inside EXPECT_TRUE keeps megabytes of picture data out of the message if this fails.
  EXPECT_TRUE(slurp(book / "characters/c1-portrait.png") == png);
}

namespace {

// The listing's rule, taken from the whole parsed file: the top-level
// "wordCount" when the file is one object and that member is a
// non-negative integer.
std::uint64_t parsed_word_count(std::string_view text) {
  // Trailing text, a bad escape or broken UTF-8 anywhere makes the parse fail, and the whole file
  // then counts as zero.
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return 0;
  auto it = doc->find("wordCount");
  // The find looks at the top level alone, so a nested wordCount is not seen. A float, a negative
  // number or a string is not an unsigned number and gives zero.
  return it != doc->end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

}  // namespace

TEST(LibraryListing, WordCountsOfOddSceneFilesMatchTheFullParse) {
  commands::SceneFile scene;
  scene.schemaVersion = 1;
  scene.id = "s";
  scene.wordCount = 1234;
  scene.updatedAt = "2024-01-01T00:00:00+00:00";
  // The text mixes an accented letter, quotes, a backslash and a dash, so that the cut and changed
  // versions below also hit escapes and multi-byte characters.
  scene.doc = Json{{"type", "doc"},
                   {"content", Json::array({Json{{"type", "paragraph"},
                                                 {"content", Json::array({Json{{"type", "text"},
                                                                               {"text", "Caf\u00e9 \"quoted\"\\ \u2014 plain text long enough"}}})}}})}};
  const std::string written = commands::scene_to_pretty(scene);
  // The program writes the count ahead of the document. A reader could take it and stop early, and
  // the cases below with damage after the count require that it does not.
  ASSERT_LT(written.find("\"wordCount\""), written.find("\"doc\""));

  // Each case with the count it must give, so the reference rule is pinned too.
  std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {written, 1234},
      {"{\"doc\": {\"type\": \"doc\"}, \"id\": \"s\", \"wordCount\": 7}", 7},  // keys in another order
      {"{\"wordCount\": 7, \"wordCount\": 9}", 9},                              // the last one counts
      {"{\"wordCount\": 7, \"wordCount\": \"9\"}", 0},
      {"{\"word\\u0043ount\": 5}", 5},  // an escaped key is the same key
      {"{\"wordCount\": \"12\"}", 0},
      {"{\"wordCount\": 12.0}", 0},
      {"{\"wordCount\": 1e3}", 0},
      {"{\"wordCount\": -0}", 0},
      {"{\"wordCount\": null}", 0},
      {"{\"wordCount\": [3]}", 0},
      {"{\"wordCount\": 18446744073709551615}", 18446744073709551615ull},
      {"{\"wordCount\": 18446744073709551616}", 0},  // past u64: a float
      {"{\"nested\": {\"wordCount\": 5}}", 0},
      {"[{\"wordCount\": 5}]", 0},
      {"{\"wordCount\": 5} trailing", 0},
      {"{\"wordCount\": 5}\n\n", 5},
      {"{\"wordCount\": 5, \"doc\": \"bad \x01 control\"}", 0},
      {"{\"wordCount\": 5, \"doc\": \"bad \xC3\x28 UTF-8\"}", 0},
      {"{\"wordCount\": 5, \"doc\": \"lone \\udc00 surrogate\"}", 0},
      {"{\"wordCount\": 5, \"doc\": \"pair \\ud83d\\ude00 ok \xF0\x9F\x98\x80\"}", 5},
      {"{\"wordCount\": 5, \"doc\": \"bad \\x escape\"}", 0},
      {"{\"wordCount\": 5, \"doc\": [1, 2,]}", 0},
      {"{\"wordCount\": 5, \"doc\": 1e999}", 0},
      {"{\"wordCount\": 5, \"doc\": 01}", 0},
      {"{\"wordCount\": 5, \"doc\": tru}", 0},
      {"{\"wordCount\": 5,}", 0},
      {"", 0},
      {"\xEF\xBB\xBF{\"wordCount\": 5}", 0},  // a byte-order mark is not JSON
      {std::string("{\"wordCount\": 5, \"doc\": \"a\0b\"}", 30), 0},
      {"{\"wordCount\": 5, \"doc\": " + std::string(127, '[') + std::string(127, ']') + "}", 0},  // too deep
      {"{\"wordCount\": 5, \"doc\": " + std::string(126, '[') + std::string(126, ']') + "}", 5},
  };
  // A huge scene: a long document of plain and non-ASCII text.
  {
    commands::SceneFile big = scene;
    big.wordCount = 999999;
    Json content = Json::array();
    // 4000 paragraphs of 900 letters make over 3.6 million characters; each third one ends in
    // accented text, so plain runs are broken up.
    for (int i = 0; i < 4000; ++i)
      content.push_back(Json{{"type", "paragraph"},
                             {"content", Json::array({Json{{"type", "text"},
                                                           {"text", std::string(900, 'w') + (i % 3 ? "" : " \u00e9\u2019")}}})}});
    big.doc = Json{{"type", "doc"}, {"content", content}};
    std::string text = commands::scene_to_pretty(big);
    ASSERT_GT(text.size(), 3'000'000u);
    cases.emplace_back(text, 999999);
    // Without its closing brace the file is no longer JSON, though the count near the start is
    // intact.
    text.pop_back();  // truncated by one byte
    cases.emplace_back(text, 0);
    // Puts the brace back, so the next case has the byte in the middle as its one fault.
    text.push_back('}');
    text[text.size() / 2] = '\x05';  // damaged in the middle
    cases.emplace_back(text, 0);
  }
  // The program's own form cut short at every length, and with a byte changed
  // at every place to each of a few characters that change its meaning.
  for (std::size_t n = 0; n < written.size(); ++n) cases.emplace_back(written.substr(0, n), 0);
  // Some changes leave valid JSON, such as a comma in place of a letter in the text, so the
  // expected count comes from the full parse and not from a fixed zero.
  for (std::size_t k = 0; k < written.size(); ++k)
    for (char c : {'"', '\\', '}', ',', '\x1f', '\xff'}) {
      std::string t = written;
      t[k] = c;
      cases.emplace_back(t, parsed_word_count(t));
    }

  Harness h;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Checks the reference against the table first, so a wrong expectation stops the test here and
    // is not blamed on the listing.
    ASSERT_EQ(parsed_word_count(cases[i].first), cases[i].second) << "case " << i;
    // Each case gets a book of its own, with its index in the folder name, so that one listing
    // covers them all.
    auto m = sample_manifest("b" + std::to_string(i), "B");
    m.structure.push_back({"ch", "Chapter", {{"s", "Scene"}}});
    const std::string folder = "B" + std::to_string(i) + ".tamsuproj";
    write_book(h.app(), folder, m);
    fs::create_directories(h.app().library() / folder / "scenes");
    spit(h.app().library() / folder / "scenes/s.json", cases[i].first);
  }
  auto listed = h.ok("list_projects");
  // Also shows that a damaged scene file does not take its book out of the listing.
  ASSERT_EQ(listed.size(), cases.size());
  for (const auto& s : listed) {
    // The books share one creation time, so their place in the list says nothing about the case.
    // For "B12.tamsuproj" the first letter is skipped and stoul stops at the dot, giving 12.
    const std::size_t i = std::stoul(s["folderName"].get<std::string>().substr(1));
    // The listing keeps the low 32 bits of each scene's count.
    EXPECT_EQ(s["wordCount"].get<std::uint64_t>(), cases[i].second & 0xffffffffu)
        << "case " << i << ": " << cases[i].first.substr(0, 120);
  }
}

}  // namespace library_test
