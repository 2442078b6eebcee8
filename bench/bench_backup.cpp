// Backs up a synthetic book of about 300 MB (compressible scene text plus
// incompressible pictures) with each given number of compression threads
// and compares the time and peak memory with `zip -r -6` followed by
// `unzip -tq` over the same folder, each in a child process of its own,
// interleaved over BENCH_ROUNDS rounds (3 by default). Checks that every
// thread count gives the same archive bytes. Run by hand; CTest runs it once on tiny sizes.
//
//   bench_backup [megabytes] [threads...]     (default: 300 1 2 4)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cloud/crypto.hpp"
#include "commands/backup_archive.hpp"
#include "bench_tools.hpp"

namespace fs = std::filesystem;
namespace bk = vernaco::commands::backup;

namespace {

void make_book(const fs::path& book, std::size_t megabytes) {
  fs::create_directories(book / "scenes");
  fs::create_directories(book / "images");
  fs::create_directories(book / "history");
  std::ofstream(book / "manifest.json") << "{\"id\":\"bench\",\"title\":\"Bench\"}";
  // The fixed seed makes the same book on every run of the same size, so times and checksums can
  // be compared between runs.
  std::mt19937_64 rng(42);
  static const char* words[] = {"the", "river", "lantern", "whispered", "across", "a", "silent", "harbour",
                                "Mira", "never", "forgot", "how", "cold", "morning", "light", "fell"};
  // These are whole-number divisions, done before scaling to bytes: 300 gives 225 MB of text and
  // 75 MB of pictures, while 5 gives 3 and 1.
  const std::size_t text_bytes = megabytes * 3 / 4 * 1024 * 1024;
  const std::size_t pic_bytes = megabytes / 4 * 1024 * 1024;
  std::size_t written = 0;
  // Each file holds a little over 400 KB, so 225 MB of text takes 576 files. Numbers 0, 5, 10 and
  // so on go to the history folder, the others to scenes.
  for (int k = 0; written < text_bytes; ++k) {
    std::string s = "{\"doc\":\"";
    while (s.size() < 400 * 1024) {
      s += words[rng() % 16];
      s += ' ';
    }
    s += "\"}";
    std::ofstream(book / (k % 5 == 0 ? "history" : "scenes") / ("s" + std::to_string(k) + ".json"), std::ios::binary)
        << s;
    written += s.size();
  }
  // One 4 MB buffer is refilled for each picture. The size is rounded up to whole pictures: 75 MB
  // gives 19 of them, 76 MB in all.
  std::string pic(4 * 1024 * 1024, '\0');
  for (std::size_t k = 0; k * pic.size() < pic_bytes; ++k) {
    // The bytes are plain random data and not a real JPEG, which is enough here because only their
    // resistance to compression matters.
    for (auto& c : pic) c = static_cast<char>(rng());
    std::ofstream(book / "images" / ("p" + std::to_string(k) + ".jpg"), std::ios::binary) << pic;
  }
}

struct Run {
  double seconds = 0;
  // The largest resident size of the child, which Linux reports in kilobytes; the tables divide it
  // by 1024.
  long peak_kb = 0;
  // The raw status from wait4, not an exit code; exited_ok takes it apart.
  int status = 0;
};

// Forks, runs the body in the child and uses what it returns as the exit code. The time covers the
// fork, the work and the wait. wait4 is used because it returns the resource usage of this one
// child, where getrusage would mix all finished children together.
template <class F>
Run in_child(F&& body) {
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  // _exit skips the destructors and exit handlers and does not flush the stdio buffers copied from
  // the parent, so text waiting there is not printed twice.
  if (pid == 0) _exit(body());
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peak_kb = ru.ru_maxrss;
  r.status = status;
  return r;
}

// Reads the whole archive into memory. It is called in the parent after the child has ended, so it
// adds nothing to the measured time.
std::string sum_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return vernaco::cloud::crypto::sha256_hex(std::string(std::istreambuf_iterator<char>(in), {}));
}

// Both tests are needed: a child killed by a signal has no exit code to look at, and a normal exit
// may still carry a failure such as 127.
bool exited_ok(const Run& r) { return WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0; }

// Takes a copy, so the caller's samples keep their order. With an even count it returns the upper
// of the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!vernaco::bench::need_tools("bench_backup", {"zip", "unzip"})) return 2;
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
  std::vector<unsigned> thread_counts;
  for (int i = 2; i < argc; ++i) thread_counts.push_back(static_cast<unsigned>(std::strtoul(argv[i], nullptr, 10)));
  if (thread_counts.empty()) thread_counts = {1, 2, 4};
  const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 3;
  char tmpl[] = "/tmp/bench-backup-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path book = dir / "Bench.tamsuproj";
  make_book(book, mb);
  std::uintmax_t total = 0;
  for (auto& e : fs::recursive_directory_iterator(book))
    if (e.is_regular_file()) total += e.file_size();
  std::printf("book: %.1f MB, %d rounds, medians\n", static_cast<double>(total) / 1048576.0, rounds);

  bk::BackupInfo info;
  info.bookId = "bench";
  info.title = "Bench";
  info.folderName = "Bench.tamsuproj";
  // The details, this time included, are the same for every run, so they cannot be a cause of
  // differing archive bytes.
  info.createdAt = "2025-01-01T00:00:00+00:00";
  info.appVersion = "1.0.4";
  info.includeHistory = true;

  // Warm the page cache so every run reads the same way.
  (void)std::system(("cat -- $(find '" + book.string() + "' -type f) > /dev/null").c_str());

  const std::string name = "Bench - 2025-01-01 000000.vernacobackup.zip";
  const fs::path theirs = dir / "zip.zip";
  bool ok = true;
  std::vector<double> anchor;
  std::vector<long> anchor_peak;
  std::vector<std::vector<double>> ours(thread_counts.size());
  std::vector<long> ours_peak(thread_counts.size(), 0);
  std::vector<std::string> sums(thread_counts.size());
  std::uintmax_t archive_bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    // The anchor and each thread count interleaved, so load on the machine hits them alike.
    fs::remove(theirs);
    // zip adds to an archive that already exists, which is why the last round's file is removed
    // first. The chdir happens in the child and leaves the parent's folder as it was. execlp
    // returns only if the program could not be started, hence the 127.
    Run zip = in_child([&] {
      if (chdir(book.c_str()) != 0) return 1;
      execlp("zip", "zip", "-r", "-6", "-q", theirs.c_str(), ".", static_cast<char*>(nullptr));
      return 127;
    });
    // Reading the archive back is part of the anchor because create_backup is timed with its own
    // verification.
    Run test = in_child([&] {
      execlp("unzip", "unzip", "-tq", theirs.c_str(), static_cast<char*>(nullptr));
      return 127;
    });
    ok = ok && exited_ok(zip) && exited_ok(test);
    anchor.push_back(zip.seconds + test.seconds);
    // The two programs run one after the other, so their times add up but the peak is the larger
    // of the two, not the sum.
    anchor_peak.push_back(std::max(zip.peak_kb, test.peak_kb));
    for (std::size_t k = 0; k < thread_counts.size(); ++k) {
      // Each thread count has a folder of its own, emptied before every round, so the archives of
      // different counts stay side by side.
      const fs::path out = dir / ("ours-" + std::to_string(k));
      std::error_code ec;
      fs::remove_all(out, ec);
      Run r = in_child([&] {
        auto made = bk::create_backup(dir, book, out, name, info, thread_counts[k]);
        // Printed in the child, because only the exit code reaches the parent.
        if (!made) std::fprintf(stderr, "backup failed: %s\n", made.error().c_str());
        return made ? 0 : 1;
      });
      ok = ok && exited_ok(r);
      ours[k].push_back(r.seconds);
      ours_peak[k] = std::max(ours_peak[k], r.peak_kb);
      // One checksum per thread count is enough to compare them, so later rounds skip the reading.
      // If the backup failed, ok is already false here, and the error_code form of file_size keeps
      // the missing file from throwing.
      if (round == 0) {
        sums[k] = sum_of(out / name);
        archive_bytes = fs::file_size(out / name, ec);
      }
    }
  }
  const double zip_s = median(anchor);
  std::printf("%-40s %8s %9s %7s\n", "", "seconds", "peak MB", "ratio");
  std::printf("%-40s %8.2f %9.1f %7s\n", "zip -r -6 + unzip -tq", zip_s,
              static_cast<double>(*std::max_element(anchor_peak.begin(), anchor_peak.end())) / 1024.0, "1.00");
  for (std::size_t k = 0; k < thread_counts.size(); ++k) {
    // The ratio is our median over the anchor's: 5 s against 10 s prints 0.50, so less than 1
    // means faster than zip and unzip.
    const double s = median(ours[k]);
    const std::string label = "create_backup, " + std::to_string(thread_counts[k]) + " thread(s) (+fsync+verify)";
    std::printf("%-40s %8.2f %9.1f %7.2f\n", label.c_str(), s, static_cast<double>(ours_peak[k]) / 1024.0, s / zip_s);
  }
  std::printf("archive: %.1f MB, sha256 %s\n", static_cast<double>(archive_bytes) / 1048576.0, sums[0].c_str());
  // Every checksum is compared with the first, which is enough to show that all are equal.
  for (std::size_t k = 1; k < sums.size(); ++k) {
    if (sums[k] != sums[0]) {
      std::printf("archive of %u threads differs: %s\n", thread_counts[k], sums[k].c_str());
      ok = false;
    }
  }
  // ok also covers the child runs, so one failed run in any round holds this line back even when
  // the checksums agree.
  if (sums.size() > 1 && ok) std::printf("every thread count gave the same bytes\n");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok ? 0 : 1;
}
