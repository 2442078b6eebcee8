// One book walked through the commands the interface calls while an author
// works on it, all through the real dispatcher, each step reading back what
// the one before wrote.
#include <gtest/gtest.h>

#include <algorithm>

#include "library_fixtures.hpp"
#include "test_app.hpp"

namespace walkthrough_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

// An editor document with a heading, marked text and a list.
Json rich_doc() {
  // Holds the shapes a round trip could lose: attributes on nodes and marks, two marks on one
  // text, a nested list, characters outside ASCII, and a last paragraph with no content key. The
  // tests compare the whole document, so any loss shows.
  return Json::parse(R"({
    "type": "doc",
    "content": [
      {"type": "heading", "attrs": {"level": 2}, "content": [{"type": "text", "text": "The Harbour"}]},
      {"type": "paragraph", "content": [
        {"type": "text", "text": "Mira ran "},
        {"type": "text", "marks": [{"type": "bold"}], "text": "fast"},
        {"type": "text", "marks": [{"type": "italic"}, {"type": "link", "attrs": {"href": "https://example.org"}}],
         "text": " towards the sea — «é»."}
      ]},
      {"type": "bulletList", "content": [
        {"type": "listItem", "content": [{"type": "paragraph", "content": [{"type": "text", "text": "rope"}]}]}
      ]},
      {"type": "paragraph"}
    ]
  })");
}

// The word count is whatever the caller claims and need not match the text of doc. The updatedAt
// of "sent" is a marker that the write is expected to replace.
Json scene(const std::string& id, const Json& doc, unsigned words) {
  return Json{{"schemaVersion", 1}, {"id", id}, {"wordCount", words}, {"updatedAt", "sent"}, {"doc", doc}};
}

Json character(const std::string& id, const std::string& name) {
  return Json{{"schemaVersion", 1},
              {"id", id},
              {"name", name},
              {"fields", Json::array({Json{{"key", "role"}, {"label", "Role"}, {"value", "lead"}}})},
              {"portraitPath", nullptr}};
}

// Returns the command's reply as it is: an array with the manifest at index 0 and the folder name
// at index 1.
Json create_book(Harness& h, const std::string& title) {
  return h.ok("create_project", {{"title", title}, {"subtitle", "A tale"}, {"revaro", "Ann"}, {"synopsis", "Sea."},
                                 {"bookType", "fiction"}});
}

// Keeps the order of the listing; callers sort the result before comparing, so that the tests do
// not depend on that order.
std::vector<std::string> names_of(const Json& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c["name"].get<std::string>());
  return out;
}

}  // namespace

// The steps build on one another: the folder name and the scene id from the first reply are used
// to the end, and the later counts include the scenes written earlier. A step moved or removed
// changes what the ones after it must find.
TEST(Walkthrough, OneBookFromCreationToManifest) {
  Harness h;

  // Create the book: the reply names its folder and its first scene.
  Json created = create_book(h, "The Harbour");
  // These are ASSERTs because the lines below index into the reply, and going on with a wrong
  // shape would only hide the real failure.
  ASSERT_TRUE(created.is_array());
  ASSERT_EQ(created.size(), 2u);
  const std::string book = created[1];
  EXPECT_EQ(book, "The Harbour.tamsuproj");
  const Json& manifest = created[0];
  EXPECT_EQ(manifest["title"], "The Harbour");
  ASSERT_EQ(manifest["structure"].size(), 1u);
  const std::string chapter = manifest["structure"][0]["id"];
  const std::string first = manifest["structure"][0]["scenes"][0]["id"];
  // A new book already has one scene, but that scene adds no words.
  EXPECT_EQ(h.ok("get_book_word_count", {{"folderName", book}}), 0);

  // Write the first scene with real content; read it back unchanged.
  EXPECT_EQ(h.ok("write_scene", {{"folderName", book}, {"scene", scene(first, rich_doc(), 7)}}), nullptr);
  Json back = h.ok("read_scene", {{"folderName", book}, {"sceneId", first}});
  EXPECT_EQ(back["doc"], rich_doc());
  // The rich document has more than seven words, so the 7 coming back shows that the stored count
  // is the one sent, not a fresh count of the text.
  EXPECT_EQ(back["wordCount"], 7);
  EXPECT_NE(back["updatedAt"], "sent");

  // A second scene, created empty, then written and placed in the chapter.
  Json second = h.ok("create_scene", {{"folderName", book}, {"sceneId", "scene-two"}});
  EXPECT_EQ(second["wordCount"], 0);
  EXPECT_EQ(second["doc"], Json::parse(R"({"content":[{"type":"paragraph"}],"type":"doc"})"));
  Json para = Json::parse(R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"Dusk."}]}]})");
  h.ok("write_scene", {{"folderName", book}, {"scene", scene("scene-two", para, 1)}});
  // Creating a scene does not place it in the book; that takes an entry in the manifest. The
  // manifest is read afresh, changed and sent back whole, so that the fields this step does not
  // touch go back with it.
  Json m = h.ok("read_manifest", {{"folderName", book}});
  m["structure"][0]["scenes"].push_back(Json{{"id", "scene-two"}, {"title", "Evening"}});
  EXPECT_EQ(h.ok("write_manifest", {{"folderName", book}, {"manifest", m}}), nullptr);

  // The whole book reads in manuscript order and counts both scenes.
  Json all = h.ok("read_all_scenes", {{"folderName", book}});
  // The order follows the manifest's structure. The titles come from there too, since the scenes
  // as written carry none: "Evening" was given only in the manifest entry.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["chapterId"], chapter);
  EXPECT_EQ(all[0]["sceneId"], first);
  EXPECT_EQ(all[0]["sceneTitle"], "Scene 1");
  EXPECT_EQ(all[0]["scene"]["doc"], rich_doc());
  EXPECT_EQ(all[1]["sceneId"], "scene-two");
  EXPECT_EQ(all[1]["sceneTitle"], "Evening");
  EXPECT_EQ(all[1]["scene"]["doc"], para);
  // 7 claimed for the first scene plus 1 for "Dusk." gives 8.
  EXPECT_EQ(h.ok("get_book_word_count", {{"folderName", book}}), 8);

  // Characters.
  EXPECT_EQ(h.ok("list_characters", {{"folderName", book}}), Json::array());
  h.ok("write_character", {{"folderName", book}, {"character", character("c-mira", "Mira")}});
  h.ok("write_character", {{"folderName", book}, {"character", character("c-ben", "Ben")}});
  Json people = h.ok("list_characters", {{"folderName", book}});
  ASSERT_EQ(people.size(), 2u);
  auto names = names_of(people);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Ben", "Mira"}));
  for (const auto& c : people) {
    // For a book outside any series the key is absent, not false. The series test below sees it as
    // true while the book is in a series.
    EXPECT_FALSE(c.contains("shared"));
    if (c["id"] == "c-mira") {
      EXPECT_EQ(c["fields"][0]["value"], "lead");
    }
  }

  // Lore.
  EXPECT_EQ(h.ok("list_lore_entries", {{"folderName", book}}), Json::array());
  h.ok("write_lore_entry", {{"folderName", book},
                            {"entry", {{"schemaVersion", 1}, {"id", "l-port"}, {"category", "world"},
                                       {"title", "Old Port"}, {"notes", "Salt and tar."}}}});
  Json lore = h.ok("list_lore_entries", {{"folderName", book}});
  ASSERT_EQ(lore.size(), 1u);
  EXPECT_EQ(lore[0]["id"], "l-port");
  EXPECT_EQ(lore[0]["title"], "Old Port");
  EXPECT_EQ(lore[0]["notes"], "Salt and tar.");
  // The entry was sent without updatedAt, so a value here was filled in by the write.
  EXPECT_NE(lore[0]["updatedAt"], nullptr);

  // Beat board: two cards, then swapped by a reorder.
  h.ok("write_beat", {{"folderName", book}, {"beat", beat("b-1", 0, 0)}});
  h.ok("write_beat", {{"folderName", book}, {"beat", beat("b-2", 1, 1)}});
  // Each card takes the other's column and places: b-1 goes from 0 to 1 in both orders, b-2 from 1
  // to 0. The updates carry only positions, so the title and createdAt checked below must survive
  // from the cards as first written.
  h.ok("reorder_beats", {{"folderName", book},
                         {"updates", Json::array({Json{{"id", "b-1"}, {"columnId", "col-b"}, {"boardOrder", 1}, {"timelineOrder", 1}},
                                                  Json{{"id", "b-2"}, {"columnId", "col-a"}, {"boardOrder", 0}, {"timelineOrder", 0}}})}});
  Json beats = h.ok("list_beats", {{"folderName", book}});
  ASSERT_EQ(beats.size(), 2u);
  for (const auto& b : beats) {
    if (b["id"] == "b-1") {
      EXPECT_EQ(b["columnId"], "col-b");
      EXPECT_EQ(b["boardOrder"], 1);
      EXPECT_EQ(b["timelineOrder"], 1);
      EXPECT_EQ(b["title"], "Beat b-1");
    } else {
      // Checking the id here makes sure the other card is b-2 and not some unexpected one.
      EXPECT_EQ(b["id"], "b-2");
      EXPECT_EQ(b["columnId"], "col-a");
      EXPECT_EQ(b["boardOrder"], 0);
      EXPECT_EQ(b["createdAt"], "2024-01-01T00:00:00+00:00");
    }
  }

  // Notes belong to the library, not to the book.
  h.ok("write_note", {{"entry", {{"schemaVersion", 1}, {"id", "n-1"}, {"kind", "idea"}, {"title", "Storm at sea"},
                                 {"notes", "Chapter two?"}}}});
  Json notes = h.ok("list_notes");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0]["title"], "Storm at sea");
  EXPECT_EQ(notes[0]["notes"], "Chapter two?");

  // The library lists the book once, with its title and words.
  Json projects = h.ok("list_projects");
  ASSERT_EQ(projects.size(), 1u);
  EXPECT_EQ(projects[0]["folderName"], book);
  EXPECT_EQ(projects[0]["title"], "The Harbour");
  EXPECT_EQ(projects[0]["id"], manifest["id"]);
  // The listing must agree with get_book_word_count above: 7 + 1 = 8.
  EXPECT_EQ(projects[0]["wordCount"], 8);

  // The manifest kept everything it was given.
  Json final_manifest = h.ok("read_manifest", {{"folderName", book}});
  // Compared with the reply from creation, so this also shows that write_manifest kept the id and
  // the other fields when the second scene was added.
  EXPECT_EQ(final_manifest["id"], manifest["id"]);
  EXPECT_EQ(final_manifest["title"], "The Harbour");
  EXPECT_EQ(final_manifest["subtitle"], "A tale");
  EXPECT_EQ(final_manifest["revaro"], "Ann");
  EXPECT_EQ(final_manifest["synopsis"], "Sea.");
  EXPECT_EQ(final_manifest["bookType"], "fiction");
  ASSERT_EQ(final_manifest["structure"][0]["scenes"].size(), 2u);
  EXPECT_EQ(final_manifest["structure"][0]["scenes"][1]["title"], "Evening");
  // Still the first scene, although scene-two was written after it: writing a scene does not move
  // this position.
  EXPECT_EQ(final_manifest["lastEditPosition"]["sceneId"], first);
}

// Follows characters through a series: the book's own one moves to the shared store on joining, a
// new one is written there, and both come back on leaving. The counts in "copied" depend on this
// order, 1 on the way in and 2 on the way out.
TEST(Walkthrough, SeriesCharactersFollowTheBookInAndOut) {
  Harness h;
  const std::string book = create_book(h, "Tides")[1];
  h.ok("write_character", {{"folderName", book}, {"character", character("c-own", "Own")}});

  // Joining a new series with shared characters moves the book's own ones
  // into the series store.
  Json joined = h.ok("set_book_series", {{"folderName", book},
                                         {"request", {{"newSeriesName", "Sea Saga"}, {"number", 1},
                                                      {"links", {{"characters", true}, {"lore", false}}}}}});
  // The id is taken from the reply because the store's folder is named after it, not after the
  // series name.
  const std::string sid = joined["manifest"]["series"]["seriesId"];
  // Only c-own existed in the book at this point.
  EXPECT_EQ(joined["copied"], 1);
  EXPECT_EQ(joined["manifest"]["series"]["links"]["characters"], true);
  Json series = h.ok("list_series");
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0]["name"], "Sea Saga");
  EXPECT_EQ(series[0]["books"][0]["folderName"], book);

  // A character written through the book now lives in the series store and
  // is listed as shared, next to the one brought in.
  h.ok("write_character", {{"folderName", book}, {"character", character("c-new", "Newcomer")}});
  // The write names the book's folder, yet the file lands here because the book's character link
  // is on.
  const fs::path store = h.app().library() / "_series" / sid / "characters";
  EXPECT_TRUE(fs::exists(store / "c-new.json"));
  Json people = h.ok("list_characters", {{"folderName", book}});
  auto names = names_of(people);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Newcomer", "Own"}));
  // The character that came from the book is marked as shared too, not just the one written after
  // joining.
  for (const auto& c : people) EXPECT_EQ(c["shared"], true) << c["name"];

  // Leaving copies the series' characters back into the book; the store
  // keeps them for the other books of the series.
  Json left = h.ok("set_book_series", {{"folderName", book}, {"request", nullptr}});
  EXPECT_FALSE(left["manifest"].contains("series"));
  // Both c-own and c-new are copied, so the book leaves with more characters than it brought.
  EXPECT_EQ(left["copied"], 2);
  EXPECT_TRUE(fs::exists(store / "c-new.json"));
  const fs::path local = h.app().library() / book / "characters";
  EXPECT_TRUE(fs::exists(local / "c-new.json"));
  // The book's own file from before it joined is kept aside in this folder and is not listed;
  // otherwise "Own" would appear twice below.
  EXPECT_TRUE(fs::exists(h.app().library() / book / "characters.before-series" / "c-own.json"));
  people = h.ok("list_characters", {{"folderName", book}});
  names = names_of(people);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Newcomer", "Own"}));
  for (const auto& c : people) EXPECT_FALSE(c.contains("shared")) << c["name"];
  // Read back through its own command, to show that the series entry is gone from the stored
  // manifest and not just from the reply.
  EXPECT_FALSE(h.ok("read_manifest", {{"folderName", book}}).contains("series"));
}

}  // namespace walkthrough_test
