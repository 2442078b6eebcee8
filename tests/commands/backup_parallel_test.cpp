// Backups compressed on worker threads come out byte for byte as the
// one-thread writer makes them.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>
#include <random>

#include "as_unprivileged.hpp"
#include "backup_fixtures.hpp"
#include "cloud/crypto.hpp"
#include "commands/backup_archive.hpp"
#include "core/zip.hpp"

namespace backup_parallel_test {

using namespace vernaco;
using namespace vernaco::testing;
namespace bk = vernaco::commands::backup;

namespace {

std::string slurp_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string random_bytes(std::mt19937_64& rng, std::size_t n) {
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Text that deflate shrinks but not trivially: words drawn from a small list.
std::string prose(std::mt19937_64& rng, std::size_t n) {
  static const char* words[] = {"the ", "tide ", "came ", "in, ", "slowly. ", "Mia ", "said ", "nothing\n", "and ", "waited "};
  std::string s;
  while (s.size() < n) s += words[rng() % 10];
  s.resize(n);
  return s;
}

// A book with what makes archives differ: pictures that do not compress,
// empty files, many small files, names out of ASCII, history, a file larger
// than what the workers hold in flight, and series folders.
fs::path varied_book(const fs::path& root, bk::BackupInfo& info) {
  std::mt19937_64 rng(7);
  const fs::path book = root / "Tide.tamsuproj";
  spit(book / "manifest.json", R"({"id":"b-1","title":"Tide"})");
  for (int i = 0; i < 400; ++i) spit(book / "scenes" / ("s" + std::to_string(i) + ".json"), prose(rng, 50 + rng() % 6000));
  for (int i = 0; i < 12; ++i) spit(book / "images" / ("p" + std::to_string(i) + ".jpg"), random_bytes(rng, 200'000 + rng() % 3'000'000));
  spit(book / "empty.json", "");
  spit(book / "images" / "empty.png", "");
  spit(book / "scènes" / "café.json", prose(rng, 3000));
  spit(book / "history" / "s1" / "1.json", prose(rng, 900));
  // Over the in-flight budget: half text, half noise.
  spit(book / "big" / "film.bin", prose(rng, 20'000'000) + random_bytes(rng, 18'000'000));
  spit(book / "big" / "mid.bin", random_bytes(rng, 8'500'000));
  for (const char* kind : {"characters", "lore"}) {
    const fs::path s = root / "_series" / "ser-1" / kind;
    for (int i = 0; i < 30; ++i) spit(s / ("c" + std::to_string(i) + ".json"), prose(rng, 100 + rng() % 2000));
  }
  info.bookId = "b-1";
  info.title = "Tide";
  info.folderName = "Tide.tamsuproj";
  info.createdAt = "2025-01-02T09:30:15+00:00";
  info.appVersion = "1.0.4";
  info.includeHistory = true;
  info.series = bk::SeriesPart{"ser-1", {"characters", "lore", "research"}};
  return book;
}

}  // namespace

TEST(ParallelBackup, SameBytesAsOneThreadForEveryThreadCount) {
  TempDir t;
  bk::BackupInfo info;
  const fs::path book = varied_book(t.path(), info);
  const std::string name = "Tide - 2025-01-02 093015.vernacobackup.zip";
  auto serial = bk::create_backup(t.path(), book, t.path() / "one", name, info, 1);
  ASSERT_TRUE(serial) << serial.error();
  const std::string want = slurp_file(*serial);
  ASSERT_GT(want.size(), 30'000'000u);
  const std::string want_sum = cloud::crypto::sha256_hex(want);
  for (unsigned threads : {2u, 3u, 4u, 8u}) {
    const fs::path dest = t.path() / ("many-" + std::to_string(threads));
    auto made = bk::create_backup(t.path(), book, dest, name, info, threads);
    ASSERT_TRUE(made) << made.error();
    const std::string got = slurp_file(*made);
    ASSERT_EQ(got.size(), want.size()) << threads << " threads";
    EXPECT_EQ(cloud::crypto::sha256_hex(got), want_sum) << threads << " threads";
  }
}

TEST(ParallelBackup, EntriesThatDontShrinkAreStoredAndReadBackExactly) {
  TempDir t;
  bk::BackupInfo info;
  const fs::path book = varied_book(t.path(), info);
  const auto files = backup_fx::tree(book);
  for (unsigned threads : {1u, 4u}) {
    auto made = bk::create_backup(t.path(), book, t.path() / ("out-" + std::to_string(threads)), "x.zip", info, threads);
    ASSERT_TRUE(made) << made.error();
    const std::string bytes = slurp_file(*made);
    std::map<std::string, std::uint16_t> method;
    for (const auto& e : backup_fx::central_directory(*made)) {
      method[e.name] = e.method;
      // The local header says the same.
      ASSERT_LT(e.offset + 10, bytes.size());
      EXPECT_EQ(static_cast<unsigned char>(bytes[e.offset + 8]), e.method) << e.name;
      if (e.method == 0) {
        EXPECT_EQ(e.compressed, e.size) << e.name;
      }
    }
    // Noise is stored, at whatever size and whoever writes it; text, a file that starts as
    // text, small and empty files are deflated.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(method["book/images/p" + std::to_string(i) + ".jpg"], 0) << threads << " threads, p" << i;
    EXPECT_EQ(method["book/big/mid.bin"], 0);
    EXPECT_EQ(method["book/big/film.bin"], 8);
    EXPECT_EQ(method["book/scenes/s7.json"], 8);
    EXPECT_EQ(method["book/images/empty.png"], 8);
    EXPECT_EQ(method["backup.json"], 8);
    // Every entry reads back as the file it came from, its CRC checked.
    auto zip = ZipReader::open(*made);
    ASSERT_TRUE(zip);
    std::size_t seen = 0;
    for (;;) {
      auto more = zip->next();
      ASSERT_TRUE(more) << more.error();
      if (!*more) break;
      std::string got;
      char buf[64 * 1024];
      for (;;) {
        auto n = zip->read(buf, sizeof buf);
        ASSERT_TRUE(n) << zip->name() << ": " << n.error();
        if (*n == 0) break;
        got.append(buf, *n);
      }
      if (!zip->name().starts_with("book/")) continue;
      const auto it = files.find(zip->name().substr(5));
      ASSERT_NE(it, files.end()) << zip->name();
      EXPECT_TRUE(got == it->second) << zip->name();
      ++seen;
    }
    EXPECT_EQ(seen, files.size());
  }
}

// Another program saving into the book while it is backed up: files cut
// short and written back over and over, on the workers' path and the
// writer's. The backup completes, the archive verifies, and what never held
// still while read is named as left out.
TEST(ParallelBackup, FilesChangingWhileTheyAreReadStillGiveAVerifiedArchive) {
  TempDir t;
  std::mt19937_64 rng(3);
  const fs::path book = t.path() / "Busy.tamsuproj";
  spit(book / "manifest.json", R"({"id":"b-1","title":"Busy"})");
  std::vector<std::pair<fs::path, std::string>> changing;
  for (int i = 0; i < 24; ++i) {
    const std::string data = i % 2 ? random_bytes(rng, 300'000 + rng() % 700'000) : prose(rng, 300'000);
    changing.emplace_back(book / "images" / ("p" + std::to_string(i) + ".bin"), data);
  }
  changing.emplace_back(book / "big" / "scan.bin", prose(rng, 12'000'000));
  for (const auto& [p, data] : changing) spit(p, data);
  bk::BackupInfo info;
  info.bookId = "b-1";
  info.title = "Busy";
  std::atomic<bool> stop{false};
  std::atomic<long> rounds{0};
  std::jthread saver([&] {
    while (!stop) {
      for (const auto& [p, data] : changing) {
        const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) continue;
        (void)!::ftruncate(fd, static_cast<off_t>(data.size() / 3));
        (void)!::pwrite(fd, data.data(), data.size(), 0);
        ::close(fd);
      }
      ++rounds;
    }
  });
  for (unsigned threads : {1u, 4u}) {
    std::vector<std::string> left_out;
    auto made = bk::create_backup(t.path(), book, t.path() / ("out-" + std::to_string(threads)), "x.zip", info,
                                  threads, &left_out);
    ASSERT_TRUE(made) << threads << " threads: " << made.error();
    for (const auto& name : left_out)
      EXPECT_TRUE(std::any_of(changing.begin(), changing.end(),
                              [&](const auto& c) { return fs::relative(c.first, book).string() == name; }))
          << name;
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
      EXPECT_EQ(std::system(("unzip -tq '" + made->string() + "' >/dev/null 2>&1").c_str()), 0);
    }
  }
  stop = true;
  saver.join();
  EXPECT_GT(rounds.load(), 0);
}

// Resident memory of this process now, in KiB.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

// Large entries, one that deflates and one that doesn't, are split across
// the workers: the same bytes at 1, 2 and 4 threads, an archive unzip
// verifies, and a peak that stays far below the book's size (measured in a
// child process, which makes the backup alone).
TEST(ParallelBackup, LargeEntriesSplitAcrossWorkersStayIdenticalValidAndSmallInMemory) {
  TempDir t;
  std::mt19937_64 rng(9);
  const fs::path book = t.path() / "Large.tamsuproj";
  spit(book / "manifest.json", R"({"id":"b-1","title":"Large"})");
  for (int i = 0; i < 3; ++i) spit(book / "images" / ("text" + std::to_string(i) + ".bin"), prose(rng, 13'000'000 + i * 777));
  spit(book / "images" / "noise.bin", random_bytes(rng, 11'000'000));
  for (int i = 0; i < 40; ++i) spit(book / "scenes" / ("s" + std::to_string(i) + ".json"), prose(rng, 500 + rng() % 3000));
  bk::BackupInfo info;
  info.bookId = "b-1";
  info.title = "Large";
  std::string want;
  for (unsigned threads : {1u, 2u, 4u}) {
    const fs::path dest = t.path() / ("out-" + std::to_string(threads));
    const long before = resident_kib();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) _exit(bk::create_backup(t.path(), book, dest, "x.zip", info, threads) ? 0 : 1);
    int status = 0;
    rusage use{};
    ASSERT_EQ(::wait4(pid, &status, 0, &use), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << threads << " threads";
    EXPECT_LT(use.ru_maxrss - before, 40L << 10) << threads << " threads: peak " << use.ru_maxrss << " KiB";
    const std::string got = slurp_file(dest / "x.zip");
    if (want.empty()) {
      want = got;
      ASSERT_GT(want.size(), 11'000'000u);
      ASSERT_LT(want.size(), 20'000'000u);  // the text deflated, the noise stored
    } else {
      EXPECT_TRUE(got == want) << threads << " threads";
    }
    if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
      EXPECT_EQ(std::system(("unzip -tq '" + (dest / "x.zip").string() + "' >/dev/null 2>&1").c_str()), 0);
    }
  }
}

TEST(ParallelBackup, SmallAndOddBooksMatchToo) {
  // Only the manifest, empty files, and a book whose other files are all
  // larger than what workers take.
  TempDir t;
  std::mt19937_64 rng(11);
  const std::vector<std::vector<std::pair<std::string, std::string>>> books = {
      {},
      {{"a", ""}, {"b/c", ""}, {"b/d", ""}},
      {{"x.bin", random_bytes(rng, 9'000'000)}, {"y.txt", prose(rng, 9'500'000)}},
  };
  int n = 0;
  for (const auto& files : books) {
    const fs::path book = t.path() / ("B" + std::to_string(n++) + ".tamsuproj");
    spit(book / "manifest.json", "{}");
    for (const auto& [rel, bytes] : files) spit(book / rel, bytes);
    bk::BackupInfo info;
    info.bookId = "b";
    info.title = "B";
    auto one = bk::create_backup(t.path(), book, book.string() + "-one", "x.zip", info, 1);
    auto many = bk::create_backup(t.path(), book, book.string() + "-many", "x.zip", info, 4);
    ASSERT_TRUE(one) << one.error();
    ASSERT_TRUE(many) << many.error();
    EXPECT_EQ(slurp_file(*one), slurp_file(*many)) << book;
  }
}

TEST(ParallelBackup, UnreadableFileFailsAsBeforeAndLeavesNothing) {
  TempDir t;
  const fs::path book = t.path() / "U.tamsuproj";
  spit(book / "a.json", "a");
  spit(book / "b.json", "b");
  ::chmod((book / "b.json").c_str(), 0);
  // Open to the unprivileged user the backups are made as when run as root.
  ::chmod(t.path().c_str(), 0777);
  bk::BackupInfo info;
  vernaco::test::AsUnprivileged as_user;
  ASSERT_TRUE(as_user.ok());
  auto one = bk::create_backup(t.path(), book, t.path() / "one", "x.zip", info, 1);
  auto many = bk::create_backup(t.path(), book, t.path() / "many", "x.zip", info, 4);
  ASSERT_FALSE(one);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error(), one.error());
  EXPECT_TRUE(fs::is_empty(t.path() / "many"));
}

}  // namespace backup_parallel_test
