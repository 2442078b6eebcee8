// The shelf copy kept beside the backups and the placement of a restored
// book.
#include "backup_fixtures.hpp"
#include "commands/layout.hpp"
#include "commands/library_order.hpp"

namespace vernaco::testing::layout_test {
namespace {

using namespace backup_fx;
namespace ly = commands::layout;
using commands::LibraryStack;
using commands::ShelfLayout;
using Ids = std::vector<std::string>;

// Puts a library and a backups folder side by side in a temporary directory. SetUp runs before
// each test, so no shelf or saved layout carries over.
class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path() / "lib";
    backups = dir.path() / "Vernaco Backups";
    fs::create_directories(root);
    fs::create_directories(backups);
  }
  // The id serves as title and folder name too, so expectations can name books by one letter.
  void book(const std::string& id) { make_book(root, id + ".tamsuproj", manifest(id, id)); }
  void shelf(const Ids& order, const Ids& archive, const std::vector<LibraryStack>& stacks) {
    ASSERT_TRUE(commands::write_shelf(root, commands::kLibraryOrderFile, order));
    ASSERT_TRUE(commands::write_shelf(root, commands::kLibraryArchiveFile, archive));
    spit(root / commands::kLibraryStacksFile, commands::stacks_to_pretty(stacks));
  }
  void saved(const ShelfLayout& l) { ASSERT_TRUE(ly::write_saved(backups / "home-screen.json", l)); }
  TempDir dir;
  fs::path root, backups;
};

TEST_F(Layout, SaveIntoKeepsDepartedBooks) {
  book("A");
  book("C");
  // B and D are in the saved copy but no longer in the library. Present books take the library's
  // order, C and A, and the departed follow in their saved order: C, A, B, D.
  saved({{"A", "B", "C", "D"}, {"B"}, {{"S", {"B", "A"}, "B", "s", false}, {"T", {"A"}, "A", "t", true}, {"U", {"B"}, "B", "u", false}}});
  shelf({"C", "A"}, {}, {{"S", {"A"}, "A", "s", false}});
  ASSERT_TRUE(ly::save_into(root, backups));
  auto l = ly::read_saved(backups / "home-screen.json");
  EXPECT_EQ(l.order, (Ids{"C", "A", "B", "D"}));
  EXPECT_EQ(l.archive, (Ids{"B"}));
  ASSERT_EQ(l.stacks.size(), 2u);  // T holds a present book and is gone from the library
  // The library's S holds A; departed B is added after it. U is kept because its one book has
  // departed.
  EXPECT_EQ(l.stacks[0].books, (Ids{"A", "B"}));
  EXPECT_EQ(l.stacks[1].id, "U");
  // Run again: nothing is appended twice.
  ASSERT_TRUE(ly::save_into(root, backups));
  EXPECT_EQ(ly::read_saved(backups / "home-screen.json").order, (Ids{"C", "A", "B", "D"}));
  const std::string text = slurp(backups / "home-screen.json");
  EXPECT_TRUE(text.starts_with("{\n  \"order\": [\n    \"C\""));
  // One stray character makes the file invalid, and it then reads as an empty layout.
  spit(backups / "home-screen.json", text + "x");
  EXPECT_TRUE(ly::read_saved(backups / "home-screen.json").order.empty());
}

TEST_F(Layout, RestoredBookTakesItsOldPlace) {
  book("A");
  book("C");
  // B was between A and C, archived, and the front of S. It returns under the new id R, which
  // inherits all three.
  saved({{"A", "B", "C"}, {"B"}, {{"S", {"X", "B", "Y"}, "B", "s", false}}});
  shelf({"A", "C"}, {}, {{"S", {"Y", "X", "Z"}, "Y", "s", false}});
  const auto ids = ly::book_ids(root);
  EXPECT_EQ(ids, (std::set<std::string>{"A", "C"}));
  ASSERT_TRUE(ly::restored(root, backups, ids, "B", "R"));
  auto cur = commands::read_shelf(root);
  EXPECT_EQ(cur.order, (Ids{"A", "R", "C"}));
  EXPECT_EQ(cur.archive, (Ids{"R"}));
  ASSERT_EQ(cur.stacks.size(), 1u);
  // The saved order X, B, Y wins over the library's Y, X; Z, unknown to the saved stack, goes
  // last.
  EXPECT_EQ(cur.stacks[0].books, (Ids{"X", "R", "Y", "Z"}));
  EXPECT_EQ(cur.stacks[0].front, "R");

  // C gone from the order too: appended at the end.
  shelf({"A"}, {}, {});
  ASSERT_TRUE(ly::restored(root, backups, ids, "B", "R2"));
  cur = commands::read_shelf(root);
  EXPECT_EQ(cur.order, (Ids{"A", "R2"}));
  // The library has no stacks now, so S is rebuilt from the saved copy.
  ASSERT_EQ(cur.stacks.size(), 1u);
  EXPECT_EQ(cur.stacks[0].books, (Ids{"X", "R2", "Y"}));

  // The backed-up book is still there: the shelf is not written at all.
  fs::remove(root / commands::kLibraryOrderFile);
  ASSERT_TRUE(ly::restored(root, backups, {"B"}, "B", "R3"));
  EXPECT_FALSE(fs::exists(root / commands::kLibraryOrderFile));
}

TEST(LayoutRename, ReplacesEveryOccurrence) {
  ShelfLayout l{{"a", "b", "a"}, {"a"}, {{"a", {"x", "a"}, "a", "n", false}}};
  ly::renamed(l, "a", "z");
  EXPECT_EQ(l.order, (Ids{"z", "b", "z"}));
  EXPECT_EQ(l.archive, (Ids{"z"}));
  // A stack's id is not a book id, so it stays even when the two are equal.
  EXPECT_EQ(l.stacks[0].id, "a");
  EXPECT_EQ(l.stacks[0].books, (Ids{"x", "z"}));
  EXPECT_EQ(l.stacks[0].front, "z");
}

}  // namespace
}  // namespace vernaco::testing::layout_test
