#include <gtest/gtest.h>

#include <map>

#include "commands/todos.hpp"
#include "test_app.hpp"

namespace todos_test {

using namespace vernaco;
using namespace vernaco::testing;

namespace {

// Builds a to-do with two keys the record does not know, "colour" and the subtask's "note", to
// show that they are dropped. The updatedAt of "sent" is a marker: if it comes back, the write did
// not stamp the record.
Json todo(const std::string& id, Json boardId = nullptr) {
  return Json{{"schemaVersion", 2},
              {"id", id},
              {"title", "Do " + id},
              {"createdAt", "made"},
              {"updatedAt", "sent"},
              {"boardId", boardId},
              {"subtasks", {{{"id", "s1"}, {"title", "step"}, {"done", true}, {"note", "dropped"}}}},
              {"colour", "dropped"}};
}

}  // namespace

TEST(Todos, WriteKeepsEveryKeyAndStampsUpdatedAt) {
  Harness h;
  EXPECT_EQ(h.ok("list_todos"), Json::array());
  // Listing an empty library must not create the folder; only a write does.
  EXPECT_FALSE(fs::exists(h.app().library() / "todos"));
  h.ok("write_todo", {{"item", todo("t1")}});
  auto items = commands::list_todos(h.app());
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  std::string stamp = (*items)[0].updatedAt;
  EXPECT_NE(stamp, "sent");
  // The exact text fixes the key order and shows that keys the caller left out (summary, dueDate,
  // done, priority, showOnHome) are written with their defaults. The stamp changes from run to
  // run, so the value read above is spliced in.
  EXPECT_EQ(json::to_compact(*items),
            R"([{"schemaVersion":2,"id":"t1","title":"Do t1","summary":"","dueDate":null,"done":false,)"
            R"("createdAt":"made","updatedAt":")" + stamp + R"(","boardId":null,"priority":null,)"
            R"("subtasks":[{"id":"s1","title":"step","done":true}],"showOnHome":false}])");
  // The file is checked as well as the listing, because a listing could hide unknown keys that
  // were still stored on disk.
  auto file = slurp(h.app().library() / "todos" / "t1.json");
  EXPECT_EQ(file.find("colour"), std::string::npos);
  EXPECT_EQ(file.find("note"), std::string::npos);
  EXPECT_NE(file.find("\n  \"dueDate\": null,\n"), std::string::npos);
}

TEST(Todos, ListingDefaultsAndSkips) {
  Harness h;
  auto dir = h.app().library() / "todos";
  // Only min.json is listed, with defaults for all it lacks. Each file after it breaks one rule:
  // subtasks null instead of absent, done as text, a negative schemaVersion, a repeated key even
  // with an equal value, a repeated key inside a subtask, and no title. A bad file is skipped and
  // does not fail the listing.
  spit(dir / "min.json", R"({"schemaVersion":0,"id":"m","title":"t"})");
  spit(dir / "nullsub.json", R"({"schemaVersion":0,"id":"a","title":"t","subtasks":null})");
  spit(dir / "textdone.json", R"({"schemaVersion":0,"id":"b","title":"t","done":"yes"})");
  spit(dir / "neg.json", R"({"schemaVersion":-1,"id":"c","title":"t"})");
  spit(dir / "dup.json", R"({"schemaVersion":0,"id":"d","id":"d","title":"t"})");
  spit(dir / "subdup.json", R"({"schemaVersion":0,"id":"e","title":"t","subtasks":[{"id":"x","title":"y","title":"z"}]})");
  spit(dir / "notitle.json", R"({"schemaVersion":0,"id":"f"})");
  auto list = h.ok("list_todos");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (Json{{"schemaVersion", 0}, {"id", "m"}, {"title", "t"}, {"summary", ""}, {"dueDate", nullptr},
                           {"done", false}, {"createdAt", ""}, {"updatedAt", ""}, {"boardId", nullptr},
                           {"priority", nullptr}, {"subtasks", Json::array()}, {"showOnHome", false}}));
}

TEST(Todos, DeleteAndRefusals) {
  Harness h;
  h.ok("write_todo", {{"item", todo("t1")}});
  h.ok("delete_todo", {{"todoId", "t1"}});
  EXPECT_EQ(h.err("delete_todo", {{"todoId", "t1"}}), "No such file or directory (os error 2)");
  spit(h.app().library() / "x.json", "keep");
  EXPECT_EQ(h.err("write_todo", {{"item", todo("../x")}}), "Invalid record id");
  EXPECT_EQ(h.err("delete_todo", {{"todoId", "../x"}}), "Invalid record id");
  EXPECT_EQ(h.err("delete_todo", {{"todoId", ".."}}), "Invalid record id");
  EXPECT_EQ(slurp(h.app().library() / "x.json"), "keep");
  // Unlike a file in the folder, which is skipped, a bad argument is refused with an error that
  // names the argument and the command.
  EXPECT_EQ(h.err("write_todo", {{"item", {{"id", "q"}, {"title", "t"}}}}),
            "invalid args `item` for command `write_todo`: missing field `schemaVersion`");
  EXPECT_EQ(h.err("write_todo", {{"item", "text"}}),
            "invalid args `item` for command `write_todo`: invalid type: string \"text\", expected struct TodoItem");
}

TEST(TodoBoards, BoardFileIsSixLinesAndStableAcrossWrites) {
  Harness h;
  EXPECT_EQ(h.ok("list_todo_boards"), Json::array());
  EXPECT_FALSE(fs::exists(h.app().library() / "todo_boards"));
  Json board = {{"id", "b1"}, {"name", "Board"}, {"createdAt", "when"}, {"extra", 1}};
  h.ok("write_todo_board", {{"board", board}});
  auto path = h.app().library() / "todo_boards" / "b1.json";
  std::string first = slurp(path);
  // The unknown "extra" is dropped and no "order" line appears when none was given. Boards carry
  // no updatedAt and createdAt is kept as sent, which is why a second write gives the same bytes.
  EXPECT_EQ(first, "{\n  \"id\": \"b1\",\n  \"name\": \"Board\",\n  \"bookFolder\": null,\n  \"createdAt\": \"when\"\n}");
  h.ok("write_todo_board", {{"board", board}});
  EXPECT_EQ(slurp(path), first);
  EXPECT_EQ(h.ok("list_todo_boards"),
            Json::array({{{"id", "b1"}, {"name", "Board"}, {"bookFolder", nullptr}, {"createdAt", "when"}}}));
}

TEST(TodoBoards, OrderIsKeptWhenGiven) {
  Harness h;
  h.ok("write_todo_board", {{"board", {{"id", "b2"}, {"name", "Second"}, {"createdAt", "w"}, {"order", 1}}}});
  h.ok("write_todo_board", {{"board", {{"id", "b1"}, {"name", "First"}, {"createdAt", "w"}, {"order", 0}}}});
  EXPECT_EQ(slurp(h.app().library() / "todo_boards" / "b2.json"),
            "{\n  \"id\": \"b2\",\n  \"name\": \"Second\",\n  \"bookFolder\": null,\n  \"createdAt\": \"w\",\n"
            "  \"order\": 1\n}");
  std::map<std::string, Json> byId;
  for (const auto& b : h.ok("list_todo_boards")) byId[b["id"].get<std::string>()] = b["order"];
  EXPECT_EQ(byId["b1"], 0);
  EXPECT_EQ(byId["b2"], 1);
  // A result of 0 from rfind with position 0 means the message starts with this text; the rest of
  // the wording is left open.
  EXPECT_EQ(h.err("write_todo_board", {{"board", {{"id", "b3"}, {"name", "N"}, {"order", "first"}}}}).rfind("invalid args `board`", 0),
            0u);
}

TEST(TodoBoards, ListingDefaultsAndSkips) {
  Harness h;
  auto dir = h.app().library() / "todo_boards";
  // Only a.json counts. The others have no name, an upper-case extension, a further suffix after
  // .json, or are a folder that merely looks like a record.
  spit(dir / "a.json", R"({"id":"a","name":"A"})");
  spit(dir / "b.json", R"({"id":"b"})");
  spit(dir / "c.JSON", R"({"id":"c","name":"C"})");
  spit(dir / "d.json.old", R"({"id":"d","name":"D"})");
  fs::create_directories(dir / "e.json");
  EXPECT_EQ(h.ok("list_todo_boards"),
            Json::array({{{"id", "a"}, {"name", "A"}, {"bookFolder", nullptr}, {"createdAt", ""}}}));
}

TEST(TodoBoards, DeletingABoardLeavesItsTodosUntouched) {
  Harness h;
  h.ok("write_todo_board", {{"board", {{"id", "b1"}, {"name", "Board"}, {"bookFolder", "Book.tamsuproj"}}}});
  h.ok("write_todo", {{"item", todo("t1", "b1")}});
  h.ok("write_todo", {{"item", todo("t2")}});
  auto before1 = slurp(h.app().library() / "todos" / "t1.json");
  auto before2 = slurp(h.app().library() / "todos" / "t2.json");
  h.ok("delete_todo_board", {{"boardId", "b1"}});
  EXPECT_EQ(h.ok("list_todo_boards"), Json::array());
  EXPECT_EQ(slurp(h.app().library() / "todos" / "t1.json"), before1);
  EXPECT_EQ(slurp(h.app().library() / "todos" / "t2.json"), before2);
  EXPECT_EQ(h.ok("list_todos").size(), 2u);
  for (const auto& t : h.ok("list_todos")) {
    if (t["id"] == "t1") {
      // The to-do still names the deleted board, so readers of boardId must cope with an id that
      // no board has.
      EXPECT_EQ(t["boardId"], "b1");
    }
  }

  EXPECT_EQ(h.err("delete_todo_board", {{"boardId", "b1"}}), "No such file or directory (os error 2)");
  EXPECT_EQ(h.err("delete_todo_board", {{"boardId", "../todos/t1"}}), "Invalid record id");
  EXPECT_EQ(h.err("write_todo_board", {{"board", {{"id", "a\\b"}, {"name", "n"}}}}), "Invalid record id");
  EXPECT_TRUE(fs::exists(h.app().library() / "todos" / "t1.json"));
  EXPECT_EQ(h.err("write_todo_board", {{"board", {{"id", "a"}}}}),
            "invalid args `board` for command `write_todo_board`: missing field `name`");
}

}  // namespace todos_test
