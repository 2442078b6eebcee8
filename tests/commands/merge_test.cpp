/*
 * Puts small book folders on disk, runs the merge_projects command on them, and checks its reply
 * together with the files it leaves behind. Each test builds its own Harness, fills the library
 * with manifests and documents, then calls ok for an expected reply or err for an expected
 * message. The order of "sources" matters throughout: the first book keeps its ids and wins
 * conflicts, while later books are renamed or appended. The id and JSON helpers that such a merge
 * rests on are checked first, purely in memory.
 */
#include <gtest/gtest.h>

#include "commands/merge.hpp"
#include "core/ids.hpp"
#include "library_fixtures.hpp"

namespace merge_test {

using namespace vernaco;
using namespace vernaco::testing;
using namespace vernaco::commands;

namespace {

// A fiction book with one chapter of two scenes, a character and a few
// documents; the ids are given so two books can clash.
BookManifest novel(const std::string& id, const std::string& title, const std::string& ch, const std::string& s1,
                   const std::string& s2) {
  // The base manifest carries the book type and cover defaults; only the chapter and the last
  // position are added here, and the scene files must be written separately.
  auto m = sample_manifest(id, title);
  m.structure.push_back({ch, "Chapter of " + title, {{s1, "S1"}, {s2, "S2"}}});
  // Points at the first scene, so a merge test can tell whose position survived.
  m.lastEditPosition = {ch, s1};
  return m;
}

// The id goes into both the file name and the document, so a renamed scene has to change in two
// places. The manifest is not touched: a scene is part of the book only if the caller also lists
// it in a chapter.
void scene(TestApp& app, const std::string& folder, const std::string& id, const Json& content) {
  Json doc = {{"schemaVersion", 1}, {"id", id}, {"wordCount", 1}, {"updatedAt", "t"},
              {"doc", {{"type", "doc"}, {"content", content}}}};
  spit(app.library() / folder / "scenes" / (id + ".json"), json::write_pretty(doc));
}

// The extra braces around the text node make "content" a list holding one object, not an object.
Json para(const std::string& text) { return {{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", text}}}}}; }

}  // namespace

// Covers the three helpers without a library: finding ids in text, replacing them, and joining two
// JSON values.
TEST(MergeIds, ScanRenameAndJoin) {
  IdSet ids;
  ids_in("short", ids);
  EXPECT_TRUE(ids.empty());
  std::string a = "0123abcd-0000-4000-8000-0123456789ab", b = "FFFFFFFF-1111-4111-8111-111111111111";
  // The two ids touch each other and the letters around them, so the scan must recognise an id by
  // its shape and not by separators. Capital hex digits count as well.
  ids_in("x" + a + b + "y", ids);
  EXPECT_EQ(ids, (IdSet{a, b}));
  RenameMap map{{a, "A"}};
  // Both occurrences of the mapped id change, even directly before ".json", while the id missing
  // from the map stays as it was.
  EXPECT_EQ(renamed(a + "/" + a + ".json " + b, map), "A/A.json " + b);
  EXPECT_EQ(renamed("none", {}), "none");

  Json t = Json::parse(R"({"list":[{"id":"x","v":1},"p"],"n":null,"s":"keep","o":{"a":1}})");
  // The left value wins wherever both sides have one. List objects are matched by "id", so x keeps
  // v=1 and only gains w=3; the plain "p" is not doubled and "q" is appended. A null on the left
  // counts as absent and takes the 5.
  join_json(t, Json::parse(R"({"list":[{"id":"x","v":2,"w":3},"p","q"],"n":5,"s":"drop","o":{"b":2},"new":true})"));
  EXPECT_EQ(t, Json::parse(R"({"list":[{"id":"x","v":1,"w":3},"p","q"],"n":5,"s":"keep","o":{"a":1,"b":2},"new":true})"));
}

// The early refusals must come before any folder is made; the last case fails later, during
// filling, and must clean up after itself.
TEST(Merge, RefusalsLeaveTheLibraryUnchanged) {
  Harness h;
  write_book(h.app(), "A.tamsuproj", sample_manifest("a", "A"));
  auto kids = sample_manifest("k", "Kids");
  kids.bookType = "children";
  write_book(h.app(), "K.tamsuproj", kids);
  EXPECT_EQ(h.err("merge_projects", {{"title", "M"}, {"sources", {"A.tamsuproj"}}}),
            "Choose at least two books to put together.");
  // The first source is valid each time, so the refusal has to come from checking the second one.
  // An empty name and an absolute path are refused with the same text as a climbing path.
  for (std::string bad : {"../A.tamsuproj", "x/y", "", "..", "/tmp"})
    EXPECT_EQ(h.err("merge_projects", {{"title", "M"}, {"sources", {"A.tamsuproj", bad}}}), "Invalid project path");
  EXPECT_EQ(h.err("merge_projects", {{"title", "M"}, {"sources", {"A.tamsuproj", "Nope.tamsuproj"}}}),
            "Couldn't read Nope.tamsuproj: there is no such book in the library (it may have been renamed or "
            "removed).");
  EXPECT_EQ(h.err("merge_projects", {{"title", "M"}, {"sources", {"A.tamsuproj", "K.tamsuproj"}}}),
            "A children's book needs its pages redrawn before it can join a book of another kind.");
  // One check covers all the refusals above, since each of them asked for the title "M".
  EXPECT_FALSE(fs::exists(h.app().library() / "M.tamsuproj"));

  // A broken picture book fails the fill: the new folder goes, nothing else.
  spit(h.app().library() / "K.tamsuproj/picturebook.json", "{broken");
  // The copy needs its own id and folder so that two children's books can be merged; being of one
  // kind, they get past the refusal about redrawing.
  auto kids2 = kids;
  kids2.id = "k2";
  write_book(h.app(), "K2.tamsuproj", kids2);
  fs::create_directories(h.app().library() / "M.tamsuproj");  // taken: the merge uses "M 2"
  EXPECT_EQ(h.err("merge_projects", {{"title", "M"}, {"sources", {"K.tamsuproj", "K2.tamsuproj"}}}),
            "The pages of \"Kids\" couldn't be read.");
  // Cleaning up may remove only the folder that the merge itself made. The "M" that was there
  // before must outlive the failure.
  EXPECT_TRUE(fs::exists(h.app().library() / "M.tamsuproj"));
  EXPECT_FALSE(fs::exists(h.app().library() / "M 2.tamsuproj"));
}

// Follows a merge where chapter and scene ids occur in both books, and checks each kind of content
// by its own rule: renamed, shared, joined or left out.
TEST(Merge, ClashingIdsProduceTheCombinedBook) {
  Harness h;
  auto& app = h.app();
  auto lib = app.library();
  // Real UUIDs are needed here, because the id scan ignores short texts such as "short".
  const std::string ch = uuid_v4(), s1 = uuid_v4(), s2 = uuid_v4(), chr = uuid_v4();
  // Two copies of one book: every id clashes.
  for (std::string f : {"One.tamsuproj", "Two.tamsuproj"}) {
    auto m = novel(f == "One.tamsuproj" ? "id-one" : "id-two", f.substr(0, 3), ch, s1, s2);
    m.characters.push_back({chr, "Anna"});
    // The terms differ only in case and surrounding spaces. Two entries in each of two books make
    // four, and the merged glossary is expected to hold one.
    m.extraKeys["document"] = {{"glossary", {{{"term", "Dragon"}}, {{"term", " dragon "}}}}};
    // A key with no rule of its own, holding a different value per book, shows that the first
    // book's value is kept.
    m.extraKeys["zOther"] = {{"from", f}};
    write_book(app, f, m);
    scene(app, f, s1, Json::array({para("one")}));
    scene(app, f, s2, Json::array({para("two")}));
    spit(lib / f / "characters" / (chr + ".json"), "{\"id\":\"" + chr + "\",\"name\":\"Anna\"}");
    // The two lists have different link ids, so joining them has to keep both entries; equal ids
    // would have been folded into one.
    spit(lib / f / "relationships.json", f == "One.tamsuproj" ? R"({"links":[{"id":"r1","a":1}]})"
                                                               : R"({"links":[{"id":"r2","a":2}]})");
    // The spaces and newline around the first text show that each part is trimmed before the two
    // are joined with one blank line.
    spit(lib / f / "lore.md", f == "One.tamsuproj" ? "  first line \n" : "second line");
    // This backup, the history folder and the ".before-series" folder are leftovers of a single
    // book and must not reach the merged one.
    spit(lib / f / "notes.bak", "x");
    fs::create_directories(lib / f / "history");
    spit(lib / f / "history/old.json", "{}");
    fs::create_directories(lib / f / "lore.before-series");
    spit(lib / f / "lore.before-series/x.json", "{}");
  }
  // An empty beforeChapterId means the end of the book. Only the first book has this document, so
  // its parts should come through as they are.
  spit(lib / "One.tamsuproj/book-matter.json", R"({"parts":[{"p":1}],"inserts":[{"id":"i1","beforeChapterId":""}]})");
  // Link loop and a link to "/" inside a book are never walked into.
  fs::create_directory_symlink("/", lib / "One.tamsuproj/scenes/root-link");
  fs::create_directory_symlink(lib / "One.tamsuproj", lib / "One.tamsuproj/manuscript-loop");

  auto r = h.ok("merge_projects", {{"title", "Both"}, {"sources", {"One.tamsuproj", "Two.tamsuproj"}}});
  EXPECT_EQ(r["folderName"], "Both.tamsuproj");
  auto nb = lib / "Both.tamsuproj";
  auto m = read_json(nb / "manifest.json");
  // The manifest in the reply must equal the one on disk, so the checks on m below hold for both.
  EXPECT_EQ(m, r["manifest"]);
  EXPECT_EQ(m["title"], "Both");
  EXPECT_EQ(m["bookType"], "fiction");
  EXPECT_FALSE(m.contains("series"));
  // An ASSERT, because the lines below index both chapters and would be meaningless with fewer.
  ASSERT_EQ(m["structure"].size(), 2u);
  std::string ch1 = m["structure"][0]["id"], ch2 = m["structure"][1]["id"];
  EXPECT_EQ(ch1, ch);
  // Only the second book's chapter gets a new id; the first book's ids stay, so its file names
  // stay too.
  EXPECT_NE(ch2, ch);
  std::string t1 = m["structure"][1]["scenes"][0]["id"], t2 = m["structure"][1]["scenes"][1]["id"];
  EXPECT_NE(t1, s1);
  EXPECT_TRUE(fs::exists(nb / "scenes" / (s1 + ".json")));
  EXPECT_TRUE(fs::exists(nb / "scenes" / (t1 + ".json")));
  // File name and inner id have to be renamed together, or the scene listed in the manifest would
  // not match its document.
  EXPECT_EQ(read_json(nb / "scenes" / (t1 + ".json"))["id"], t1);
  EXPECT_EQ(m["lastEditPosition"]["chapterId"], ch1);
  EXPECT_EQ(m["lastEditPosition"]["sceneId"], s1);
  // The identical character file is a shared id: kept once, not renamed.
  EXPECT_TRUE(fs::exists(nb / "characters" / (chr + ".json")));
  // Counts the directory entries: a renamed second copy of the character would make this 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(nb / "characters"), fs::directory_iterator()), 1);
  EXPECT_EQ(m["characters"].size(), 1u);
  // The differing JSON file is joined, the first book winning.
  EXPECT_EQ(read_json(nb / "relationships.json"), Json::parse(R"({"links":[{"id":"r1","a":1},{"id":"r2","a":2}]})"));
  EXPECT_EQ(slurp(nb / "lore.md"), "first line\n\nsecond line");
  EXPECT_FALSE(fs::exists(nb / "notes.bak"));
  EXPECT_FALSE(fs::exists(nb / "history"));
  EXPECT_FALSE(fs::exists(nb / "lore.before-series"));
  EXPECT_FALSE(fs::exists(nb / "scenes/root-link"));
  EXPECT_FALSE(fs::exists(nb / "manuscript-loop"));
  EXPECT_EQ(m["document"]["glossary"].size(), 1u);
  EXPECT_EQ(m["zOther"]["from"], "One.tamsuproj");
  ASSERT_EQ(r["books"].size(), 2u);
  // The reply lists chapters under their new ids, so a caller can find the second book's part in
  // the merged structure.
  EXPECT_EQ(r["books"][1]["chapterIds"], Json({ch2}));
  EXPECT_EQ(r["books"][0]["coverPath"], nullptr);
  EXPECT_EQ(r["books"][0]["coverSeed"], Json::parse(R"({"gradientFrom":"#0f172a","gradientTo":"#38bdf8"})"));
  EXPECT_EQ(r["parts"], Json::parse(R"([{"p":1}])"));
  // The first book's insert at its end now stands before the second book.
  EXPECT_EQ(r["inserts"][0]["beforeChapterId"], ch2);
  // The sources are untouched.
  EXPECT_EQ(read_json(lib / "Two.tamsuproj/manifest.json")["structure"][0]["id"], ch);
}

// Checks what changes when fiction joins a nonfiction book: scene breaks become part of the text,
// covers are copied in, and the outline gets the book's title.
TEST(Merge, FictionIntoNonfictionAndCovers) {
  Harness h;
  auto& app = h.app();
  auto lib = app.library();
  auto f = sample_manifest("f", "Fic");
  // Three scenes in one chapter cover three cases: an ordinary scene with another after it, one
  // that already ends in a break, and the last of the chapter.
  f.structure.push_back({"c1", "C", {{"sa", "A"}, {"sb", "B"}, {"sc", "C"}}});
  f.coverImage.kind = "uploaded";
  f.coverImage.path = "Cover.PNG";
  write_book(app, "F.tamsuproj", f);
  scene(app, "F.tamsuproj", "sa", Json::array({para("a")}));
  // The break is followed by an empty paragraph, so the check for an existing break has to look
  // past trailing empty paragraphs.
  scene(app, "F.tamsuproj", "sb", Json::array({para("b"), {{"type", "sceneBreak"}}, {{"type", "paragraph"}}}));
  scene(app, "F.tamsuproj", "sc", Json::array({para("c")}));
  spit(lib / "F.tamsuproj/Cover.PNG", "png-bytes");
  auto n = sample_manifest("n", "Non");
  n.bookType = "nonfiction";
  n.coverImage.kind = "uploaded";
  // The target exists, but the path leaves the book's own folder, so no cover may be copied for
  // this book.
  n.coverImage.path = "../F.tamsuproj/Cover.PNG";
  write_book(app, "N.tamsuproj", n);
  spit(lib / "N.tamsuproj/outline.json", R"({"schemaVersion":1,"doc":{"type":"doc","content":[{"type":"paragraph"}]}})");

  auto r = h.ok("merge_projects", {{"title", "Mixed"}, {"sources", {"F.tamsuproj", "N.tamsuproj"}}});
  auto nb = lib / "Mixed.tamsuproj";
  EXPECT_EQ(r["manifest"]["bookType"], "nonfiction");
  auto content = [&](const std::string& id) { return read_json(nb / "scenes" / (id + ".json"))["doc"]["content"]; };
  // "sa" gains a break because "sb" follows. "sb" keeps its three nodes without a second break,
  // and "sc" gets none as nothing follows it in the chapter.
  EXPECT_EQ(content("sa").back(), Json({{"type", "sceneBreak"}}));
  EXPECT_EQ(content("sb").size(), 3u);
  EXPECT_EQ(content("sc").size(), 1u);
  std::string cover = r["books"][0]["coverPath"];
  // The middle of the name is not fixed, so only start and end are compared. The capital ".PNG" of
  // the source becomes ".png".
  EXPECT_TRUE(cover.starts_with("manuscript/volume-cover-"));
  EXPECT_TRUE(cover.ends_with(".png"));
  EXPECT_EQ(slurp(nb / cover), "png-bytes");
  EXPECT_EQ(r["books"][1]["coverPath"], nullptr);
  auto outline = read_json(nb / "outline.json");
  // A node with the book's title is put before its outline: one title node plus the one original
  // paragraph makes 2.
  EXPECT_EQ(outline["doc"]["content"][0]["content"][0]["text"], "Non");
  EXPECT_EQ(outline["doc"]["content"].size(), 2u);
}

// Merges three books so that the middle one has both a predecessor and a successor, which two
// books could not show.
TEST(Merge, PictureBooksMatterAndChapterLooks) {
  Harness h;
  auto& app = h.app();
  auto lib = app.library();
  for (int i = 1; i <= 3; ++i) {
    std::string f = "P" + std::to_string(i) + ".tamsuproj";
    auto m = sample_manifest("p" + std::to_string(i), "Pic " + std::to_string(i));
    m.bookType = "children";
    // The second chapter's title is left empty on purpose, to see what its generated heading
    // content becomes.
    m.structure.push_back({"c" + std::to_string(i), i == 2 ? "" : "Title " + std::to_string(i), {}});
    // Only the first book has a chapter look. The later books have none, so the merge must write
    // entries for their chapters itself.
    if (i == 1)
      m.extraKeys["document"] = {{"chapterTitles", {{"look", {{"attrs", {{"align", "center"}}}, {"marks", {"bold"}}}},
                                                    {"own", {{"c1", {{"attrs", Json::object()}, {"content", "mine"}}}}}}}};
    write_book(app, f, m);
    // The widths are 1, 2 and 3, so the expected 1 can only come from the first book, while the
    // pages of all three are strung together in source order.
    spit(lib / f / "picturebook.json",
         json::write_compact({{"format", {{"widthIn", i}}}, {"pages", {{{"id", "pg" + std::to_string(i)}}}},
                              {"sections", Json::array()}}));
    spit(lib / f / "book-matter.json", json::write_compact({{"inserts", {{{"n", i}, {"beforeChapterId", ""}}}}}));
  }
  auto r = h.ok("merge_projects", {{"title", "Pics"}, {"sources", {"P1.tamsuproj", "P2.tamsuproj", "P3.tamsuproj"}}});
  EXPECT_EQ(r["manifest"]["bookType"], "children");
  auto pb = read_json(lib / "Pics.tamsuproj/picturebook.json");
  EXPECT_EQ(pb["format"]["widthIn"], 1);
  EXPECT_EQ(pb["pages"], Json::parse(R"([{"id":"pg1"},{"id":"pg2"},{"id":"pg3"}])"));
  EXPECT_EQ(r["books"][1]["firstPageId"], "pg2");
  // Inserts at a book's end point at the next book's first chapter.
  EXPECT_EQ(r["inserts"][0]["beforeChapterId"], "c2");
  EXPECT_EQ(r["inserts"][1]["beforeChapterId"], "c3");
  // No chapter follows the last book, so its insert keeps the empty value that means the end.
  EXPECT_EQ(r["inserts"][2]["beforeChapterId"], "");
  auto titles = r["manifest"]["document"]["chapterTitles"];
  EXPECT_EQ(titles["look"]["attrs"]["align"], "center");
  EXPECT_EQ(titles["own"]["c1"]["content"], "mine");
  // The later chapters get an entry with empty attrs beside the first book's centred look. The
  // untitled one has no text node at all, where the titled one has a single node without marks.
  EXPECT_EQ(titles["own"]["c2"], Json::parse(R"({"attrs":{},"content":[]})"));
  EXPECT_EQ(titles["own"]["c3"],
            Json::parse(R"({"attrs":{},"content":[{"type":"text","text":"Title 3","marks":[]}]})"));
}

// With "redrawn" given, a children's book may join another kind: the chapters passed in take the
// place of its own, and its old scenes and pages are left behind.
TEST(Merge, ChildrensBookRedrawnIntoAnotherKind) {
  Harness h;
  auto& app = h.app();
  auto lib = app.library();
  auto k = sample_manifest("k", "Kids");
  k.bookType = "children";
  k.structure.push_back({"old", "Old", {{"olds", "s"}}});
  write_book(app, "K.tamsuproj", k);
  spit(lib / "K.tamsuproj/scenes/olds.json", "{}");
  spit(lib / "K.tamsuproj/picturebook.json", "{}");
  write_book(app, "F.tamsuproj", sample_manifest("f", "Fic"));
  auto r = h.ok("merge_projects", {{"title", "Mix"},
                                   {"sources", {"F.tamsuproj", "K.tamsuproj"}},
                                   {"redrawn", {{"K.tamsuproj", {{{"id", "new"}, {"title", "Page 1"}, {"scenes", Json::array()}}}}}}});
  EXPECT_EQ(r["manifest"]["bookType"], "nonfiction");
  // The first source has no chapters, so the redrawn chapter comes first in the structure.
  EXPECT_EQ(r["manifest"]["structure"][0]["id"], "new");
  EXPECT_FALSE(fs::exists(lib / "Mix.tamsuproj/scenes/olds.json"));
  EXPECT_FALSE(fs::exists(lib / "Mix.tamsuproj/picturebook.json"));
  // A number where an object of chapter lists belongs is refused as a bad argument. Only part of
  // the message is compared.
  EXPECT_NE(h.err("merge_projects", {{"title", "Mix"}, {"sources", {"F.tamsuproj", "K.tamsuproj"}}, {"redrawn", 5}})
                .find("invalid args `redrawn`"),
            std::string::npos);
}

}  // namespace merge_test
