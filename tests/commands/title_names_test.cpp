// Folder and archive names made from titles: control characters never reach
// the file system, long titles are cut to fit it, and the commands that name
// folders after titles answer with a book the listing shows.
#include <gtest/gtest.h>

#include <cerrno>

#include "commands/project_names.hpp"
#include "core/fs_util.hpp"
#include "library_fixtures.hpp"

namespace title_names_test {

using namespace vernaco;
using namespace vernaco::testing;
using commands::kMaxFolderNameBytes;
using commands::sanitize_folder_name;

namespace {

const std::string kNul("\0", 1);

// A title of `n` copies of "é" (two bytes each) after one "x": every cut at an
// even length would split a character.
std::string long_title(std::size_t n) {
  std::string t = "x";
  for (std::size_t i = 0; i < n; ++i) t += "\xC3\xA9";
  return t;
}

bool valid_utf8(const std::string& s) { return lossy_utf8(s, Lossy::MaximalSubpart) == s; }

std::vector<std::string> listed_folders(Harness& h) {
  std::vector<std::string> out;
  for (const auto& b : h.ok("list_projects")) out.push_back(b["folderName"]);
  return out;
}

// The new book's folder name.
std::string create(Harness& h, const std::string& title) {
  return h.ok("create_project",
              {{"title", title}, {"subtitle", ""}, {"revaro", ""}, {"synopsis", ""}, {"bookType", "fiction"}})[1];
}

}  // namespace

TEST(TitleNames, ControlCharactersNeverReachAName) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Target" + kNul + "x", "Target_x"},
      {"Target.tamsuproj" + kNul + "x", "Target.tamsuproj_x"},
      {kNul, "_"},
      {"a\tb\nc\x7F" "d\x1B", "a_b_c_d_"},
      {"C1 \xC2\x85" "x\xC2\x9F" "y\xC2\xA0z", "C1 _x_y\xC2\xA0z"},
      {"\n Line break at the ends \r\n", "Line break at the ends"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_folder_name(c.in), c.out) << c.in;
}

TEST(TitleNames, LongTitlesAreCutOnACharacterBoundary) {
  for (std::size_t n : {105u, 106u, 130u, 400u}) {
    const std::string name = sanitize_folder_name(long_title(n));
    EXPECT_LE(name.size(), kMaxFolderNameBytes);
    EXPECT_GE(name.size(), kMaxFolderNameBytes - 1);
    EXPECT_TRUE(valid_utf8(name)) << n;
    EXPECT_TRUE(long_title(n).starts_with(name));
  }
  // A cut never leaves white space at the end.
  const std::string spaced = std::string(kMaxFolderNameBytes - 1, 'a') + " b";
  EXPECT_EQ(sanitize_folder_name(spaced), std::string(kMaxFolderNameBytes - 1, 'a'));
  EXPECT_EQ(sanitize_folder_name(std::string(kMaxFolderNameBytes, 'a')), std::string(kMaxFolderNameBytes, 'a'));
}

// "Target.tamsuproj\0x" once spun for ever on the name cut at the NUL, and
// a rename to "Target\0x" lost the book's extension.
TEST(TitleNames, CommandsNameFoldersAfterTitlesWithControlCharacters) {
  Harness h;
  fs::create_directories(h.app().library());
  write_book(h.app(), "Target.tamsuproj", sample_manifest("b-t", "Target"));
  EXPECT_EQ(create(h, "Target.tamsuproj" + kNul + "x"), "Target.tamsuproj_x.tamsuproj");
  const std::string made = create(h, "Made");
  EXPECT_EQ(h.ok("rename_project_folder", {{"folderName", made}, {"newTitle", "Target" + kNul + "x"}}),
            "Target_x.tamsuproj");
  write_book(h.app(), "Other.tamsuproj", sample_manifest("b-o", "Other"));
  const Json merged =
      h.ok("merge_projects", {{"title", "Both" + kNul + "\n"}, {"sources", {"Target.tamsuproj", "Other.tamsuproj"}}});
  const auto folders = listed_folders(h);
  for (const std::string want : {"Target.tamsuproj", "Target.tamsuproj_x.tamsuproj", "Target_x.tamsuproj"})
    EXPECT_NE(std::find(folders.begin(), folders.end(), want), folders.end()) << want;
  EXPECT_EQ(folders.size(), 5u) << merged.dump();
  for (const auto& e : fs::directory_iterator(h.app().library()))
    EXPECT_TRUE(e.path().filename().string().find_first_of(kNul + "\n") == std::string::npos);
  EXPECT_FALSE(fs::exists(h.app().library() / "Target"));
}

// A title longer than a file name may be: created, renamed to, merged into,
// backed up and restored.
TEST(TitleNames, BooksWithLongTitlesAreCreatedBackedUpAndRestored) {
  Harness h;
  fs::create_directories(h.app().library());
  const std::string title = long_title(130);  // 261 bytes
  const std::string folder = create(h, title);
  EXPECT_LE(folder.size(), 255u);
  EXPECT_TRUE(valid_utf8(folder));
  EXPECT_EQ(read_json(h.app().library() / folder / "manifest.json")["title"], title) << "the title stays whole";
  const std::string again = create(h, title);
  EXPECT_TRUE(again.ends_with(" 2.tamsuproj")) << again;
  // The cut drops the "!" too: the name is taken, and the next one is given.
  EXPECT_EQ(h.ok("rename_project_folder", {{"folderName", again}, {"newTitle", title + "!"}}),
            std::string(folder).insert(folder.size() - 10, " 3"));

  // A book stored with such a title, as an older version wrote it.
  write_book(h.app(), "Stored.tamsuproj", sample_manifest("b-long", long_title(400)));
  const fs::path dest = h.app().home() / "USB";
  fs::create_directories(dest);
  h.ok("set_backup_prefs", {{"prefs", {{"destination", dest.string()}}}});
  const Json run = h.ok("run_backup", {{"folderName", "Stored.tamsuproj"}});
  const fs::path archive = run["file"].get<std::string>();
  EXPECT_TRUE(fs::is_regular_file(archive));
  EXPECT_LE(archive.filename().string().size(), 255u);
  const std::string restored_folder = h.ok("restore_backup", {{"path", archive.string()}});
  EXPECT_LE(restored_folder.size(), 255u);
  EXPECT_EQ(read_json(h.app().library() / restored_folder / "manifest.json")["title"], long_title(400) + " (restored)");
}

// A restored or received book takes the first book name of its title that
// nothing holds: not a file, not a book, not a folder reserved for a book
// being created.
TEST(TitleNames, AStagedBookMovesOntoTheFirstFreeName) {
  TempDir d;
  const fs::path staged = d.path() / ".staged";
  fs::create_directory(staged);
  ASSERT_TRUE(atomic_write(staged / "manifest.json", "{}"));
  ASSERT_TRUE(atomic_write(d.path() / "Tale.tamsuproj", "a file"));
  fs::create_directories(d.path() / "Tale 2.tamsuproj" / "scenes");
  const fs::path reserved = commands::unique_project_dir(d.path(), "Tale");
  EXPECT_EQ(reserved.filename(), "Tale 3.tamsuproj");

  auto moved = commands::move_book_into_library(d.path(), staged, "Tale");
  ASSERT_TRUE(moved) << moved.error().text();
  EXPECT_EQ(moved->filename(), "Tale 4.tamsuproj");
  EXPECT_EQ(slurp(*moved / "manifest.json"), "{}");
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_TRUE(fs::is_empty(reserved));
  EXPECT_EQ(slurp(d.path() / "Tale.tamsuproj"), "a file");

  auto gone = commands::move_book_into_library(d.path(), staged, "Tale");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), os_error_text(ENOENT));
}

}  // namespace title_names_test
