// Backs up a synthetic book of about 200 MB (compressible scene text plus
// incompressible pictures) and compares the time and peak memory with
// `zip -r -6` over the same folder, each in a child process of its own.
//
//   bench_backup [megabytes]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "commands/backup_archive.hpp"

namespace fs = std::filesystem;
namespace bk = vernaco::commands::backup;

namespace {

void make_book(const fs::path& book, std::size_t megabytes) {
  fs::create_directories(book / "scenes");
  fs::create_directories(book / "images");
  fs::create_directories(book / "history");
  std::ofstream(book / "manifest.json") << "{\"id\":\"bench\",\"title\":\"Bench\"}";
  std::mt19937_64 rng(42);
  static const char* words[] = {"the", "river", "lantern", "whispered", "across", "a", "silent", "harbour",
                                "Mira", "never", "forgot", "how", "cold", "morning", "light", "fell"};
  const std::size_t text_bytes = megabytes * 3 / 4 * 1024 * 1024;
  const std::size_t pic_bytes = megabytes / 4 * 1024 * 1024;
  std::size_t written = 0;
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
  std::string pic(4 * 1024 * 1024, '\0');
  for (std::size_t k = 0; k * pic.size() < pic_bytes; ++k) {
    for (auto& c : pic) c = static_cast<char>(rng());
    std::ofstream(book / "images" / ("p" + std::to_string(k) + ".jpg"), std::ios::binary) << pic;
  }
}

struct Run {
  double seconds = 0;
  long peak_kb = 0;
  int status = 0;
};

template <class F>
Run in_child(F&& body) {
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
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

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  char tmpl[] = "/tmp/bench-backup-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path book = dir / "Bench.tamsuproj";
  make_book(book, mb);
  std::uintmax_t total = 0;
  for (auto& e : fs::recursive_directory_iterator(book))
    if (e.is_regular_file()) total += e.file_size();
  std::printf("book: %.1f MB\n", static_cast<double>(total) / 1048576.0);

  bk::BackupInfo info;
  info.bookId = "bench";
  info.title = "Bench";
  info.folderName = "Bench.tamsuproj";
  info.createdAt = "2025-01-01T00:00:00+00:00";
  info.appVersion = "1.0.4";
  info.includeHistory = true;

  // Warm the page cache so both runs read the same way.
  (void)std::system(("cat -- $(find '" + book.string() + "' -type f) > /dev/null").c_str());

  const fs::path ours_dir = dir / "ours";
  Run ours = in_child([&] {
    auto r = bk::create_backup(dir, book, ours_dir, "Bench - 2025-01-01 000000.vernacobackup.zip", info);
    if (!r) std::fprintf(stderr, "backup failed: %s\n", r.error().c_str());
    return r ? 0 : 1;
  });
  const fs::path archive = ours_dir / "Bench - 2025-01-01 000000.vernacobackup.zip";
  Run verify = in_child([&] { return bk::verify_zip(archive) ? 0 : 1; });
  const fs::path theirs = dir / "zip.zip";
  Run zip = in_child([&] {
    if (chdir(book.c_str()) != 0) return 1;
    execlp("zip", "zip", "-r", "-6", "-q", theirs.c_str(), ".", static_cast<char*>(nullptr));
    return 127;
  });

  auto size_mb = [](const fs::path& p) {
    std::error_code ec;
    auto s = fs::file_size(p, ec);
    return ec ? 0.0 : static_cast<double>(s) / 1048576.0;
  };
  std::printf("%-34s %8s %10s %10s\n", "", "seconds", "peak MB", "archive MB");
  std::printf("%-34s %8.2f %10.1f %10.1f\n", "create_backup (write+fsync+verify)", ours.seconds, ours.peak_kb / 1024.0,
              size_mb(archive));
  std::printf("%-34s %8.2f %10.1f\n", "  of which verify_zip alone", verify.seconds, verify.peak_kb / 1024.0);
  std::printf("%-34s %8.2f %10.1f %10.1f\n", "zip -r -6", zip.seconds, zip.peak_kb / 1024.0, size_mb(theirs));
  const bool ok = WIFEXITED(ours.status) && WEXITSTATUS(ours.status) == 0 && WIFEXITED(zip.status) &&
                  WEXITSTATUS(zip.status) == 0 && WIFEXITED(verify.status) && WEXITSTATUS(verify.status) == 0;
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok ? 0 : 1;
}
