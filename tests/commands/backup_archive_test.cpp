// The backup archive: file rule, entry layout, verification and restore,
// through the real commands where there is one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>

#include "backup_fixtures.hpp"
#include "commands/backup.hpp"
#include "commands/backup_archive.hpp"
#include "commands/backup_parallel.hpp"
#include "commands/backup_restore.hpp"
#include "commands/staging.hpp"

namespace vernaco::testing::backup_archive_test {
namespace {

using namespace backup_fx;
namespace bk = commands::backup;

TEST(BackupArchive, FileRule) {
  struct Case {
    const char* rel;
    bool history;
    bool skip;
  };
  const Case cases[] = {
      {"history/1700000000000.json", false, true},
      {"history", false, true},
      {"history/1700000000000.json", true, false},
      {"scenes/history.json", false, false},
      {"notes/history/x.json", false, false},
      {"History/x.json", false, false},
      {".manifest.json.tmp-5f0c", true, true},
      {"scenes/.tmp-notes", true, true},
      {"cover.jpg.part", true, true},
      {".part", true, true},
      {"x.tmp-1", true, false},
      {"part", true, false},
      {"cover.partial", true, false},
      {"", false, false},
  };
  for (const auto& c : cases) EXPECT_EQ(bk::skip_file(c.rel, c.history), c.skip) << c.rel;
  EXPECT_EQ(vernaco::zip_name("a/b/c.json"), "a/b/c.json");
  EXPECT_EQ(vernaco::zip_name(fs::path("bad\xff.json")), "bad\xEF\xBF\xBD.json");
  // The one rule for names unpacked below a folder, whoever reads them.
  const std::pair<std::string_view, bool> names[] = {
      {"book/scenes/a.json", true}, {"book/a b.json", true},   {"/etc/passwd", false}, {"book/../x", false},
      {"book//x", false},           {"book\\x", false},        {"C:x", false},         {std::string_view("a\0b", 3), false},
  };
  for (const auto& [name, ok] : names) EXPECT_EQ(vernaco::entry_name_stays_inside(name), ok) << name;
}

class BackupFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    root = h.app().library();
    fs::create_directories(root);
    dest = h.app().home() / "USB";
    fs::create_directories(dest);
    h.ok("set_backup_prefs", {{"prefs", {{"destination", dest.string()}}}});
  }
  std::string backup(const std::string& folder) {
    Json r = h.ok("run_backup", {{"folderName", folder}});
    EXPECT_TRUE(r["error"].is_null());
    return r["file"].get<std::string>();
  }
  Harness h;
  fs::path root, dest;
};

TEST_F(BackupFlow, EntriesComeInWalkOrderWithFixedDateAndMode) {
  const fs::path book = make_book(root, "Novel.tamsuproj", manifest("b-1", "Novel"));
  spit(book / "b.json", "b");
  spit(book / "a/x.json", "x");
  spit(book / "A.json", "A");
  spit(book / "history/1.json", "h");
  spit(book / "scenes/history.json", "sh");
  spit(book / ".manifest.json.tmp-5f0c", "t");
  spit(book / "cover.jpg.part", "p");
  fs::create_directories(book / "empty");
  chmod((book / "b.json").c_str(), 0600);
  const fs::path outside = h.app().home() / "outside";
  spit(outside / "secret.txt", "s");
  fs::create_symlink(outside / "secret.txt", book / "link.txt");
  fs::create_directory_symlink(outside, book / "linkdir");

  const std::string file = backup("Novel.tamsuproj");
  std::vector<std::string> names;
  const RawZip raw = read_raw_zip(file);
  // A small book is a classic zip: no ZIP64 field or end record anywhere.
  EXPECT_FALSE(raw.zip64_end);
  EXPECT_EQ(raw.classic_count, raw.entries.size());
  for (const auto& e : raw.entries) {
    names.push_back(e.name);
    EXPECT_EQ(e.needed, 20) << e.name;
    EXPECT_FALSE(e.zip64) << e.name;
    EXPECT_EQ(e.method, 8) << e.name;
    EXPECT_EQ(e.date, 0x0021) << e.name;
    EXPECT_EQ(e.time, 0) << e.name;
    EXPECT_EQ(e.mode, 0100644u) << e.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"backup.json", "book/A.json", "book/a/x.json", "book/b.json",
                                              "book/history/1.json", "book/manifest.json", "book/scenes/history.json"}));
  auto info = bk::verify_zip(file);
  ASSERT_TRUE(info) << info.error();
  EXPECT_TRUE(info->includeHistory);
  EXPECT_EQ(info->folderName, "Novel.tamsuproj");
  EXPECT_EQ(info->appVersion, "1.0.4");
  EXPECT_FALSE(info->series);
  // No temporary is left beside the archive.
  for (auto& e : fs::directory_iterator(fs::path(file).parent_path()))
    EXPECT_TRUE(e.path().filename().string().ends_with(".vernacobackup.zip")) << e.path();
}

TEST_F(BackupFlow, BackUpVerifyListRestoreGivesIdenticalFiles) {
  auto m = manifest("b-1", "My Book");
  m.extraKeys["uiTheme"] = "dusk";
  const fs::path book = make_book(root, "My Book.tamsuproj", m);
  spit(book / "scenes/s1.json", std::string(300000, 'x') + "end");
  spit(book / "notes/n\xC3\xA9.json", "{\"a\":1}");
  spit(book / "history/s1/1.json", "old");
  h.ok("set_backup_prefs", {{"prefs", {{"destination", dest.string()}, {"includeHistory", false}}}});

  Json r = h.ok("run_backup", {{"folderName", "My Book.tamsuproj"}});
  const std::string file = r["file"].get<std::string>();
  EXPECT_EQ(r["folderName"], "My Book.tamsuproj");
  EXPECT_EQ(r["bookId"], "b-1");
  EXPECT_EQ(r["size"].get<std::uint64_t>(), fs::file_size(file));
  EXPECT_TRUE(fs::path(file).filename().string().starts_with("My Book - "));
  EXPECT_EQ(fs::path(file).parent_path(), dest / "Vernaco Backups" / "My Book");
  auto info = bk::verify_zip(file);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->createdAt, r["at"].get<std::string>());
  EXPECT_FALSE(info->includeHistory);
  EXPECT_TRUE(h.ok("verify_backup", {{"path", file}}).is_null());

  Json list = h.ok("list_backups");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["path"], file);
  EXPECT_EQ(list[0]["bookTitle"], "My Book");

  Json state = h.ok("get_backup_state");
  EXPECT_EQ(state["lastRuns"]["b-1"]["ok"], true);
  EXPECT_EQ(state["lastRuns"]["b-1"]["file"], file);

  Json folder = h.ok("restore_backup", {{"path", file}});
  EXPECT_EQ(folder, "My Book (restored).tamsuproj");
  auto before = tree(book);
  auto after = tree(root / folder.get<std::string>());
  before.erase("history/s1/1.json");
  ASSERT_EQ(after.count("manifest.json"), 1u);
  auto restored = commands::manifest_from_text(after["manifest.json"]);
  ASSERT_TRUE(restored);
  EXPECT_NE(restored->id, "b-1");
  EXPECT_EQ(restored->title, "My Book (restored)");
  EXPECT_EQ(restored->createdAt, m.createdAt);
  EXPECT_NE(restored->updatedAt, m.updatedAt);
  EXPECT_EQ(restored->extraKeys.at("uiTheme"), "dusk");
  before.erase("manifest.json");
  after.erase("manifest.json");
  EXPECT_EQ(before, after);

  // A second restore gets a folder of its own; the title stays.
  EXPECT_EQ(h.ok("restore_backup", {{"path", file}}), "My Book (restored) 2.tamsuproj");
  EXPECT_EQ(h.err("restore_backup", {{"path", file + ".ZIP"}}), "That isn't a Vernaco backup file.");
}

TEST_F(BackupFlow, SeriesFoldersTravelAndOnlyMissingOnesComeBack) {
  auto m = manifest("b-1", "Saga");
  m.series = commands::SeriesMembership{"s-1", 1, {true, true, false}};
  make_book(root, "Saga.tamsuproj", m);
  const fs::path store = root / "_series" / "s-1";
  spit(store / "characters/c1.json", "c1");
  spit(store / "research/r1.json", "not linked");
  const std::string file = backup("Saga.tamsuproj");
  auto info = bk::verify_zip(file);
  ASSERT_TRUE(info && info->series);
  EXPECT_EQ(info->series->kinds, (std::vector<std::string>{"characters", "lore"}));
  std::vector<std::string> names;
  for (const auto& e : central_directory(file)) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"backup.json", "book/manifest.json", "series/characters/c1.json"}));

  // The library's own folder is kept; a missing one is put back.
  fs::remove_all(store / "characters");
  spit(store / "characters/other.json", "mine");
  fs::remove_all(store / "characters");
  h.ok("restore_backup", {{"path", file}});
  EXPECT_EQ(slurp(store / "characters/c1.json"), "c1");
  spit(store / "characters/c1.json", "changed");
  h.ok("restore_backup", {{"path", file}});
  EXPECT_EQ(slurp(store / "characters/c1.json"), "changed");
}

TEST_F(BackupFlow, FailedBackupLeavesNoArchiveAndKeepsOlderOnes) {
  const fs::path book = make_book(root, "Big.tamsuproj", manifest("b-1", "Big"));
  const fs::path folder = dest / "Vernaco Backups" / "Big";
  // Older backups beyond `keep` that retention would thin out.
  h.ok("set_backup_prefs", {{"prefs", {{"destination", dest.string()}, {"keep", 1}}}});
  for (const char* n : {"Big - 2020-01-01 000000.vernacobackup.zip", "Big - 2020-01-02 000000.vernacobackup.zip"})
    spit(folder / n, "old");
  // A folder nested deeper than any path the system can open stops the walk
  // halfway through writing (root reads every folder, so no mode would do).
  const std::string level(250, 'd');
  std::string deep_rel;
  {
    int fd = ::open(book.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int k = 0; k < 18; ++k) {
      ASSERT_EQ(::mkdirat(fd, level.c_str(), 0777), 0);
      const int sub = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
      ::close(fd);
      ASSERT_GE(sub, 0);
      fd = sub;
    }
    ::close(fd);
  }
  spit(book / "a.json", "written before the failure");
  std::string err = h.err("run_backup", {{"folderName", "Big.tamsuproj"}});
  EXPECT_TRUE(err.starts_with("IO error for operation on " + (book / level).string())) << err;
  EXPECT_TRUE(err.ends_with(": File name too long (os error 36)")) << err;
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Big - 2020-01-01 000000.vernacobackup.zip",
                                             "Big - 2020-01-02 000000.vernacobackup.zip"}));
  Json state = h.ok("get_backup_state");
  EXPECT_EQ(state["lastRuns"]["b-1"]["ok"], false);
  EXPECT_EQ(state["lastRuns"]["b-1"]["error"], err);
  // Brings the chain within reach of the clean-up of the temporary HOME.
  ASSERT_EQ(::rename((book / level / level / level / level).c_str(), (book / "shallower").c_str()), 0);
  ASSERT_EQ(::rename((book / "shallower" / level / level / level / level).c_str(), (book / "shallowest").c_str()), 0);
}

// Whether a tool is on PATH; a missing one fails the test by name rather than
// letting its checks pass unrun.
bool need_tool(const char* name) {
  const bool found = std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
  EXPECT_TRUE(found) << name << " is missing: scripts/install-deps.sh installs it";
  return found;
}

TEST_F(BackupFlow, SeventyThousandFilesRoundTripAsZip64) {
  const fs::path book = make_book(root, "Many.tamsuproj", manifest("b-1", "Many"));
  constexpr int kFiles = 70000;
  for (int d = 0; d < kFiles / 1000; ++d) {
    const fs::path sub = book / "scenes" / ("d" + std::to_string(d));
    fs::create_directories(sub);
    for (int k = 0; k < 1000; ++k) {
      const std::string n = std::to_string(d * 1000 + k);
      std::ofstream(sub / (n + ".json"), std::ios::binary) << "{\"n\":" << n << "}";
    }
  }
  const std::string file = backup("Many.tamsuproj");

  // More entries than the classic end record can count: the ZIP64 end
  // record holds the real count, and every entry is in the directory.
  const RawZip raw = read_raw_zip(file);
  EXPECT_TRUE(raw.zip64_end);
  EXPECT_EQ(raw.classic_count, 0xFFFF);
  ASSERT_EQ(raw.entries.size(), kFiles + 2u);
  EXPECT_EQ(raw.entries.front().name, "backup.json");
  EXPECT_EQ(raw.entries.back().name, "book/scenes/d9/9999.json");
  EXPECT_TRUE(h.ok("verify_backup", {{"path", file}}).is_null());
  if (need_tool("unzip")) {
    EXPECT_EQ(std::system(("unzip -tq '" + file + "' >/dev/null").c_str()), 0);
  }

  // The book goes before the restore: 70,000 small files take a block each,
  // and two copies of them at once is more than a crowded test disk may hold.
  auto before = tree(book);
  fs::remove_all(book);
  Json folder = h.ok("restore_backup", {{"path", file}});
  auto after = tree(root / folder.get<std::string>());
  ASSERT_EQ(after.size(), before.size());
  before.erase("manifest.json");
  after.erase("manifest.json");
  EXPECT_TRUE(before == after);
}

TEST(BackupCreate, EntryOver4GiBGetsZip64Sizes) {
  TempDir t;
  const fs::path book = make_book(t.path() / "lib", "Huge.tamsuproj", manifest("b-1", "Huge"));
  // Sparse: 4 GiB and a bit of zeros with a marker at the very end, so it
  // costs no disk space and the archive stays a few megabytes. (Offsets past
  // 4 GiB would need more than 4 GiB of real archive on disk, and a restore
  // would write the 4 GiB out, so neither is done here.)
  const std::uint64_t big = (4ull << 30) + 65536 + 13;
  const std::string marker = "end of a film";
  {
    const int fd = ::open((book / "huge.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, marker.data(), marker.size(), static_cast<off_t>(big - marker.size())),
              static_cast<ssize_t>(marker.size()));
    ::close(fd);
  }
  // Beside it a picture that does not shrink: stored, as a classic archive
  // stores it.
  std::string noise(300 * 1024, '\0');
  {
    std::uint32_t x = 12345;
    for (auto& c : noise) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
  }
  spit(book / "photo.jpg", noise);
  bk::BackupInfo info;
  info.bookId = "b-1";
  info.title = "Huge";
  const std::string name = "Huge - 2025-01-02 093015.vernacobackup.zip";
  // create_backup has already read every byte back through verify_zip.
  auto made = bk::create_backup(t.path() / "lib", book, t.path() / "out", name, info);
  ASSERT_TRUE(made) << made.error();

  const RawZip raw = read_raw_zip(*made);
  ASSERT_EQ(raw.entries.size(), 4u);
  const RawEntry& huge = raw.entries[1];
  EXPECT_EQ(huge.name, "book/huge.bin");
  EXPECT_TRUE(huge.zip64);
  EXPECT_EQ(huge.needed, 45);
  EXPECT_EQ(huge.size, big);
  EXPECT_LT(huge.compressed, 0xFFFFFFFFu);
  // Entries around it stay classic.
  EXPECT_FALSE(raw.entries[0].zip64);
  EXPECT_FALSE(raw.entries[2].zip64);
  EXPECT_EQ(raw.entries[2].name, "book/manifest.json");
  EXPECT_EQ(raw.entries[3].name, "book/photo.jpg");
  EXPECT_EQ(raw.entries[3].method, 0);
  EXPECT_EQ(raw.entries[3].compressed, noise.size());
  EXPECT_EQ(huge.method, 8);

  // The reader gives the full size (verify_zip inside create_backup has
  // already inflated all of it and matched its CRC-32).
  auto zip = vernaco::ZipReader::open(*made);
  ASSERT_TRUE(zip);
  ASSERT_TRUE(zip->next().value_or(false));
  ASSERT_TRUE(zip->next().value_or(false));
  ASSERT_EQ(zip->name(), "book/huge.bin");
  EXPECT_EQ(static_cast<std::uint64_t>(zip->size()), big);
  if (need_tool("unzip")) {
    // Info-ZIP reads the same size from the ZIP64 field.
    const fs::path listing = t.path() / "listing.txt";
    ASSERT_EQ(std::system(("unzip -Zl '" + made->string() + "' > '" + listing.string() + "'").c_str()), 0);
    EXPECT_NE(slurp(listing).find(std::to_string(big)), std::string::npos) << slurp(listing);
  }
}

// What a killed backup leaves goes at the next backup or start: an
// archive's temporary that no run is writing whatever its age, the shelf
// copy's temporaries that no writer holds once a minute old; other hidden
// ".tmp" files after an hour. A shelf copy another process is writing now
// (held, or just made) stays.
TEST_F(BackupFlow, LeftoversOfKilledRunsGoAtTheNextBackupOrStart) {
  make_book(root, "Novel.tamsuproj", manifest("b-1", "Novel"));
  const fs::path backups = dest / "Vernaco Backups";
  const fs::path folder = backups / "Novel";
  const fs::path other = backups / "Other Book";
  auto aged = [&](const fs::path& p, long secs) {
    spit(p, "x");
    struct timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = time(nullptr) - secs;
    ts[0].tv_nsec = ts[1].tv_nsec = 0;
    utimensat(AT_FDCWD, p.c_str(), ts, 0);
    return p;
  };
  const std::string id = "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";
  const fs::path gone[] = {
      aged(folder / ".A.vernacobackup.zip.tmp", 5),
      aged(folder / ".B.vernacobackup.zip.tmp", 3700),
      aged(other / ".Other - 2025.vernacobackup.zip.tmp", 5),
      aged(folder / ".old.tmp", 3700),
      aged(backups / (".home-screen.json.tmp-" + id), 120),
  };
  // A run still writing this one holds it.
  const fs::path writing = aged(other / ".Busy.vernacobackup.zip.tmp", 5);
  const int held = ::open(writing.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  // Another process's shelf copy: one being written (held by its writer),
  // and one its writer has only just made.
  const fs::path shelf_writing = aged(backups / ".home-screen.json.tmp-2b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b", 120);
  const int shelf_held = ::open(shelf_writing.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(shelf_held, 0);
  ASSERT_EQ(::flock(shelf_held, LOCK_EX), 0);
  const fs::path kept[] = {
      shelf_writing,
      aged(backups / ".home-screen.json.tmp-3b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b", 0),
      writing,
      aged(folder / ".notes.tmp", 3500),
      aged(folder / "notes.tmp", 99999),
      aged(folder / ".tmpfile", 99999),
      aged(backups / ".home-screen.json.tmpx", 5),
  };
  // Removed at start too, before any backup.
  commands::clear_staging_leftovers(h.app());
  for (const auto& p : gone) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;

  aged(folder / ".A.vernacobackup.zip.tmp", 5);
  aged(backups / (".home-screen.json.tmp-" + id), 120);
  backup("Novel.tamsuproj");
  EXPECT_FALSE(fs::exists(folder / ".A.vernacobackup.zip.tmp"));
  EXPECT_FALSE(fs::exists(backups / (".home-screen.json.tmp-" + id)));
  EXPECT_TRUE(fs::exists(writing));
  EXPECT_TRUE(fs::exists(folder / ".notes.tmp")) << "younger than an hour";
  EXPECT_TRUE(fs::exists(folder / "notes.tmp"));
  EXPECT_TRUE(fs::exists(shelf_writing)) << "its writer still holds it";
  ::close(shelf_held);
  ::close(held);
}

// Every entry of an archive and its bytes.
std::map<std::string, std::string> contents_of(const fs::path& archive) {
  std::map<std::string, std::string> out;
  auto zip = vernaco::ZipReader::open(archive);
  EXPECT_TRUE(zip);
  if (!zip) return out;
  while (zip->next().value_or(false)) {
    std::string bytes;
    char buf[65536];
    for (;;) {
      auto n = zip->read(buf, sizeof buf);
      if (!n || *n == 0) break;
      bytes.append(buf, *n);
    }
    out[zip->name()] = std::move(bytes);
  }
  return out;
}

// Runs `hook` with each file's entry name as the backup reads it, while it lives.
struct ReadHook {
  explicit ReadHook(std::function<void(const std::string&)> f) { bk::set_read_hook(std::move(f)); }
  ~ReadHook() { bk::set_read_hook(nullptr); }
};

// A file cut while the backup reads it (200 kB before, 5 kB after) is not
// kept as the part read: the archive holds it whole as it stood at one
// moment, at one thread and at four.
TEST(BackupCreate, AFileCutWhileReadIsReadAgainWhole) {
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    TempDir t;
    const fs::path book = make_book(t.path() / "lib", "N.tamsuproj", manifest("b-1", "N"));
    std::string before(2'000'000, '\0');
    for (std::size_t i = 0; i < before.size(); ++i) before[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string after(5000, 'a');
    spit(book / "research" / "big.bin", before);
    spit(book / "research" / "note.json", "{}");
    bool cut = false;
    ReadHook hook([&](const std::string& name) {
      if (name != "book/research/big.bin" || cut) return;
      cut = true;
      spit(book / "research" / "big.bin", after);
    });
    bk::BackupInfo info;
    info.bookId = "b-1";
    info.title = "N";
    std::vector<std::string> left_out{"not cleared"};
    auto made = bk::create_backup(t.path() / "lib", book, t.path() / "out", "N.zip", info, threads, &left_out);
    ASSERT_TRUE(made) << made.error();
    EXPECT_TRUE(cut);
    EXPECT_TRUE(left_out.empty());
    const auto got = contents_of(*made);
    ASSERT_TRUE(got.count("book/research/big.bin"));
    EXPECT_EQ(got.at("book/research/big.bin"), after);
    EXPECT_EQ(got.at("book/research/note.json"), "{}");
  }
}

// A file that won't hold still is left out of the archive and named; the
// rest is backed up and the archive passes its checks.
TEST(BackupCreate, AFileThatWontHoldStillIsNamed) {
  TempDir t;
  const fs::path book = make_book(t.path() / "lib", "N.tamsuproj", manifest("b-1", "N"));
  spit(book / "research" / "busy.bin", std::string(300'000, 'b'));
  spit(book / "scenes" / "s1.json", "{\"s\":1}");
  int busy_reads = 0;
  ReadHook hook([&](const std::string& name) {
    if (name != "book/research/busy.bin") return;
    ++busy_reads;
    spit(book / "research" / "busy.bin", std::string(1000 + busy_reads, 'c'));
  });
  bk::BackupInfo info;
  info.bookId = "b-1";
  info.title = "N";
  std::vector<std::string> left_out;
  auto made = bk::create_backup(t.path() / "lib", book, t.path() / "out", "N.zip", info, 2, &left_out);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(left_out, std::vector<std::string>{"research/busy.bin"});
  const auto got = contents_of(*made);
  EXPECT_FALSE(got.count("book/research/busy.bin"));
  EXPECT_EQ(got.at("book/scenes/s1.json"), "{\"s\":1}");
  EXPECT_TRUE(bk::verify_zip(*made));


  // One that only starts changing once the first was left out is left out
  // in its turn; the run still ends with an archive of what held still.
  int late_reads = 0;
  ReadHook late([&](const std::string& name) {
    if (name == "book/research/busy.bin") spit(book / "research" / "busy.bin", std::string(++busy_reads, 'c'));
    if (name == "book/scenes/s1.json" && ++late_reads >= 4) spit(book / "scenes" / "s1.json", std::to_string(late_reads));
  });
  auto later = bk::create_backup(t.path() / "lib", book, t.path() / "out", "N2.zip", info, 2, &left_out);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(left_out, (std::vector<std::string>{"research/busy.bin", "scenes/s1.json"}));
  const auto rest = contents_of(*later);
  EXPECT_FALSE(rest.count("book/scenes/s1.json"));
  EXPECT_TRUE(rest.count("book/manifest.json"));
}

TEST(BackupCreate, SameNameTwiceFailsAndLeavesNoTemporary) {
  TempDir t;
  const fs::path book = make_book(t.path() / "lib", "N.tamsuproj", manifest("b-1", "N"));
  bk::BackupInfo info;
  info.bookId = "b-1";
  info.title = "N";
  const fs::path target = t.path() / "out";
  const std::string name = "N - 2025-01-02 093015.vernacobackup.zip";
  auto first = bk::create_backup(t.path() / "lib", book, target, name, info);
  ASSERT_TRUE(first) << first.error();
  const std::string bytes = slurp(*first);
  auto second = bk::create_backup(t.path() / "lib", book, target, name, info);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "A backup was just made; try again in a moment.");
  EXPECT_EQ(slurp(*first), bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
  // A book folder that is gone fails with the walker's text, and no file
  // is left behind.
  auto gone = bk::create_backup(t.path() / "lib", t.path() / "lib/none", target, "other.zip", info);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "IO error for operation on " + (t.path() / "lib/none").string() +
                              ": No such file or directory (os error 2)");
  EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
}

class Verify : public ::testing::Test {
 protected:
  fs::path zip(const std::vector<ZipItem>& items) {
    const fs::path p = dir.path() / ("t" + std::to_string(n++) + ".vernacobackup.zip");
    write_zip(p, items);
    return p;
  }
  std::string err(const fs::path& p) {
    auto r = bk::verify_zip(p);
    return r ? std::string("<ok>") : r.error();
  }
  TempDir dir;
  int n = 0;
};

TEST_F(Verify, MessagesOfTheTable) {
  const std::string manifest_json = commands::manifest_to_pretty(manifest("b-1", "Novel"));
  const fs::path good = zip({{"backup.json", description()}, {"book/manifest.json", manifest_json}});
  EXPECT_EQ(err(good), "<ok>");
  EXPECT_EQ(err(zip({{"backup.json", description(0)}, {"book/manifest.json", "{}"}})), "<ok>");
  EXPECT_EQ(err(zip({{"backup.json", description(2)}, {"book/manifest.json", "{}"}})),
            "This backup was made by a newer version of Vernaco.");
  EXPECT_EQ(err(zip({{"book/manifest.json", "{}"}})), "This is not a Vernaco backup.");
  EXPECT_EQ(err(zip({{"backup.json", description()}, {"book/other.json", "{}"}})), "The backup has no book in it.");
  EXPECT_EQ(err(zip({{"backup.json", description() + " x"}, {"book/manifest.json", "{}"}})).rfind(
                "Unreadable backup description: trailing characters", 0),
            0u);
  EXPECT_EQ(err(zip({{"backup.json", description(1, false)}, {"book/manifest.json", "{}"}})).rfind(
                "Unreadable backup description: missing field `includeHistory`", 0),
            0u);
  EXPECT_EQ(err(zip({{"backup.json", description(1, true, "{\"seriesId\":\"s\",\"kinds\":[\"lore\"]}").insert(1, "\"extra\":5,")},
                     {"book/manifest.json", "{}"}})),
            "<ok>");
  EXPECT_EQ(err(zip({{"backup.json", "\xff\xfe"}, {"book/manifest.json", "{}"}})), "stream did not contain valid UTF-8");

  spit(dir.path() / "plain.txt", "hello, not a zip");
  EXPECT_EQ(err(dir.path() / "plain.txt").rfind("Not a readable backup: ", 0), 0u);
  EXPECT_EQ(err(dir.path() / "missing.zip"), "No such file or directory (os error 2)");

  // Truncated: the central directory is gone.
  const std::string bytes = slurp(good);
  spit(dir.path() / "cut.zip", bytes.substr(0, bytes.size() - 30));
  EXPECT_EQ(err(dir.path() / "cut.zip").rfind("Not a readable backup: ", 0), 0u);
}

TEST_F(Verify, DamagedEntryIsReportedBeforeAMissingBook) {
  const fs::path p = zip({{"backup.json", description()}, {"book/a.json", "some data to check"}});
  std::string b = slurp(p);
  // Change the stored CRC-32 of the second entry (data descriptor and
  // central directory both carry it).
  std::size_t dd = b.find("PK\x07\x08", b.find("book/a.json"));
  ASSERT_NE(dd, std::string::npos);
  b[dd + 4] ^= 1;
  std::size_t cd = b.find("PK\x01\x02");
  cd = b.find("PK\x01\x02", cd + 4);
  b[cd + 16] ^= 1;
  spit(p, b);
  EXPECT_EQ(err(p), "A file in the backup is damaged: Invalid checksum");
  EXPECT_TRUE(bk::read_description(p).has_value());
}

// The entries are read by several readers at once; whichever reads what,
// the answer is the one reading from the first entry to the last gives: the
// first damage in the archive's order.
TEST_F(Verify, EveryReaderCountReportsTheFirstDamage) {
  std::vector<ZipItem> items = {{"backup.json", description()}, {"book/manifest.json", "{}"}};
  for (int k = 0; k < 40; ++k)
    items.push_back({"book/s" + std::to_string(k) + ".json", std::string(20000 + k, static_cast<char>('a' + k % 26))});
  const std::string whole = slurp(zip(items));
  auto damage_crc = [](std::string& b, int entry) {
    const std::string name = "book/s" + std::to_string(entry) + ".json";
    const std::size_t dd = b.find("PK\x07\x08", b.find(name));
    ASSERT_NE(dd, std::string::npos);
    b[dd + 4] ^= 1;
    std::size_t cd = b.find("PK\x01\x02");
    for (int k = 0; k < entry + 2; ++k) cd = b.find("PK\x01\x02", cd + 4);
    ASSERT_EQ(b.compare(cd + 46, name.size(), name), 0);
    b[cd + 16] ^= 1;
  };
  // The first data byte of an entry made a deflate block of the reserved type.
  auto damage_data = [](std::string& b, int entry) {
    const std::size_t at = b.find("book/s" + std::to_string(entry) + ".json") - 30;
    const auto u16 = [&](std::size_t i) { return static_cast<unsigned char>(b[i]) | static_cast<unsigned char>(b[i + 1]) << 8; };
    b[at + 30 + u16(at + 26) + u16(at + 28)] = '\x07';
  };
  std::string late = whole;
  damage_crc(late, 30);
  std::string both = late;
  damage_data(both, 5);
  spit(dir.path() / "late.zip", late);
  spit(dir.path() / "both.zip", both);
  auto verified = [&](const char* file, unsigned readers) {
    auto r = bk::verify_zip(dir.path() / file, readers);
    return r ? std::string("<ok>") : r.error();
  };
  const std::string first = verified("both.zip", 1);
  EXPECT_TRUE(first.starts_with("A file in the backup is damaged: ")) << first;
  EXPECT_NE(first, "A file in the backup is damaged: Invalid checksum");
  for (unsigned readers : {1u, 2u, 3u, 4u, 8u}) {
    EXPECT_EQ(verified("late.zip", readers), "A file in the backup is damaged: Invalid checksum") << readers;
    EXPECT_EQ(verified("both.zip", readers), first) << readers;
  }
  spit(dir.path() / "whole.zip", whole);
  for (unsigned readers : {1u, 4u}) EXPECT_EQ(verified("whole.zip", readers), "<ok>") << readers;
}

// One damage to one entry of an archive the backup writer made, on each way
// an entry is read back: a small deflated one (inflated at once), a large
// one (streamed), a stored one. Every damage is refused in the same words.
TEST_F(Verify, DamageIsRefusedOnEveryWayOfReadingBack) {
  const fs::path book = make_book(dir.path() / "lib", "N.tamsuproj", manifest("b-1", "N"));
  std::string words;
  for (unsigned k = 0; words.size() < 9'500'000; ++k) words += "word" + std::to_string(k * 2654435761u % 100'003) + (k % 9 ? " " : ".\n");
  spit(book / "small.txt", words.substr(0, 30'000));
  spit(book / "large.txt", words);
  std::string noise(200'000, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (auto& c : noise) c = static_cast<char>((x ^= x << 13, x ^= x >> 7, x ^= x << 17) >> 24);
  spit(book / "picture.png", noise);
  bk::BackupInfo info;
  info.bookId = "b-1";
  info.title = "N";
  auto made = bk::create_backup(dir.path() / "lib", book, dir.path() / "out", "N.vernacobackup.zip", info);
  ASSERT_TRUE(made) << made.error();
  const std::string whole = slurp(*made);
  const RawZip raw = read_raw_zip(*made);

  // Where an entry's directory record, data and data descriptor are.
  struct Place {
    std::size_t cd = 0, data = 0, descriptor = 0;
  };
  const auto u16 = [&](std::size_t i) { return static_cast<unsigned char>(whole[i]) | static_cast<unsigned char>(whole[i + 1]) << 8; };
  auto get32 = [](const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
    return v;
  };
  auto place = [&](const RawEntry& e) {
    Place p;
    p.cd = get32(whole, whole.rfind(std::string("PK\x05\x06", 4)) + 16);
    while (whole.compare(p.cd + 46, e.name.size(), e.name) != 0) p.cd = whole.find(std::string("PK\x01\x02", 4), p.cd + 4);
    p.data = e.offset + 30 + u16(e.offset + 26) + u16(e.offset + 28);
    p.descriptor = p.data + e.compressed;
    return p;
  };
  auto put32 = [](std::string& b, std::size_t at, std::uint32_t v) {
    for (std::size_t k = 0; k < 4; ++k) b[at + k] = static_cast<char>(v >> (8 * k));
  };
  struct Case {
    const char* what;
    std::function<void(std::string&, const Place&, const RawEntry&)> damage;
    const char* message;  // the whole message where it is known
  };
  const Case cases[] = {
      {"a flipped data byte", [](std::string& b, const Place& p, const RawEntry& e) { b[p.data + e.compressed / 2] ^= 0x10; }, nullptr},
      {"a wrong CRC in the directory",
       [](std::string& b, const Place& p, const RawEntry&) { b[p.cd + 16] ^= 1; }, "Invalid checksum"},
      {"a wrong CRC in the directory and the descriptor",
       [](std::string& b, const Place& p, const RawEntry&) {
         b[p.cd + 16] ^= 1;
         b[p.descriptor + 4] ^= 1;
       },
       "Invalid checksum"},
      {"a size a byte short", [&](std::string& b, const Place& p, const RawEntry&) { put32(b, p.cd + 24, get32(b, p.cd + 24) - 1); }, nullptr},
      {"a size a byte long", [&](std::string& b, const Place& p, const RawEntry&) { put32(b, p.cd + 24, get32(b, p.cd + 24) + 1); }, nullptr},
      {"a packed size a byte short", [&](std::string& b, const Place& p, const RawEntry&) { put32(b, p.cd + 20, get32(b, p.cd + 20) - 1); }, nullptr},
      {"a packed size past the end of the file", [&](std::string& b, const Place& p, const RawEntry&) { put32(b, p.cd + 20, 0x7FFFFFF0u); }, nullptr},
      {"data cut short", [&](std::string& b, const Place& p, const RawEntry& e) {
         // The entry's second half is gone, and what follows it moves up.
         const std::size_t cut = e.compressed / 2;
         b.erase(p.data + cut, cut);
         const std::size_t eocd = b.rfind(std::string("PK\x05\x06", 4));
         put32(b, eocd + 16, get32(b, eocd + 16) - static_cast<std::uint32_t>(cut));
         for (std::size_t cd = b.find(std::string("PK\x01\x02", 4), get32(b, eocd + 16)); cd < eocd;
              cd = b.find(std::string("PK\x01\x02", 4), cd + 4))
           if (get32(b, cd + 42) > p.data) put32(b, cd + 42, get32(b, cd + 42) - static_cast<std::uint32_t>(cut));
       }, nullptr},
  };
  for (const char* name : {"book/small.txt", "book/large.txt", "book/picture.png"}) {
    const auto e = std::find_if(raw.entries.begin(), raw.entries.end(), [&](const RawEntry& r) { return r.name == name; });
    ASSERT_NE(e, raw.entries.end()) << name;
    EXPECT_EQ(e->method, std::string_view(name).ends_with(".png") ? 0 : 8) << name;
    const Place p = place(*e);
    for (const auto& c : cases) {
      std::string b = whole;
      c.damage(b, p, *e);
      const fs::path damaged = dir.path() / "damaged.zip";
      spit(damaged, b);
      for (unsigned readers : {1u, 4u}) {
        auto r = bk::verify_zip(damaged, readers);
        ASSERT_FALSE(r) << name << ", " << c.what;
        EXPECT_TRUE(r.error().starts_with("A file in the backup is damaged: ")) << name << ", " << c.what << ": " << r.error();
        if (c.message) {
          EXPECT_EQ(r.error(), std::string("A file in the backup is damaged: ") + c.message) << name << ", " << c.what;
        }
      }
    }
  }
  EXPECT_EQ(err(*made), "<ok>");
}

// Archives past 4 GiB give sizes, offsets and the directory's place only in
// ZIP64 fields; the same fields on a small archive test verify and restore.
TEST_F(Verify, Zip64FieldsAreFollowedByVerifyAndRestore) {
  Harness h;
  const fs::path root = h.app().library();
  fs::create_directories(root);
  const std::string manifest_json = commands::manifest_to_pretty(manifest("b-1", "Novel"));
  const std::string scene = std::string(100000, 's') + "end";
  const std::vector<ZipItem> items = {{"backup.json", description()},
                                      {"book/manifest.json", manifest_json},
                                      {"book/scenes/s1.json", scene},
                                      {"book/n\xC3\xA9.json", "{}"}};
  const fs::path p = zip(items);
  move_to_zip64_fields(p);
  const RawZip raw = read_raw_zip(p);
  EXPECT_TRUE(raw.zip64_end);
  ASSERT_EQ(raw.entries.size(), 4u);
  for (const auto& e : raw.entries) EXPECT_TRUE(e.zip64) << e.name;
  EXPECT_EQ(raw.entries[2].size, scene.size());
  EXPECT_GT(raw.entries[3].offset, raw.entries[2].offset);

  EXPECT_EQ(err(p), "<ok>");
  if (need_tool("unzip")) {
    EXPECT_EQ(std::system(("unzip -tqq '" + p.string() + "'").c_str()), 0);
  }
  Json folder = h.ok("restore_backup", {{"path", p.string()}});
  auto files = tree(root / folder.get<std::string>());
  files.erase("manifest.json");
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"n\xC3\xA9.json", "{}"}, {"scenes/s1.json", scene}}));

  // A damaged entry is still caught in that form.
  const fs::path bad = zip(items);
  std::string b = slurp(bad);
  const std::size_t dd = b.find("PK\x07\x08", b.find("book/scenes/s1.json"));
  ASSERT_NE(dd, std::string::npos);
  b[dd + 4] ^= 1;
  std::size_t cd = b.find("PK\x01\x02");
  for (int k = 0; k < 2; ++k) cd = b.find("PK\x01\x02", cd + 4);
  b[cd + 16] ^= 1;
  spit(bad, b);
  move_to_zip64_fields(bad);
  EXPECT_EQ(err(bad), "A file in the backup is damaged: Invalid checksum");
}

TEST_F(Verify, RestoreOfAHostileArchiveWritesNothingOutside) {
  Harness h;
  const fs::path root = h.app().library();
  fs::create_directories(root);
  const std::string manifest_json = commands::manifest_to_pretty(manifest("b-1", "Novel"));
  const fs::path p =
      zip({{"backup.json", description(1, true, "{\"seriesId\":\"../../escape\",\"kinds\":[\"lore\"]}")},
           {"book/manifest.json", manifest_json},
           {"book/../../evil1.txt", "x"},
           {"book/../evil2.txt", "x"},
           {"/book/evil3.txt", "x"},
           {"../evil4.txt", "x"},
           {"book/./a.json", "a"},
           {"book//b/c.json", "c"},
           {"book/a/../d.json", "d"},
           {"book/link", "", AE_IFLNK, "../../../evil5.txt"},
           {"book/linkdir", "", AE_IFLNK, "/tmp"},
           {"book/linkdir/evil6.txt", "x"},
           {"book/dir/", "", AE_IFDIR},
           {"series/lore/../../../../evil7.txt", "x"}});
  auto before = tree(h.app().home());
  Json folder = h.ok("restore_backup", {{"path", p.string()}});
  const fs::path book = root / folder.get<std::string>();
  auto files = tree(book);
  files.erase("manifest.json");
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"a.json", "a"}, {"b/c.json", "c"}, {"d.json", "d"},
                                                       {"linkdir/evil6.txt", "x"}}));
  EXPECT_FALSE(fs::is_symlink(book / "link"));
  EXPECT_FALSE(fs::is_symlink(book / "linkdir"));
  EXPECT_FALSE(fs::exists(book / "dir"));
  EXPECT_FALSE(fs::exists(root / "_series"));
  // Nothing else changed anywhere under HOME or its parent.
  auto after = tree(h.app().home());
  for (auto& [k, v] : after) {
    if (!k.starts_with("Documents/Tamsu Revaro/" + folder.get<std::string>())) {
      EXPECT_TRUE(before.count(k)) << k;
    }
  }
  for (const char* n : {"evil1.txt", "evil2.txt", "evil4.txt", "evil5.txt", "evil7.txt"}) {
    EXPECT_FALSE(fs::exists(h.app().home() / n));
    EXPECT_FALSE(fs::exists(h.app().documents() / n));
    EXPECT_FALSE(fs::exists(root / n));
  }
  EXPECT_FALSE(fs::exists("/tmp/evil6.txt"));
}

// A NUL byte inside a stored name must not shorten it into another entry's
// name: such an entry is skipped and the real file stays as it was.
TEST_F(Verify, RestoreSkipsNamesWithANulByte) {
  Harness h;
  const fs::path root = h.app().library();
  fs::create_directories(root);
  const std::string manifest_json = commands::manifest_to_pretty(manifest("b-1", "Novel"));
  const fs::path p = zip({{"backup.json", description()},
                          {"book/manifest.json", manifest_json},
                          {"book/lore.md", "the real lore"},
                          {"book/lore.md_junk", "planted"},
                          {"book/after.json", "after"}});
  // The writer takes C strings, so the NUL goes in afterwards, in the local
  // header and in the central directory alike.
  std::string b = slurp(p);
  int patched = 0;
  for (std::size_t at = b.find("book/lore.md_junk"); at != std::string::npos; at = b.find("book/lore.md_junk", at)) {
    b[at + 12] = '\0';
    ++patched;
  }
  ASSERT_EQ(patched, 2);
  spit(p, b);
  ASSERT_EQ(err(p), "<ok>");

  Json folder = h.ok("restore_backup", {{"path", p.string()}});
  auto files = tree(root / folder.get<std::string>());
  files.erase("manifest.json");
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"after.json", "after"}, {"lore.md", "the real lore"}}));
}

// Until every file is out and the manifest rewritten, a restore is a hidden
// folder the shelf skips, so a crash at any moment leaves no half book.
// Leftovers of such a crash that no one holds go; one just made stays.
TEST_F(Verify, RestoreStaysHiddenUntilCompleteAndClearsOldLeftovers) {
  Harness h;
  const fs::path root = h.app().library();
  fs::create_directories(root);
  const std::string manifest_json = commands::manifest_to_pretty(manifest("b-1", "Novel"));
  const fs::path p = zip({{"backup.json", description()},
                          {"book/manifest.json", manifest_json},
                          {"book/scenes/s1.json", "one"},
                          {"book/scenes/s2.json", "two"}});
  const fs::path old_left = root / ".restoring-1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b";
  const fs::path young_left = root / ".restoring-6fa459ea-ee8a-4ca4-894e-db77e160355e";
  fs::create_directories(old_left / "scenes");
  spit(old_left / "manifest.json", manifest_json);
  fs::last_write_time(old_left, fs::file_time_type::clock::now() - std::chrono::hours(2));
  fs::create_directories(young_left);

  auto shelf = [&] {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(root))
      if (!e.path().filename().string().starts_with('.')) names.push_back(e.path().filename().string());
    return names;
  };
  int entries = 0;
  auto r = bk::restore_in(root, p, [&] {
    ++entries;
    EXPECT_TRUE(h.ok("list_projects").empty()) << "after entry " << entries;
    EXPECT_TRUE(shelf().empty()) << "after entry " << entries;
  });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(entries, 3);
  EXPECT_EQ(*r, "Novel (restored).tamsuproj");
  Json list = h.ok("list_projects");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["title"], "Novel (restored)");
  EXPECT_NE(list[0]["id"], "b-1");
  EXPECT_FALSE(fs::exists(old_left));
  EXPECT_TRUE(fs::exists(young_left));
  std::vector<std::string> hidden;
  for (auto& e : fs::directory_iterator(root))
    if (e.path().filename().string().starts_with(".restoring-")) hidden.push_back(e.path().filename().string());
  EXPECT_EQ(hidden, (std::vector<std::string>{young_left.filename().string()}));

  // A second restore of the same archive takes the next free name.
  auto again = bk::restore_in(root, p);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, "Novel (restored) 2.tamsuproj");
  EXPECT_EQ(tree(root / *again).at("scenes/s2.json"), "two");
}

TEST_F(Verify, FailedRestoreRemovesOnlyWhatItCreated) {
  Harness h;
  const fs::path root = h.app().library();
  fs::create_directories(root / "Kept.tamsuproj");
  spit(root / "library_order.json", "[\n  \"x\"\n]");
  const std::string manifest_json = commands::manifest_to_pretty(manifest("b-1", "Novel"));
  // "a" is a file, so "a/b" cannot be created below it.
  const fs::path p = zip({{"backup.json", description(1, true, "{\"seriesId\":\"s-1\",\"kinds\":[\"lore\"]}")},
                          {"book/manifest.json", manifest_json},
                          {"series/lore/l1.json", "lore"},
                          {"book/a", "file"},
                          {"book/a/b", "below a file"}});
  EXPECT_EQ(h.err("restore_backup", {{"path", p.string()}}), "Not a directory (os error 20)");
  std::vector<std::string> left;
  for (auto& e : fs::directory_iterator(root)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Kept.tamsuproj", "_series", "library_order.json"}));
  EXPECT_FALSE(fs::exists(root / "_series/s-1/lore"));
  EXPECT_EQ(slurp(root / "library_order.json"), "[\n  \"x\"\n]");
  // A damaged archive creates nothing at all.
  EXPECT_EQ(bk::entry_place("book/x", "book/"), (std::vector<std::string>{"x"}));
  EXPECT_FALSE(bk::entry_place("book/../x", "book/"));
  EXPECT_FALSE(bk::entry_place(std::string("book/a\0b", 8), "book/"));
}

}  // namespace
}  // namespace vernaco::testing::backup_archive_test
