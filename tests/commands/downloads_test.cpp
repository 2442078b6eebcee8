/*
 * Follows a city map download through its two callbacks. The request callback may rewrite the
 * destination it is given, sending the file into the lore folder of the current target book under
 * a fresh name; the finish callback then looks up that path and announces the saved map in an
 * event. The target is set by a command and read when a download is requested, so changing it
 * later doesn't affect downloads already under way.
 */
#include "commands/downloads.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "library_fixtures.hpp"
#include "test_app.hpp"

namespace downloads_test {

using namespace vernaco;
using namespace vernaco::testing;
namespace dl = vernaco::commands::downloads;

namespace {

const char* kBook = "My Book.tamsuproj";
// The name is a random version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a
// or b. The capture group holds the extension, which must be lower case letters and digits.
const std::regex kCityName(R"(^city-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.([a-z0-9]+)$)");

std::vector<std::pair<std::string, Json>> city_events(TestApp& app) {
  std::vector<std::pair<std::string, Json>> out;
  for (auto& e : app.events())
    if (e.first == "tamsu://city-map-saved") out.push_back(e);
  return out;
}

}  // namespace

TEST(CityDownloads, WithoutTargetNothingIsCaptured) {
  Harness h;
  fs::path d = h.app().home() / "Downloads" / "Town.png";
  // The callback changes its path argument in place, so a copy is needed to show that nothing
  // happened. It still returns true, and the download goes ahead.
  fs::path original = d;
  EXPECT_TRUE(dl::on_download_requested(h.app(), "blob:x", d));
  EXPECT_EQ(d, original);
  EXPECT_TRUE(dl::on_download_finished(h.app(), "blob:x", d, true));
  EXPECT_TRUE(city_events(h.app()).empty());
}

TEST(CityDownloads, CapturedIntoTheTargetsLoreFolderAndAnnouncedOnce) {
  Harness h;
  h.app().make_book_dir(kBook);
  h.ok("set_city_download_target", {{"folderName", kBook}});
  fs::path d = h.app().home() / "Downloads" / "Harbour Town.PNG";
  EXPECT_TRUE(dl::on_download_requested(h.app(), "blob:1", d));
  // The folder must exist by the time the request returns, because the file is written there next.
  EXPECT_EQ(d.parent_path(), h.app().library() / kBook / "lore");
  EXPECT_TRUE(fs::is_directory(d.parent_path()));
  std::smatch m;
  std::string name = d.filename().string();
  ASSERT_TRUE(std::regex_match(name, m, kCityName)) << name;
  EXPECT_EQ(m[1], "png");

  spit(d, "img");
  EXPECT_TRUE(dl::on_download_finished(h.app(), "blob:1", d, true));
  auto events = city_events(h.app());
  ASSERT_EQ(events.size(), 1u);
  // The title comes from the name first proposed, not from the generated one, so it has to be
  // remembered between the two callbacks.
  EXPECT_EQ(events[0].second, (Json{{"folderName", kBook}, {"relPath", "lore/" + name}, {"title", "Harbour Town"}}));
  // A second report for the same path does nothing.
  dl::on_download_finished(h.app(), "blob:1", d, true);
  EXPECT_EQ(city_events(h.app()).size(), 1u);
}

TEST(CityDownloads, NamesTitlesAndFailedDownloads) {
  Harness h;
  h.ok("set_city_download_target", {{"folderName", kBook}});
  fs::path a = h.app().home() / "Downloads" / "noext";
  fs::path b = h.app().home() / "Downloads" / "Town.svg";
  // Both downloads share one URL, so they can be told apart by path alone. A name without an
  // extension gets `.png`.
  dl::on_download_requested(h.app(), "u", a);
  dl::on_download_requested(h.app(), "u", b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.extension(), ".png");
  EXPECT_EQ(b.extension(), ".svg");
  // A failed download is dropped without an event.
  dl::on_download_finished(h.app(), "u", a, false);
  // The failure has already removed the pending entry, so a later success for the same path must
  // stay silent.
  dl::on_download_finished(h.app(), "u", a, true);
  // A finish under another path finds nothing; the real one still reports.
  dl::on_download_finished(h.app(), "u", h.app().home() / "elsewhere.svg", true);
  dl::on_download_finished(h.app(), "u", std::nullopt, true);
  EXPECT_TRUE(city_events(h.app()).empty());
  dl::on_download_finished(h.app(), "u", b, true);
  auto events = city_events(h.app());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second["title"], "Town");

  // These bytes aren't valid UTF-8 and can't go into a JSON event as a title, so a fixed one is
  // used.
  fs::path c = h.app().home() / "Downloads" / std::string("\xff\xfe.png");
  dl::on_download_requested(h.app(), "u", c);
  dl::on_download_finished(h.app(), "u", c, true);
  EXPECT_EQ(city_events(h.app()).back().second["title"], "City Map");
}

TEST(CityDownloads, SuggestedNameNeverChoosesTheFolder) {
  Harness h;
  h.ok("set_city_download_target", {{"folderName", kBook}});
  const fs::path lore = h.app().library() / kBook / "lore";
  // Nothing of the proposed name but a cleaned extension may survive. The list tries climbs, a
  // backslash within the extension, a name ending in `..` and a dot in a folder part.
  for (std::string proposed : {"../../evil.png", "x.png/../../..", "a.pn\\g", "b.json", "c.tar.GZ", "d.x/y"}) {
    fs::path d = h.app().home() / "Downloads" / proposed;
    dl::on_download_requested(h.app(), "u", d);
    EXPECT_EQ(d.parent_path(), lore) << proposed;
    std::string name = d.filename().string();
    EXPECT_TRUE(std::regex_match(name, kCityName)) << proposed << " -> " << name;
  }
  fs::path d = h.app().home() / "Downloads" / "c.tar.GZ";
  dl::on_download_requested(h.app(), "u", d);
  // Just the last extension is kept, in lower case: `c.tar.GZ` gives `.gz`.
  EXPECT_EQ(d.extension(), ".gz");
  fs::path j = h.app().home() / "Downloads" / "notes.json";
  dl::on_download_requested(h.app(), "u", j);
  // ".json" captures are not lore entries named after an id; they are city-… files.
  EXPECT_EQ(j.filename().string().rfind("city-", 0), 0u);
}

TEST(CityDownloads, UnsafeTargetIsNotCaptured) {
  Harness h;
  for (auto target : {"../outside", "..", "a/b"}) {
    // The command accepts any target; the name is checked when a download is requested, and a bad
    // one leaves the download where it was going.
    h.ok("set_city_download_target", {{"folderName", target}});
    fs::path d = h.app().home() / "Downloads" / "Town.png";
    fs::path original = d;
    dl::on_download_requested(h.app(), "u", d);
    EXPECT_EQ(d, original) << target;
  }
  EXPECT_FALSE(fs::exists(h.app().documents() / "outside"));
}

TEST(CityDownloads, ClearingTheTargetKeepsEarlierCaptures) {
  Harness h;
  h.ok("set_city_download_target", {{"folderName", kBook}});
  fs::path d = h.app().home() / "Downloads" / "Town.png";
  dl::on_download_requested(h.app(), "u", d);
  h.ok("set_city_download_target", {{"folderName", nullptr}});
  fs::path e = h.app().home() / "Downloads" / "Other.png";
  fs::path original = e;
  dl::on_download_requested(h.app(), "u", e);
  EXPECT_EQ(e, original);
  h.ok("set_city_download_target", {{"folderName", kBook}});
  // Leaving the argument out clears the target just as null does.
  h.ok("set_city_download_target", Json::object());
  dl::on_download_requested(h.app(), "u", e);
  EXPECT_EQ(e, original);
  // This was captured before the target was cleared and still reports the book that was the target
  // then.
  dl::on_download_finished(h.app(), "u", d, true);
  ASSERT_EQ(city_events(h.app()).size(), 1u);
  EXPECT_EQ(city_events(h.app())[0].second["folderName"], kBook);
}

TEST(CityDownloads, SharedLoreLandsInTheSeriesStore) {
  Harness h;
  auto m = sample_manifest("id", "T");
  // Only the second link flag is set, and that is enough to send the capture to the series store.
  m.series = commands::SeriesMembership{"s-1", 1, commands::SeriesLinks{false, true, false}};
  write_book(h.app(), kBook, m);
  h.ok("set_city_download_target", {{"folderName", kBook}});
  fs::path d = h.app().home() / "Downloads" / "Town.png";
  dl::on_download_requested(h.app(), "u", d);
  EXPECT_EQ(d.parent_path(), h.app().library() / "_series" / "s-1" / "lore");
  dl::on_download_finished(h.app(), "u", d, true);
  // The relative path has the same form for both homes, so the event doesn't reveal which one was
  // used.
  EXPECT_EQ(city_events(h.app())[0].second["relPath"], "lore/" + d.filename().string());
}

}  // namespace downloads_test
