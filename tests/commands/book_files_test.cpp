// The book-folder owner's two name rules and its scene-entry test, as the
// cloud and every store use them.
#include <gtest/gtest.h>

#include "commands/book_files.hpp"

namespace book_files_test {

using namespace vernaco;
using namespace vernaco::commands;

// `plain` refuses an empty name, `.`, `..` and a slash or backslash; `shareable` also refuses two
// dots in a row anywhere. So `Wait....tamsuproj` works as a local folder but can't be shared.
TEST(BookFolder, PlainAndShareableNames) {
  struct Case {
    const char* name;
    bool plain;
    bool shareable;
  };
  const Case cases[] = {
      {"My Book.tamsuproj", true, true}, {"Wait....tamsuproj", true, false}, {"x..y", true, false},
      {"", false, false},                {".", false, false},                 {"..", false, false},
      {"a/b", false, false},             {"a\\b", false, false},             {"/abs", false, false},
  };
  for (const auto& c : cases) {
    const BookFolder f(c.name);
    EXPECT_EQ(f.plain(), c.plain) << c.name;
    EXPECT_EQ(f.shareable(), c.shareable) << c.name;
  }
  // The length keeps the zero byte in the name; without it the string would end at `a` and pass.
  EXPECT_FALSE(BookFolder(std::string("a\0b", 3)).shareable());
  // `check` follows the plain rule, not the stricter one.
  EXPECT_TRUE(BookFolder("x..y").check());
  EXPECT_EQ(BookFolder("a/b").check().error().text(), "Invalid project path");
}

TEST(BookFiles, SceneEntries) {
  EXPECT_EQ(scene_entry("abc"), "scenes/abc.json");
  EXPECT_TRUE(is_scene_entry(scene_entry("abc")));
  // An empty id still counts, since the `scenes/` start and `.json` end are both there.
  EXPECT_TRUE(is_scene_entry("scenes/.json"));
  for (const char* path : {"scenes.json", "scenes/abc.txt", "manuscript/a.json", "comments.json", "scenesx/a.json"})
    EXPECT_FALSE(is_scene_entry(path)) << path;
}

}  // namespace book_files_test
