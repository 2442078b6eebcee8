/*
 * Checks how a book's membership in a series decides where its characters, lore and other folders
 * live. The membership sits in the book's manifest; a linked kind resolves to a store under
 * _series in the library, an unlinked one to the book's own folder. The first tests call the path
 * functions directly on hand-written manifests. The later ones run list_series and set_book_series
 * through the harness and then look at the disk, because joining, leaving and importing copy files
 * as well as change the manifest.
 */
#include <gtest/gtest.h>

#include "commands/kind_folders.hpp"
#include "commands/series.hpp"
#include "library_fixtures.hpp"

namespace series_test {

using namespace vernaco;
using namespace vernaco::testing;
using namespace vernaco::commands;

namespace {

// Takes the manifest by value, so the caller's copy is unchanged. It only records the membership:
// no store folder or series.json is made, and the id isn't checked, which lets tests plant
// unusable ids. The links are in the order characters, lore, research.
BookManifest in_series(BookManifest m, const std::string& id, SeriesLinks links, std::uint32_t number = 0) {
  m.series = SeriesMembership{id, number, links};
  return m;
}

}  // namespace

TEST(KindResolver, LocalSharedAndUnusableIds) {
  Harness h;
  auto& app = h.app();
  auto root = app.library();
  write_book(app, "A.tamsuproj", sample_manifest("a", "A"));
  EXPECT_EQ(*kind_dir(app, "A.tamsuproj", "lore"), root / "A.tamsuproj/lore");
  EXPECT_EQ(*kind_dir(app, "A.tamsuproj", "notes"), root / "A.tamsuproj/notes");

  // Only lore is linked, so one book shows both outcomes: lore goes to the store while characters
  // stays local.
  write_book(app, "B.tamsuproj", in_series(sample_manifest("b", "B"), "s-01", {false, true, false}));
  EXPECT_EQ(*kind_dir(app, "B.tamsuproj", "lore"), root / "_series/s-01/lore");
  EXPECT_EQ(*kind_dir(app, "B.tamsuproj", "characters"), root / "B.tamsuproj/characters");
  EXPECT_EQ(*linked_store(app, "B.tamsuproj", "lore"), root / "_series/s-01/lore");
  // For a kind that isn't linked, linked_store yields nothing where kind_dir falls back to the
  // book. local_dir ignores the link altogether and gives the book's own folder even for shared
  // lore.
  EXPECT_FALSE(linked_store(app, "B.tamsuproj", "characters"));
  EXPECT_EQ(*local_dir(app, "B.tamsuproj", "lore"), root / "B.tamsuproj/lore");

  // Every link is switched on here, yet an id that can't serve as a folder name makes the book use
  // its own folder, with no error raised.
  for (std::string bad : {"my series", "", "s\xC3\xA9rie", "../x"}) {
    write_book(app, "C.tamsuproj", in_series(sample_manifest("c", "C"), bad, {true, true, true}));
    EXPECT_EQ(*kind_dir(app, "C.tamsuproj", "lore"), root / "C.tamsuproj/lore") << bad;
  }
  // An unreadable manifest is treated like a book without a series, so its local folders stay
  // reachable.
  spit(root / "C.tamsuproj/manifest.json", "{broken");
  EXPECT_EQ(*kind_dir(app, "C.tamsuproj", "characters"), root / "C.tamsuproj/characters");
  EXPECT_EQ(store_dir(root, "abc", "characters"), root / "_series/abc/characters");

  for (std::string bad : {"", ".", "..", "a/b", "/etc"}) {
    EXPECT_EQ(kind_dir(app, bad, "lore").error(), "Invalid project path");
    EXPECT_EQ(local_dir(app, bad, "lore").error(), "Invalid project path");
    EXPECT_EQ(resolve_rel(app, bad, "cover.jpg").error(), "Invalid project path");
    // Unlike the three calls above, linked_store is only checked for giving no store, with no
    // error text compared.
    EXPECT_FALSE(linked_store(app, bad, "lore"));
  }
  // The kind is checked as well as the book name, since it also becomes part of the path.
  EXPECT_EQ(local_dir(app, "A.tamsuproj", "../x").error(), "Invalid project path");
}

TEST(KindResolver, ResolveRelPrefersBookThenStore) {
  Harness h;
  auto& app = h.app();
  auto root = app.library();
  write_book(app, "B.tamsuproj", in_series(sample_manifest("b", "B"), "s-01", {false, true, false}));
  // Nothing has been written to the store, so a linked path is returned even when no file exists
  // there.
  EXPECT_EQ(*resolve_rel(app, "B.tamsuproj", "lore/x.png"), root / "_series/s-01/lore/x.png");
  EXPECT_EQ(*resolve_rel(app, "B.tamsuproj", "lore/a/b.png"), root / "_series/s-01/lore/a/b.png");
  // Once the book has its own file at that path, it wins over the store, although lore is still
  // linked.
  spit(root / "B.tamsuproj/lore/x.png", "local");
  EXPECT_EQ(*resolve_rel(app, "B.tamsuproj", "lore/x.png"), root / "B.tamsuproj/lore/x.png");
  // Redirection needs a file below a linked kind spelled exactly: the bare folder name, Lore with
  // a capital and the unlinked characters all stay in the book.
  EXPECT_EQ(*resolve_rel(app, "B.tamsuproj", "lore"), root / "B.tamsuproj/lore");
  EXPECT_EQ(*resolve_rel(app, "B.tamsuproj", "Lore/y.png"), root / "B.tamsuproj/Lore/y.png");
  EXPECT_EQ(*resolve_rel(app, "B.tamsuproj", "characters/y.png"), root / "B.tamsuproj/characters/y.png");
  // Here the relative path is at fault, so the error speaks of a file path, whereas a bad book
  // name gives the project path error. The entry with two parent steps starts inside lore but
  // climbs out of the book.
  for (const std::string& bad : std::vector<std::string>{"/etc/hosts", "../Other.tamsuproj/cover.jpg", "lore/../../x", "", std::string("a\0b", 3)})
    EXPECT_EQ(resolve_rel(app, "B.tamsuproj", bad).error(), "Invalid file path") << bad;
}

TEST(SeriesListing, OrderOfSeriesAndBooks) {
  Harness h;
  auto& app = h.app();
  auto root = app.library();
  EXPECT_EQ(h.ok("list_series"), Json::array());
  auto series = [&](const std::string& id, const std::string& body) {
    fs::create_directories(root / "_series" / id);
    spit(root / "_series" / id / "series.json", body);
  };
  series("b", R"({"id":"b","name":"beta"})");
  series("a2", R"({"id":"a2","name":"Alpha","color":"red"})");
  // The id inside the file disagrees with its folder. The listing below expects a1, so the folder
  // name is what counts.
  series("a1", R"({"id":"other","name":"alpha"})");
  // A name that isn't a string, or a folder without series.json, keeps a series out of the list
  // without failing the command.
  series("bad", R"({"id":"bad","name":5})");
  fs::create_directories(root / "_series/nofile");
  write_book(app, "N3.tamsuproj", in_series(sample_manifest("n3", "Three"), "b", {}, 3));
  write_book(app, "N1.tamsuproj", in_series(sample_manifest("n1", "One"), "b", {true, false, false}, 1));
  write_book(app, "N0.tamsuproj", in_series(sample_manifest("n0", "Zero"), "b", {}, 0));
  auto sample = in_series(sample_manifest("s", "Sample"), "b", {}, 2);
  sample.isSample = true;
  write_book(app, "S.tamsuproj", sample);
  write_book(app, "X.TAMSUPROJ", in_series(sample_manifest("x", "X"), "b", {}, 2));
  // Its series has a folder but no series.json, so the book has no listed series to appear under.
  write_book(app, "Lost.tamsuproj", in_series(sample_manifest("l", "Lost"), "nofile", {}, 1));

  auto list = h.ok("list_series");
  ASSERT_EQ(list.size(), 3u);
  // Plain byte order would put Alpha before alpha. Ignoring case the two names tie, and a1 comes
  // before a2.
  EXPECT_EQ(list[0]["id"], "a1");
  EXPECT_EQ(list[1]["id"], "a2");
  EXPECT_EQ(list[2]["id"], "b");
  EXPECT_EQ(list[0]["books"], Json::array());
  auto books = list[2]["books"];
  // Of the five books placed in b, the sample and the one with the upper-case extension are left
  // out.
  ASSERT_EQ(books.size(), 3u);
  EXPECT_EQ(books[0]["folderName"], "N1.tamsuproj");
  EXPECT_EQ(books[0]["links"], Json::parse(R"({"characters":true,"lore":false,"research":false})"));
  EXPECT_EQ(books[1]["number"], 3);
  // Number 0 sorts after the numbered books, so the order is 1, 3, 0 and not 0, 1, 3.
  EXPECT_EQ(books[2]["number"], 0);
}

TEST(SeriesMembership, JoinSharesCharactersThenLeave) {
  Harness h;
  auto& app = h.app();
  auto root = app.library();
  write_book(app, "One.tamsuproj", sample_manifest("one", "One"));
  auto book = root / "One.tamsuproj";
  spit(book / "characters/a.json", R"({"id":"a","name":"Anna"})");
  spit(book / "characters/b.json", R"({"id":"b","name":" Ben "})");
  spit(book / "characters/b-portrait.jpg", "jpg");
  fs::create_directories(book / "characters/sub");
  // A link to a folder inside a kind folder is never followed.
  fs::create_directory_symlink("/", book / "characters/root-link");

  // Neither id nor name: refused, nothing changes.
  EXPECT_EQ(h.err("set_book_series", {{"folderName", "One.tamsuproj"},
                                      {"request", {{"newSeriesName", "  "}, {"number", 0}, {"links", Json::object()}}}}),
            "Choose a series, or give a new one a name.");
  // The series id contains a space and can't be used, so the new name decides and a fresh id is
  // generated. The name is stored trimmed, as Saga.
  auto r = h.ok("set_book_series",
                {{"folderName", "One.tamsuproj"},
                 {"request", {{"seriesId", "bad id"}, {"newSeriesName", " Saga "}, {"number", 2},
                              {"links", {{"characters", true}, {"research", true}}}}}});
  std::string sid = r["manifest"]["series"]["seriesId"];
  EXPECT_EQ(sid.size(), 36u);
  EXPECT_EQ(slurp(root / "_series" / sid / "series.json"), "{\n  \"id\": \"" + sid + "\",\n  \"name\": \"Saga\"\n}");
  // Research was requested too but comes back false: the links in the reply are those granted, not
  // those asked for.
  EXPECT_EQ(r["manifest"]["series"]["links"], Json::parse(R"({"characters":true,"lore":false,"research":false})"));
  // Counts items, not files: a.json and b.json make 2, while the portrait is copied along without
  // being counted.
  EXPECT_EQ(r["copied"], 2);
  EXPECT_EQ(r["duplicateNames"], Json::array());
  auto store = root / "_series" / sid / "characters";
  EXPECT_TRUE(fs::exists(store / "a.json"));
  EXPECT_TRUE(fs::exists(store / "b-portrait.jpg"));
  EXPECT_FALSE(fs::exists(store / "sub"));
  EXPECT_FALSE(fs::exists(store / "root-link"));
  // The book's own folder is moved aside rather than deleted. If it stayed in place, its files
  // would win over the store in resolve_rel and hide later shared changes.
  EXPECT_FALSE(fs::exists(book / "characters"));
  EXPECT_TRUE(fs::exists(book / "characters.before-series/a.json"));
  EXPECT_EQ(*kind_dir(app, "One.tamsuproj", "characters"), store);

  // A second book joins the same series and sees the same characters; its
  // own Anna is reported as a duplicate name, and its set-aside name is
  // numbered when the first one is taken.
  write_book(app, "Two.tamsuproj", sample_manifest("two", "Two"));
  auto two = root / "Two.tamsuproj";
  spit(two / "characters/c.json", R"({"name":"anna"})");
  spit(two / "characters/a.json", R"({"name":"Other A"})");
  fs::create_directories(two / "characters.before-series");
  auto r2 = h.ok("set_book_series", {{"folderName", "Two.tamsuproj"},
                                     {"request", {{"seriesId", sid}, {"number", 1}, {"links", {{"characters", true}}}}}});
  // The store already has an a.json, so this book's version is not copied over it and only c.json
  // counts.
  EXPECT_EQ(r2["copied"], 1);
  // Names are compared in lower case, so anna in c.json meets Anna in the store. The file is still
  // copied; the clash is only reported.
  EXPECT_EQ(r2["duplicateNames"], Json({"anna"}));
  EXPECT_EQ(Json::parse(slurp(store / "a.json"))["name"], "Anna");
  EXPECT_TRUE(fs::exists(two / "characters.before-series-2/c.json"));
  auto series = h.ok("list_series");
  ASSERT_EQ(series.size(), 1u);
  // Two has number 1 and One has number 2, so the book that joined last is listed first.
  EXPECT_EQ(series[0]["books"][0]["folderName"], "Two.tamsuproj");

  // Changing only the number copies nothing.
  auto r3 = h.ok("set_book_series", {{"folderName", "Two.tamsuproj"},
                                     {"request", {{"seriesId", sid}, {"number", 4}, {"links", {{"characters", true}}}}}});
  EXPECT_EQ(r3["copied"], 0);
  EXPECT_EQ(r3["manifest"]["series"]["number"], 4);

  // Leaving: the store's characters come back; the store keeps them.
  auto left = h.ok("set_book_series", {{"folderName", "One.tamsuproj"}, {"request", nullptr}});
  EXPECT_FALSE(left["manifest"].contains("series"));
  // The three are a, b and c, so the book also takes home the character that Two brought in. The
  // folder set aside at joining stays where it is and is not merged back.
  EXPECT_EQ(left["copied"], 3);
  EXPECT_TRUE(fs::exists(book / "characters/a.json"));
  EXPECT_TRUE(fs::exists(book / "characters/c.json"));
  EXPECT_TRUE(fs::exists(store / "a.json"));
  EXPECT_TRUE(fs::exists(book / "characters.before-series/a.json"));
  EXPECT_FALSE(Json::parse(slurp(book / "manifest.json")).contains("series"));
  EXPECT_EQ(*kind_dir(app, "One.tamsuproj", "characters"), book / "characters");
}

TEST(SeriesMembership, NonfictionImportAndBadNames) {
  Harness h;
  auto& app = h.app();
  auto root = app.library();
  auto nf = sample_manifest("nf", "NF");
  nf.bookType = "nonfiction";
  write_book(app, "NF.tamsuproj", nf);
  spit(root / "NF.tamsuproj/characters/a.json", R"({"name":"A"})");
  auto r = h.ok("set_book_series", {{"folderName", "NF.tamsuproj"},
                                    {"request", {{"seriesId", "s1"}, {"number", 0}, {"links", {{"characters", true}}}}}});
  // For a nonfiction book the characters link is dropped even when requested, so its folder must
  // also stay in place and not be set aside.
  EXPECT_EQ(r["manifest"]["series"]["links"]["characters"], false);
  EXPECT_TRUE(fs::exists(root / "NF.tamsuproj/characters/a.json"));

  // Import lore from a book that shares its lore with its own series.
  write_book(app, "Other.tamsuproj", in_series(sample_manifest("o", "Other"), "s2", {false, true, false}));
  spit(root / "Other.tamsuproj/lore/x.json", R"({"name":"local x"})");
  spit(root / "_series/s2/lore/x.json", R"({"name":"series x"})");
  spit(root / "_series/s2/lore/y.json", R"({"name":"y"})");
  write_book(app, "Me.tamsuproj", sample_manifest("me", "Me"));
  spit(root / "Me.tamsuproj/lore/y.json", R"({"name":"mine"})");
  auto imp = h.ok("set_book_series", {{"folderName", "Me.tamsuproj"},
                                      {"request", {{"seriesId", "s3"}, {"number", 0}, {"links", Json::object()},
                                                   {"importFrom", "Other.tamsuproj"},
                                                   {"importKinds", {{"lore", true}}}}}});
  // Only x.json is copied, in the source book's local version. The importing book already has a
  // y.json, and an import never replaces an existing file, so that one still reads mine.
  EXPECT_EQ(imp["copied"], 1);
  EXPECT_EQ(Json::parse(slurp(root / "Me.tamsuproj/lore/x.json"))["name"], "local x");
  EXPECT_EQ(Json::parse(slurp(root / "Me.tamsuproj/lore/y.json"))["name"], "mine");

  for (std::string bad : {"../Other.tamsuproj", "/tmp", "a/b"}) {
    EXPECT_EQ(h.err("set_book_series", {{"folderName", "Me.tamsuproj"},
                                        {"request", {{"seriesId", "s3"}, {"number", 0}, {"links", Json::object()},
                                                     {"importFrom", bad}, {"importKinds", {{"lore", true}}}}}}),
              "Invalid project path");
    // The book name is checked even when the request is only to leave a series.
    EXPECT_EQ(h.err("set_book_series", {{"folderName", bad}, {"request", nullptr}}), "Invalid project path");
  }
  EXPECT_EQ(h.err("set_book_series", {{"folderName", "Missing.tamsuproj"}}), "Couldn't read this book");
  // A negative number can't be read as a series number, so the request fails as a bad argument.
  // Only part of the message is matched.
  EXPECT_NE(h.err("set_book_series", {{"folderName", "Me.tamsuproj"}, {"request", {{"number", -1}}}})
                .find("invalid args `request`"),
            std::string::npos);
}

TEST(SeriesMembership, ItemNames) {
  TempDir d;
  auto put = [&](const std::string& n, const std::string& body) {
    spit(d.path() / n, body);
    return item_name(d.path() / n);
  };
  // Trimming and lower-casing both apply, and the case change reaches beyond ASCII: Ä becomes ä.
  EXPECT_EQ(put("a.json", R"({"name":"  ÄNNA  "})"), "änna");
  EXPECT_EQ(put("b.json", R"({"title":"T"})"), "t");
  // The title is used only when name is absent. A name that is present but null gives no result at
  // all.
  EXPECT_EQ(put("c.json", R"({"name":null,"title":"T"})"), std::nullopt);
  // An empty name is still a name, distinct from the missing result that a null name or unreadable
  // JSON gives.
  EXPECT_EQ(put("d.json", R"({"name":""})"), "");
  EXPECT_EQ(put("e.json", "nope"), std::nullopt);
}

}  // namespace series_test
