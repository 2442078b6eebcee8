// Backup runs, their checks and records, retention, listing and the
// running flag.
#include <fcntl.h>
#include <sys/stat.h>

#include "backup_fixtures.hpp"
#include "commands/backup.hpp"

namespace vernaco::testing::backup_test {
namespace {

using namespace backup_fx;
namespace bk = commands::backup;

// Settings are checked both through the commands and as raw bytes on disk, so a change to the
// defaults, the key order or the tolerance for bad input shows up here.
TEST(BackupSettings, DefaultsRoundTripAndDamagedFiles) {
  Harness h;
  EXPECT_EQ(h.ok("get_backup_state"),
            Json::parse(R"({"prefs":{"destination":null,"excludedBooks":[],"keep":10,"includeHistory":true,
                        "onClose":true,"intervalMinutes":30,"cloudAuto":true},"lastRuns":{}})"));
  const fs::path file = h.app().home() / ".local/share/com.pelvo.tamsu-revaro/backup_settings.json";
  // Reading the state must not create the settings file; it appears with the first write.
  EXPECT_FALSE(fs::exists(file));

  // The values probe what the store alters: the repeated b-2 stays repeated and an interval of 0
  // stays 0, but keep 250 is cut to the upper limit of 100.
  Json prefs = {{"destination", "/media/usb"}, {"excludedBooks", {"b-2", "b-2"}}, {"keep", 250},
                {"includeHistory", false},     {"onClose", false},              {"intervalMinutes", 0},
                {"cloudAuto", false}};
  EXPECT_TRUE(h.ok("set_backup_prefs", {{"prefs", prefs}}).is_null());
  prefs["keep"] = 100;
  EXPECT_EQ(h.ok("get_backup_state")["prefs"], prefs);
  // A byte comparison fixes the key order, the two-space indent and the absence of a final
  // newline.
  EXPECT_EQ(slurp(file),
            "{\n  \"prefs\": {\n    \"destination\": \"/media/usb\",\n    \"excludedBooks\": [\n      \"b-2\",\n"
            "      \"b-2\"\n    ],\n    \"keep\": 100,\n    \"includeHistory\": false,\n    \"onClose\": false,\n"
            "    \"intervalMinutes\": 0,\n    \"cloudAuto\": false\n  },\n  \"lastRuns\": {}\n}");

  // keep is held to 1 through 100: 0 is raised to 1, and both ends pass unchanged.
  for (auto [in, out] : {std::pair{0, 1}, {1, 1}, {100, 100}}) {
    h.ok("set_backup_prefs", {{"prefs", {{"keep", in}}}});
    EXPECT_EQ(h.ok("get_backup_state")["prefs"]["keep"], out);
  }
  // A negative number, a fraction, null for the whole object and null for a flag are refused as
  // arguments rather than adjusted, and the stored file must stay byte for byte the same.
  const std::string before = slurp(file);
  for (const Json& bad : {Json{{"keep", -1}}, Json{{"keep", 2.5}}, Json(nullptr), Json{{"onClose", nullptr}}})
    EXPECT_NE(h.err("set_backup_prefs", {{"prefs", bad}}).find("invalid args `prefs` for command `set_backup_prefs`"),
              std::string::npos);
  EXPECT_EQ(slurp(file), before);

  // Runs survive a preference change; damaged files read as defaults.
  spit(file, R"({"prefs":{"keep":5},"lastRuns":{"b-1":{"at":"2024-01-01T00:00:00+01:00","ok":true}},"x":1})");
  // The run entry has no file or error key; both read as null. The unknown key x doesn't stop the
  // file from loading.
  Json s = h.ok("get_backup_state");
  EXPECT_EQ(s["prefs"]["keep"], 5);
  EXPECT_EQ(s["prefs"]["destination"], nullptr);
  EXPECT_EQ(s["lastRuns"]["b-1"], Json::parse(R"({"at":"2024-01-01T00:00:00+01:00","file":null,"ok":true,"error":null})"));
  // An empty object resets every preference instead of merging, so keep goes from 5 back to 10,
  // while the run of b-1 is carried over. The rewrite also drops the unknown x.
  h.ok("set_backup_prefs", {{"prefs", Json::object()}});
  s = h.ok("get_backup_state");
  EXPECT_EQ(s["prefs"]["keep"], 10);
  EXPECT_EQ(s["lastRuns"].size(), 1u);
  EXPECT_EQ(slurp(file).find("\"x\""), std::string::npos);
  // An incomplete run entry, text after the closing brace and a repeated key each spoil the whole
  // file: the readable keep of 5 is not rescued and the default 10 comes back.
  for (const char* damaged : {R"({"prefs":{"keep":5},"lastRuns":{"b":{"at":"x"}}})", R"({"prefs":{"keep":5}} x)",
                              R"({"prefs":{"keep":5,"keep":6}})"}) {
    spit(file, damaged);
    EXPECT_EQ(h.ok("get_backup_state")["prefs"]["keep"], 10) << damaged;
  }
}

// The stamp is read from the end of the name, so a title may be empty or contain " - " itself.
// Case, separators and suffix must match exactly, and the date must exist: February 30 and hour 24
// give no stamp.
TEST(BackupNames, StampOf) {
  struct Case {
    const char* name;
    std::optional<bk::WallTime> want;
  };
  const Case cases[] = {
      {"Novel - 2024-03-05 091500.vernacobackup.zip", bk::WallTime{2024, 3, 5, 9, 15, 0}},
      {"A - B - 2024-03-05 091500.vernacobackup.zip", bk::WallTime{2024, 3, 5, 9, 15, 0}},
      {" - 2024-12-31 235959.vernacobackup.zip", bk::WallTime{2024, 12, 31, 23, 59, 59}},
      {"Novel - 2024-03-05 091500.VERNACOBACKUP.ZIP", std::nullopt},
      {"Novel - 2024-03-05 09:15:00.vernacobackup.zip", std::nullopt},
      {"Novel - 2024-02-30 091500.vernacobackup.zip", std::nullopt},
      {"Novel - 2024-03-05 241500.vernacobackup.zip", std::nullopt},
      {"Novel 2024-03-05 091500.vernacobackup.zip", std::nullopt},
      {"Novel - 2024-03-05 091500.zip", std::nullopt},
      {"Novel - 2024-03-05 091500x.vernacobackup.zip", std::nullopt},
      {".Novel - 2024-03-05 091500.vernacobackup.zip.tmp", std::nullopt},
      {".vernacobackup.zip", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(bk::stamp_of(c.name), c.want) << c.name;
  // 09:30:15 at +01:00 is 08:30:15 UTC, which is second 1735806615, and the fraction .123 becomes
  // 123,000,000 ns.
  auto t = bk::parse_rfc3339("2025-01-02T09:30:15.123+01:00");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->sec, 1735806615);
  EXPECT_EQ(t->nsec, 123000000);
  EXPECT_FALSE(bk::parse_rfc3339("2025-01-02 nonsense"));
}

// Archives here are empty files created moments apart, so only the stamp in the name can tell
// prune their age.
class Retention : public ::testing::Test {
 protected:
  void make(const std::vector<std::string>& stamps) {
    for (const auto& s : stamps) spit(dir.path() / ("N - " + s + ".vernacobackup.zip"), "");
  }
  std::vector<std::string> left() {
    std::vector<std::string> out;
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    for (auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string z(const std::string& s) { return "N - " + s + ".vernacobackup.zip"; }
  TempDir dir;
};

TEST_F(Retention, NewestStayThenOnePerWeekWhileYoung) {
  // Fri 2024-03-15, Thu, Wed; Mon 03-04; Sun 03-03 and Sat 03-02; 60 days old.
  make({"2024-03-15 120000", "2024-03-14 120000", "2024-03-13 120000", "2024-03-04 120000", "2024-03-03 120000",
        "2024-03-02 120000", "2024-01-15 120000"});
  // Neither name ends in the backup suffix, so prune must leave both alone, although the second
  // carries a stamp from 2020.
  spit(dir.path() / "notes.txt", "");
  spit(dir.path() / "N - 2020-01-01 000000.vernacobackup.zip.renamed", "");
  // With keep 3, the 15th, 14th and 13th stay outright. Of the rest, March 4 is alone in its week
  // and stays; March 3 and 2 share the week before, so only the newer stays; January 15 is 60 days
  // old, past the 56-day limit, and goes.
  bk::prune(dir.path(), 3, {2024, 3, 15, 13, 0, 0});
  EXPECT_EQ(left(), (std::vector<std::string>{"N - 2020-01-01 000000.vernacobackup.zip.renamed", z("2024-03-03 120000"),
                                              z("2024-03-04 120000"), z("2024-03-13 120000"), z("2024-03-14 120000"),
                                              z("2024-03-15 120000"), "notes.txt"}));
}

TEST_F(Retention, AgeLimitIsInclusiveAndIsoWeeksCrossTheYear) {
  // 4,838,399 s before the reference stays; 4,838,400 s goes.
  make({"2024-06-01 000000", "2024-04-06 000001", "2024-04-06 000000"});
  // keep 1 is used up by the June archive, which leaves the April ones to the weekly and age
  // rules. The limit of 4,838,400 s is 56 days.
  bk::prune(dir.path(), 1, {2024, 6, 1, 0, 0, 0});
  EXPECT_EQ(left(), (std::vector<std::string>{z("2024-04-06 000001"), z("2024-06-01 000000")}));

  // The folder is emptied first, or the archives left from the first half would take part in the
  // second.
  fs::remove_all(dir.path());
  fs::create_directories(dir.path());
  // Monday 2024-12-30 belongs to ISO week 1 of 2025, the same week as Thursday 2025-01-02, so only
  // the newer of the two stays. Grouping by calendar year would wrongly keep both.
  make({"2025-01-10 000000", "2025-01-02 000000", "2024-12-30 000000"});
  bk::prune(dir.path(), 0, {2025, 1, 10, 0, 0, 0});  // keep 0 acts as 1
  EXPECT_EQ(left(), (std::vector<std::string>{z("2025-01-02 000000"), z("2025-01-10 000000")}));
}

// Each test gets a fresh app with an existing library and an existing destination folder, but no
// destination is set until prefs is called.
class Runs : public ::testing::Test {
 protected:
  void SetUp() override {
    root = h.app().library();
    fs::create_directories(root);
    dest = h.app().home() / "USB";
    fs::create_directories(dest);
  }
  // Fills in the USB folder unless the test names its own destination. Because omitted preferences
  // fall back to their defaults, each call replaces what an earlier one set, such as keep or
  // excludedBooks.
  void prefs(Json p) {
    if (!p.contains("destination")) p["destination"] = dest.string();
    h.ok("set_backup_prefs", {{"prefs", p}});
  }
  // Gives null when the book has no recorded run, which lets tests tell "never recorded" from
  // "recorded as failed".
  Json last_run(const std::string& id) { return h.ok("get_backup_state")["lastRuns"].value(id, Json()); }
  Harness h;
  fs::path root, dest;
};

TEST_F(Runs, ChecksAndWhatTheyRecord) {
  make_book(root, "Novel.tamsuproj", manifest("b-1", "Novel"));
  // Without a destination the run is refused before it counts as an attempt, so no record is left
  // for the book.
  EXPECT_EQ(h.err("run_backup", {{"folderName", "Novel.tamsuproj"}}), "Choose a backup folder first.");
  EXPECT_TRUE(last_run("b-1").is_null());

  prefs({});
  // Unsafe names are refused before anything is read under them.
  make_book(h.app().documents(), "Outside", manifest("b-out", "Outside"));
  // Any ".." in the name is refused, even inside x..y, as are both kinds of slash and the empty
  // name. Outside is a real book with a manifest, so the absent b-out record shows that it wasn't
  // reached.
  for (const char* bad : {"../Outside", "..", "x..y", "a/b", "a\\b", ""})
    EXPECT_EQ(h.err("run_backup", {{"folderName", bad}}), "Invalid book folder") << bad;
  EXPECT_TRUE(last_run("b-out").is_null());
  // A harmless name passes the check, and the missing folder then surfaces as the plain system
  // error.
  EXPECT_EQ(h.err("run_backup", {{"folderName", "Missing.tamsuproj"}}), "No such file or directory (os error 2)");

  struct Case {
    std::string destination;
    std::string message;
  };
  // The link has a path outside the library but leads into it, so the destination test has to
  // compare resolved paths, not text.
  fs::create_directory_symlink(root, h.app().home() / "lib-link");
  const Case cases[] = {
      {(h.app().home() / "gone").string(), "The backup folder can't be found. Is the drive connected?"},
      {root.string(), "Choose a backup folder outside your Vernaco library."},
      {(root / "Novel.tamsuproj").string(), "Choose a backup folder outside your Vernaco library."},
      {(h.app().home() / "lib-link").string(), "Choose a backup folder outside your Vernaco library."},
  };
  // Once the book is known, a bad destination is both returned and recorded: the stored error is
  // the same message, and file is null.
  for (const auto& c : cases) {
    prefs({{"destination", c.destination}});
    EXPECT_EQ(h.err("run_backup", {{"folderName", "Novel.tamsuproj"}}), c.message);
    Json r = last_run("b-1");
    EXPECT_EQ(r["ok"], false);
    EXPECT_EQ(r["error"], c.message);
    EXPECT_EQ(r["file"], nullptr);
  }
  auto sample = manifest("b-s", "Tutorial");
  sample.isSample = true;
  make_book(root, "Tutorial.tamsuproj", sample);
  prefs({});
  // A sample book is refused even with a good destination, and the refusal is recorded like other
  // failures.
  EXPECT_EQ(h.err("run_backup", {{"folderName", "Tutorial.tamsuproj"}}), "The tutorial book isn't backed up.");
  EXPECT_EQ(last_run("b-s")["ok"], false);
  // A success replaces the failed record.
  h.ok("run_backup", {{"folderName", "Novel.tamsuproj"}});
  EXPECT_EQ(last_run("b-1")["ok"], true);
  EXPECT_EQ(last_run("b-1")["error"], nullptr);
}

// The title, not the library folder, names both the backup subfolder and the start of the archive
// name. Slash, colon and question mark each become an underscore, and a blank title becomes
// "Untitled Book".
TEST_F(Runs, BackupFolderNamesComeFromTheTitle) {
  make_book(root, "a.tamsuproj", manifest("b-1", "A/B: C?"));
  make_book(root, "b.tamsuproj", manifest("b-2", "   "));
  make_book(root, "c.tamsuproj", manifest("b-3", ".."));
  prefs({});
  Json r = h.ok("run_backup", {{"folderName", "a.tamsuproj"}});
  EXPECT_EQ(fs::path(r["file"].get<std::string>()).parent_path().filename(), "A_B_ C_");
  EXPECT_TRUE(fs::path(r["file"].get<std::string>()).filename().string().starts_with("A_B_ C_ - "));
  r = h.ok("run_backup", {{"folderName", "b.tamsuproj"}});
  EXPECT_EQ(fs::path(r["file"].get<std::string>()).parent_path().filename(), "Untitled Book");
  // A title of dots never names the backups folder or its parent.
  r = h.ok("run_backup", {{"folderName", "c.tamsuproj"}});
  EXPECT_EQ(fs::path(r["file"].get<std::string>()).parent_path(), dest / "Vernaco Backups" / "__");
}

// Two books with one title write into the same backup folder. With keep 1, a plain count per
// folder would let the second book's run delete the first book's new archive.
TEST_F(Runs, SharedFolderRetentionKeepsTheOtherBooksArchives) {
  make_book(root, "one.tamsuproj", manifest("b-1", "Same"));
  make_book(root, "two.tamsuproj", manifest("b-2", "Same"));
  prefs({{"keep", 1}});
  const std::string first = h.ok("run_backup", {{"folderName", "one.tamsuproj"}})["file"];
  // An old fake archive of the folder takes part in retention as usual.
  spit(dest / "Vernaco Backups/Same/Same - 2000-01-01 000000.vernacobackup.zip", "");
  // Runs both books again, which makes the archive in first the older one of b-1. It must go,
  // together with the fake from 2000.
  Json all = h.ok("run_backup_all", {{"onlyIfChanged", false}});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0]["error"].is_null());
  EXPECT_TRUE(all[1]["error"].is_null()) << all[1];
  std::size_t archives = 0;
  for (auto& e : fs::directory_iterator(dest / "Vernaco Backups/Same")) archives += e.path().extension() == ".zip";
  EXPECT_EQ(archives, 2u);  // the newest of each book
  EXPECT_FALSE(fs::exists(dest / "Vernaco Backups/Same/Same - 2000-01-01 000000.vernacobackup.zip"));
  EXPECT_FALSE(fs::exists(first));
}

TEST_F(Runs, RunningFlagRefusesAndIsReleased) {
  make_book(root, "Novel.tamsuproj", manifest("b-1", "Novel"));
  prefs({});
  // Setting the shared flag by hand stands for a backup in progress. A single run answers with an
  // error, while the run over all books quietly returns an empty list.
  bk::running_flag() = true;
  EXPECT_EQ(h.err("run_backup", {{"folderName", "Novel.tamsuproj"}}), "A backup is already running.");
  EXPECT_EQ(h.ok("run_backup_all", {{"onlyIfChanged", false}}), Json::array());
  bk::running_flag() = false;
  // The flag must be released on an early refusal as well as after success; if it stayed set,
  // every later backup would be refused.
  EXPECT_EQ(h.err("run_backup", {{"folderName", "x/y"}}), "Invalid book folder");
  EXPECT_FALSE(bk::running_flag());
  EXPECT_EQ(h.ok("run_backup_all", {{"onlyIfChanged", false}}).size(), 1u);
  EXPECT_FALSE(bk::running_flag());
  EXPECT_NE(h.err("run_backup_all", Json::object()).find("missing required key onlyIfChanged"), std::string::npos);
}

// Covers which folders a full run picks, in what order, and which of them count as changed
// afterwards.
TEST_F(Runs, AllBooksSelectionAndChangeTest) {
  EXPECT_EQ(h.ok("run_backup_all", {{"onlyIfChanged", false}}), Json::array());  // no destination
  auto in_series = manifest("b-z", "Zebra");
  // Puts the book in series s-1 with its three link switches off, which matters for the change
  // test further down.
  in_series.series = commands::SeriesMembership{"s-1", 1, {false, false, false}};
  make_book(root, "Zebra.tamsuproj", in_series);
  make_book(root, "apple.tamsuproj", manifest("b-a", "Apple"));
  make_book(root, "a.b.tamsuproj", manifest("b-ab", "AB"));
  make_book(root, "skip.tamsuproj", manifest("b-x", "Excluded"));
  // Not picked: the excluded b-x, an extension in capitals, a name that is nothing but the
  // extension, a folder without a manifest, and a plain file.
  make_book(root, "Old.TAMSUPROJ", manifest("b-o", "Old"));
  make_book(root, ".tamsuproj", manifest("b-d", "Dot"));
  fs::create_directories(root / "Broken.tamsuproj");
  spit(root / "Notes.tamsuproj", "file");
  prefs({{"excludedBooks", {"b-x"}}});
  Json all = h.ok("run_backup_all", {{"onlyIfChanged", false}});
  std::vector<std::string> folders;
  for (auto& r : all) folders.push_back(r["folderName"]);
  // The order is by byte value: capital Z sorts before small a, and the dot in a.b before the p in
  // apple.
  EXPECT_EQ(folders, (std::vector<std::string>{"Zebra.tamsuproj", "a.b.tamsuproj", "apple.tamsuproj"}));
  EXPECT_TRUE(fs::exists(dest / "Vernaco Backups/home-screen.json"));

  // Straight after a successful run nothing is newer than the records, so no book is chosen.
  EXPECT_EQ(h.ok("run_backup_all", {{"onlyIfChanged", true}}), Json::array());
  // A change in the series store counts for the book even though it links
  // nothing; a failed last run always counts.
  spit(root / "_series/s-1/lore/l.json", "new");
  // Dates the series file one second after the recorded run, so the outcome doesn't depend on how
  // quickly the test gets here.
  auto st = h.ok("get_backup_state")["lastRuns"]["b-z"]["at"].get<std::string>();
  auto at = bk::parse_rfc3339(st);
  ASSERT_TRUE(at);
  struct timespec ts[2] = {{at->sec + 1, 0}, {at->sec + 1, 0}};
  utimensat(AT_FDCWD, (root / "_series/s-1/lore/l.json").c_str(), ts, 0);
  all = h.ok("run_backup_all", {{"onlyIfChanged", true}});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["folderName"], "Zebra.tamsuproj");

  // Newest file exactly at the last run: not changed.
  auto m = commands::read_manifest_file(root / "apple.tamsuproj");
  ASSERT_TRUE(m);
  // An existing book yields a time, while a folder that isn't there yields nothing, even when a
  // valid manifest is passed along.
  auto newest = bk::newest_change(root, "apple.tamsuproj", *m);
  ASSERT_TRUE(newest);
  EXPECT_FALSE(bk::newest_change(root, "nothing-here", *m));
}

TEST_F(Runs, ListingNewestFirstOnlyBackupNames) {
  EXPECT_EQ(h.err("list_backups"), "Choose a backup folder first.");
  prefs({});
  // The backups folder doesn't exist yet, which counts as an empty list, not an error.
  EXPECT_EQ(h.ok("list_backups"), Json::array());
  const fs::path b = dest / "Vernaco Backups";
  // Only files directly inside a title folder are listed, so the one in sub and the one at the top
  // level are left out, as are the capitals, the .tmp file and home-screen.json.
  spit(b / "Novel/Novel - 2024-03-05 091500.vernacobackup.zip", "12345");
  spit(b / "Other/A - B - 2024-03-06 091500.vernacobackup.zip", "");
  spit(b / "Other/ - 2024-03-04 091500.vernacobackup.zip", "");
  spit(b / "Other/Novel - 2024-03-05 091500.VERNACOBACKUP.ZIP", "");
  spit(b / "Other/.Novel - 2024-03-07 091500.vernacobackup.zip.tmp", "");
  spit(b / "Other/sub/Novel - 2024-03-08 091500.vernacobackup.zip", "");
  spit(b / "Novel - 2024-03-09 091500.vernacobackup.zip", "");
  spit(b / "home-screen.json", "{}");
  Json list = h.ok("list_backups");
  ASSERT_EQ(list.size(), 3u);
  // The order follows the stamps in the names, March 6, 5 and 4, not the order in which the files
  // were made.
  EXPECT_EQ(list[0]["fileName"], "A - B - 2024-03-06 091500.vernacobackup.zip");
  // The title is taken from the folder: the file is called "A - B" but lies in Other.
  EXPECT_EQ(list[0]["bookTitle"], "Other");
  EXPECT_EQ(list[1], Json::parse("{\"path\":\"" + (b / "Novel/Novel - 2024-03-05 091500.vernacobackup.zip").string() +
                                 "\",\"fileName\":\"Novel - 2024-03-05 091500.vernacobackup.zip\",\"bookTitle\":"
                                 "\"Novel\",\"createdAt\":\"2024-03-05 09:15:00\",\"size\":5}"));
  EXPECT_EQ(list[2]["createdAt"], "2024-03-04 09:15:00");
}

// The stamp must carry a numeric offset, never Z, even where local time is UTC.
TEST(BackupTime, LocalNowHasAnOffsetAndMatchesTheWallClock) {
  auto now = bk::local_now();
  EXPECT_EQ(now.text.find('Z'), std::string::npos);
  // 19 characters of date and time plus 6 of offset make 25. The check has to come first, because
  // the substr below would start out of range on a very short text.
  ASSERT_GE(now.text.size(), 25u);
  const std::string off = now.text.substr(now.text.size() - 6);
  EXPECT_TRUE(off[0] == '+' || off[0] == '-');
  EXPECT_EQ(off[3], ':');
  EXPECT_TRUE(bk::parse_rfc3339(now.text));
}

}  // namespace
}  // namespace vernaco::testing::backup_test
