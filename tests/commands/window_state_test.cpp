/*
 * Checks how the window's position and size are kept between runs. Arguments go through the
 * `save_window_state` command into a JSON file under the harness's home folder, and `load` reads
 * that file back, giving nothing when it is absent, malformed or out of range. Each test builds
 * its own harness, so no saved file carries over. The last test needs no harness: `on_a_screen`
 * works from a monitor list and a state alone.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/window_state.hpp"
#include "test_app.hpp"

namespace window_state_test {

using namespace vernaco;
using namespace vernaco::commands::window_state;
using vernaco::testing::Harness;
using vernaco::testing::slurp;
using vernaco::testing::spit;
using json::Json;
namespace fs = std::filesystem;

namespace {

fs::path state_file(Harness& h) { return h.app().home() / ".config/com.pelvo.tamsu-revaro/window-state.json"; }

}  // namespace

TEST(WindowState, SaveCreatesFolderAndWritesCompactJson) {
  Harness h;
  // The folder must be absent first, or the save would not prove that it creates it.
  EXPECT_FALSE(fs::exists(state_file(h).parent_path()));
  auto v = h.ok("save_window_state",
                Json::parse(R"({"state":{"x":10,"y":-20.5,"width":1280,"height":720,"maximized":true}})"));
  EXPECT_TRUE(v.is_null());
  // Coordinates are stored as floating point, so the integer 10 sent above comes out as `10.0`.
  // The comparison is byte for byte and also pins key order and spacing.
  EXPECT_EQ(slurp(state_file(h)), R"({"x":10.0,"y":-20.5,"width":1280.0,"height":720.0,"maximized":true})");
  auto back = load(h.app());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, 10);
  EXPECT_EQ(back->y, -20.5);
  EXPECT_EQ(back->width, 1280);
  EXPECT_EQ(back->height, 720);
  EXPECT_TRUE(back->maximized);
}

TEST(WindowState, SaveAcceptsArrayAndRejectsBadArguments) {
  Harness h;
  // A state may also be sent as an array, its values taken in the order x, y, width, height,
  // maximized.
  h.ok("save_window_state", Json::parse(R"({"state":[1,2,800,600,false]})"));
  EXPECT_EQ(slurp(state_file(h)), R"({"x":1.0,"y":2.0,"width":800.0,"height":600.0,"maximized":false})");
  EXPECT_EQ(h.err("save_window_state", Json::parse(R"({"state":{"x":1,"y":2,"width":800,"height":600}})")),
            "invalid args `state` for command `save_window_state`: missing field `maximized`");
  EXPECT_EQ(h.err("save_window_state", Json::parse(R"({"state":[1,2]})")),
            "invalid args `state` for command `save_window_state`: invalid length 2, expected struct WindowState "
            "with 5 elements");
  EXPECT_EQ(h.err("save_window_state", Json::object()),
            "invalid args `state` for command `save_window_state`: command save_window_state missing required key "
            "state");
  // A refused argument leaves the previous file alone.
  EXPECT_EQ(slurp(state_file(h)), R"({"x":1.0,"y":2.0,"width":800.0,"height":600.0,"maximized":false})");
}

TEST(WindowState, SaveReportsIoErrors) {
  // With a plain file in the folder's place, neither the folder nor the state file in it can be
  // made.
  Harness h;
  // A file where the configuration folder should be.
  spit(h.app().home() / ".config/com.pelvo.tamsu-revaro", "x");
  auto e = h.err("save_window_state", Json::parse(R"({"state":[1,2,800,600,false]})"));
  // Only the shape of the system error is checked, not its number.
  EXPECT_NE(e.find("(os error "), std::string::npos) << e;
}

TEST(WindowState, LoadChecksBoundsAndFormat) {
  struct Case {
    const char* text;
    bool usable;
  };
  // The limits are inclusive: width 600 to 10000 and height 400 to 10000, so 599.5 and 10000.5
  // both fail. Unknown keys and trailing white space are accepted; a repeated key, a number for
  // `maximized` or text after the value is not.
  const Case cases[] = {
      {R"({"x":0,"y":0,"width":600,"height":400,"maximized":false})", true},
      {R"({"x":0,"y":0,"width":10000,"height":10000,"maximized":false})", true},
      {R"({"x":0,"y":0,"width":599.5,"height":400,"maximized":false})", false},
      {R"({"x":0,"y":0,"width":800,"height":10000.5,"maximized":false})", false},
      {R"({"x":0,"y":0,"width":10001,"height":600,"maximized":false})", false},
      {R"({"x":0,"y":0,"width":800,"height":399,"maximized":false})", false},
      {R"({"x":0,"y":0,"width":800,"height":600,"maximized":false,"extra":[1]})", true},
      {R"({"x":0,"y":0,"width":800,"height":600})", false},
      {R"({"x":0,"y":0,"width":800,"height":600,"maximized":1})", false},
      {R"({"x":0,"x":0,"y":0,"width":800,"height":600,"maximized":false})", false},
      {"[5,6,800,600,true]  \n", true},
      {R"({"x":0,"y":0,"width":800,"height":600,"maximized":false} x)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Harness h;
    spit(state_file(h), c.text);
    EXPECT_EQ(load(h.app()).has_value(), c.usable) << c.text;
    // Never repaired or removed.
    EXPECT_EQ(slurp(state_file(h)), c.text);
  }
  // No file at all reads as no state, just like an unusable one.
  Harness none;
  EXPECT_FALSE(load(none.app()));
}

TEST(WindowState, OnAScreenUsesStrictLogicalBounds) {
  const std::vector<Monitor> one{{0, 0, 1920, 1080, 1}};
  // The point tested lies 80 right of and 20 below the window's corner, so a corner at (0, 0)
  // tests (80, 20).
  auto at = [](double x, double y) { return WindowState{x, y, 800, 600, false}; };
  EXPECT_TRUE(on_a_screen(one, at(0, 0)));
  EXPECT_FALSE(on_a_screen(one, at(-100, 50)));  // test point (-20, 70)
  EXPECT_FALSE(on_a_screen(one, at(-80, 0)));    // exactly on the left edge
  EXPECT_FALSE(on_a_screen(one, at(1840, 0)));   // exactly on the right edge
  EXPECT_FALSE(on_a_screen({}, at(0, 0)));
  // A second monitor at physical (1920, 0) with scale 2 covers logical 960..1920 x 0..540.
  const std::vector<Monitor> two{{0, 0, 960, 540, 1}, {1920, 0, 1920, 1080, 2}};
  // Tests (1080, 120), which only the scaled second monitor covers.
  EXPECT_TRUE(on_a_screen(two, at(1000, 100)));
  // 1840 + 80 = 1920, exactly on the second monitor's logical right edge.
  EXPECT_FALSE(on_a_screen(two, at(1840, 100)));
  // 520 + 20 = 540, exactly on the bottom edge, which is outside too.
  EXPECT_FALSE(on_a_screen(two, at(1000, 520)));
}

}  // namespace window_state_test
