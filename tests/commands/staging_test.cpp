// What a killed restore or join leaves in the library root goes at the next
// start, unless someone still works in it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>

#include "commands/staging.hpp"
#include "test_app.hpp"

namespace staging_test {

using namespace vernaco;
using namespace vernaco::testing;

TEST(Staging, LeftoversNobodyHoldsGoAtStart) {
  TestApp app;
  const fs::path root = app.library();
  auto made = [&](const std::string& name, bool old) {
    const fs::path dir = root / name;
    fs::create_directories(dir / "book" / "scenes");
    for (int i = 0; i < 50; ++i) spit(dir / "book" / "scenes" / ("s" + std::to_string(i) + ".json"), "{}");
    if (old) fs::last_write_time(dir, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    return dir;
  };
  const fs::path killed_restore = made(".restoring-1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b", true);
  const fs::path killed_join = made(".joining-6fa459ea-ee8a-4ca4-894e-db77e160355e", true);
  const fs::path working = made(".joining-0e0e0e0e-2fa1-4d3b-a3f5-ef19b5a7633b", true);
  const fs::path just_made = made(".restoring-9a9a9a9a-2fa1-4d3b-a3f5-ef19b5a7633b", false);
  const fs::path book = made("Novel.tamsuproj", true);
  const fs::path other_hidden = made(".restoringish", true);
  spit(root / ".joining-file", "not a folder");
  {
    commands::StagingHold hold(working);
    commands::clear_staging_leftovers(app);
    EXPECT_FALSE(fs::exists(killed_restore));
    EXPECT_FALSE(fs::exists(killed_join));
    EXPECT_TRUE(fs::exists(working / "book" / "scenes" / "s7.json")) << "held by a running join";
    EXPECT_TRUE(fs::exists(just_made)) << "its maker may not hold it yet";
    EXPECT_TRUE(fs::exists(book / "book" / "scenes" / "s7.json"));
    EXPECT_TRUE(fs::exists(root / ".joining-file"));
    EXPECT_TRUE(fs::exists(other_hidden / "book"));
  }
  commands::clear_staging_leftovers(app);
  EXPECT_FALSE(fs::exists(working)) << "let go";
}

// A save killed between writing its hidden temporary and renaming it
// leaves the temporary; the next start removes those over an hour old where
// the program saves (the library root, its books and series stores, the
// configuration), and nothing of the same name that other programs keep.
TEST(Staging, TemporariesOfKilledSavesGoAtStartWhenOld) {
  TestApp app;
  const fs::path root = app.library();
  const fs::path book = app.make_book_dir("Novel.tamsuproj");
  const fs::path config = *app.app_config_dir();
  fs::create_directories(root / "_series" / "s1" / "characters");
  fs::create_directories(root / "Photos");
  for (const char* f : {"research", "history/s1", "drafts"}) fs::create_directories(book / f);
  fs::create_directories(root / "Old.tamsuproj.d");
  const auto file_aged = [](const fs::path& p, int minutes) {
    spit(p, "{\"half\":");
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
    return p;
  };
  const std::string id = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";
  const fs::path killed[] = {
      file_aged(book / "scenes" / (".s1.json.tmp-" + id), 90),
      file_aged(root / (".library-order.json.tmp-" + id), 61),
      file_aged(config / (".window-state.json.tmp-" + id), 120),
      file_aged(root / "_series" / "s1" / "characters" / (".c1.json.tmp-" + id), 90),
      file_aged(book / "research" / (".r1.json.tmp-" + id), 90),
      file_aged(book / "research" / (".r1-2b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b.jpg.tmp-" + id), 90),
      file_aged(book / "history" / "s1" / (".1700000000000.json.tmp-" + id), 90),
  };
  const fs::path kept[] = {
      // A save may be writing this one right now.
      file_aged(book / (".manifest.json.tmp-" + id), 5),
      // Not temporaries of a save, however old.
      file_aged(book / ".notes.tmp-later", 600),
      file_aged(book / ("s1.json.tmp-" + id), 600),
      file_aged(book / (".s1.json.tmp-" + id + "x"), 600),
      // Beside the books, in folders the program never saves into.
      file_aged(root / "Photos" / (".a.json.tmp-" + id), 600),
      file_aged(root / "Old.tamsuproj.d" / (".a.json.tmp-" + id), 600),
      // The author's own files in a book's folders, of names the program
      // never saves there, and a folder of the author's in a book.
      file_aged(book / "research" / (".notes.txt.tmp-" + id), 600),
      file_aged(book / (".draft.odt.tmp-" + id), 600),
      file_aged(book / "drafts" / (".a.json.tmp-" + id), 600),
  };
  // Outside the library, reached through a link in it: not the library's.
  TempDir outside;
  const fs::path beyond = file_aged(outside.path() / (".a.json.tmp-" + id), 600);
  fs::create_directory_symlink(outside.path(), book / "linked");

  // Old, but its writer (a save in another process) holds it still.
  const fs::path held = file_aged(book / "scenes" / (".s2.json.tmp-" + id), 90);
  const int writer = ::open(held.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);

  commands::clear_staging_leftovers(app);
  EXPECT_TRUE(fs::exists(held));
  ::close(writer);
  for (const auto& p : killed) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(beyond));
}

}  // namespace staging_test
