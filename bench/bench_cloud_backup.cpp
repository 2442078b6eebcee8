// Cloud book backup over loopback against the test service: the first
// backup of a 500-file, 20 MB book, a backup of it unchanged, and its
// restore; then the PNG re-compressor on a 4000 × 3000 picture against
// `optipng -o2` (Debian package optipng) in the same run.
// The first backup is also timed against curl (Debian package curl) putting
// the same files to the same service over one connection, the two taking
// turns, 5 pairs, each backup of a book id the service has not seen.
//
//   bench_cloud_backup [backup]     (with "backup": the backup rows only)
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cloud/account/account.hpp"
#include "cloud/backup/cloud_books.hpp"
#include "cloud/backup/png_optimize.hpp"
#include "cloud_service.hpp"
#include "bench_app.hpp"
#include "core/app_handle.hpp"
#include "core/fs_util.hpp"
#include "bench_tools.hpp"

namespace fs = std::filesystem;
using namespace vernaco;
using Clock = std::chrono::steady_clock;

using vernaco::bench::BenchApp;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// libpng's output callback: the pointer given to png_set_write_fn comes back through
// png_get_io_ptr, and the bytes are appended to that string.
void write_fn(png_structp p, png_bytep d, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
}
// The output is in memory, so there is nothing to flush.
void flush_fn(png_structp) {}

// A photograph-like picture: smooth gradients with a little noise, written
// by libpng at its defaults.
std::string picture(std::uint32_t w, std::uint32_t h) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, write_fn, flush_fn);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // A fixed seed gives the same picture on every run, so the output sizes can be compared.
  std::mt19937 rng(7);
  std::vector<unsigned char> row(w * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      // One draw from 0 to 3 is added to all three channels. The mask lets a sum past 255 wrap: at
      // x = 3999 of 4000 the red gradient is 254, and noise of 3 makes 257, which is stored as 1.
      const unsigned noise = rng() % 4;
      row[x * 3] = static_cast<unsigned char>((x * 255 / w + noise) & 255);
      row[x * 3 + 1] = static_cast<unsigned char>((y * 255 / h + noise) & 255);
      row[x * 3 + 2] = static_cast<unsigned char>(((x + y) / 40 + noise) & 255);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Needs at least one sample; the callers pass five.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The id goes into the text without escaping, so it must not hold quotes or backslashes.
std::string manifest_json(const std::string& id) {
  return R"({"schemaVersion":1,"id":")" + id + R"(","title":"Bench","subtitle":"","revaro":"",)"
         R"("synopsis":"","coverImage":{"kind":"generated"},"createdAt":"","updatedAt":"",)"
         R"("lastEditPosition":{},"structure":[],"characters":[],"lore":{"hasContent":false}})";
}

// One curl process putting every file of the book to fresh blob ids of the
// given book, over one connection.
double curl_upload(const fs::path& work, const fs::path& book, const std::string& url, const std::string& book_id,
                   const std::string& token, int round) {
  // The settings file lies in the work folder, outside the book, so it is not among the files that
  // are uploaded.
  const fs::path cfg = work / "curl.cfg";
  {
    // The stream lives in a block of its own, so it is flushed and closed before curl reads the
    // file.
    std::ofstream out(cfg);
    // With "fail", curl ends with an error when the service answers with an HTTP error, which
    // would otherwise pass for a finished upload.
    out << "silent\nfail\nheader = \"Authorization: Bearer " << token << "\"\n"
        << "header = \"Content-Type: application/octet-stream\"\n";
    int k = 0;
    for (const auto& e : fs::recursive_directory_iterator(book)) {
      if (!e.is_regular_file()) continue;
      // Room for 64 hex digits and the closing zero: 56 digits for the round and 8 for the file.
      // The first file of round 0 gets 55 zeros and a 1, then 00000001, so no id comes twice.
      char id[65];
      std::snprintf(id, sizeof id, "%056x%08x", round + 1, ++k);
      // curl pairs addresses, uploads and outputs by their order, so each file has to write all
      // three lines.
      out << "url = \"" << url << "/v1/books/" << book_id << "/blobs/" << id << "\"\n"
          << "upload-file = \"" << e.path().string() << "\"\noutput = \"/dev/null\"\n";
    }
  }
  const std::string cmd = "curl -K '" + cfg.string() + "'";
  // The clock starts once the settings are written, so the time is that of curl itself with its
  // start through the shell.
  auto t0 = Clock::now();
  const int rc = std::system(cmd.c_str());
  const double ms = ms_since(t0);
  // A negative time marks failure; the caller tests for it before using the value.
  return rc == 0 ? ms : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!vernaco::bench::need_tools("bench_cloud_backup", {"curl", "optipng"})) return 2;
  const bool backup_only = argc > 1 && std::string(argv[1]) == "backup";
  testing::CloudService service(0, 100000);
  ::setenv("VERNACO_CLOUD_URL", service.url().c_str(), 1);
  BenchApp app;
  // Sign-up, backup and restore all share this one state, so the account verified below is the one
  // the backups run under.
  cloud::account::CloudState state;
  const std::string email = "bench@example.com";
  if (!cloud::account::signup(state, email, "a quiet river at dawn")) return 1;
  if (!cloud::account::verify(app, state, email, service.signup_code(email).value_or(""))) return 1;

  const fs::path root = app.home() / "Documents" / "Tamsu Revaro";
  const fs::path book = root / "Bench.tamsuproj";
  fs::create_directories(book / "scenes");
  {
    // The restore below asks for the book by this id, not by its folder name, so the two must
    // agree.
    std::string manifest = R"({"schemaVersion":1,"id":"bench-book","title":"Bench","subtitle":"","revaro":"",)"
                           R"("synopsis":"","coverImage":{"kind":"generated"},"createdAt":"","updatedAt":"",)"
                           R"("lastEditPosition":{},"structure":[],"characters":[],"lore":{"hasContent":false}})";
    (void)atomic_write(book / "manifest.json", manifest);
    // 499 scenes of 40,000 bytes and the manifest make 500 files and about 20 MB. The scenes are
    // random bytes under a .json name, so they hardly compress.
    std::mt19937 rng(1);
    for (int i = 0; i < 499; ++i) {
      std::string bytes(40'000, '\0');
      for (auto& c : bytes) c = static_cast<char>(rng());
      (void)atomic_write(book / "scenes" / ("s" + std::to_string(i) + ".json"), bytes);
    }
  }
  auto t0 = Clock::now();
  auto first = cloud::backup::backup_book(app, state, "Bench.tamsuproj");
  const double first_ms = ms_since(t0);
  if (!first) {
    std::fprintf(stderr, "backup failed: %s\n", first.error().message.c_str());
    return 1;
  }
  // Every open connection to the service has its own client port, so the number of different ports
  // stands for the number of connections. The log is read before the second backup, whose requests
  // would otherwise count too.
  std::set<int> ports;
  for (auto& r : service.log()) ports.insert(r.remote_port);
  t0 = Clock::now();
  auto second = cloud::backup::backup_book(app, state, "Bench.tamsuproj");
  const double unchanged_ms = ms_since(t0);
  // With the local book gone, the restore has to bring the files back and cannot find them already
  // in place.
  fs::remove_all(book);
  t0 = Clock::now();
  auto restored = cloud::backup::restore_book(app, state, "bench-book", std::nullopt);
  const double restore_ms = ms_since(t0);
  // Both results are checked only here, after the last clock has stopped.
  if (!second || !restored) return 1;
  std::printf("first backup, %llu files, %llu bytes uploaded: %.0f ms (%zu connections)\n",
              static_cast<unsigned long long>(first->files), static_cast<unsigned long long>(first->uploadedBytes),
              first_ms, ports.size());
  std::printf("unchanged backup: %.0f ms, %llu uploaded\n", unchanged_ms,
              static_cast<unsigned long long>(second->uploaded));
  std::printf("restore: %.0f ms\n", restore_ms);

  // First backups of new book ids against curl, taking turns.
  {
    // Starts from an empty folder, so nothing the restore may have left there is counted in the
    // comparison.
    fs::remove_all(book);
    fs::create_directories(book / "scenes");
    // The same seed and sizes as before give the same scene bytes again.
    std::mt19937 rng(1);
    for (int i = 0; i < 499; ++i) {
      std::string bytes(40'000, '\0');
      for (auto& c : bytes) c = static_cast<char>(rng());
      (void)atomic_write(book / "scenes" / ("s" + std::to_string(i) + ".json"), bytes);
    }
    // Fetched once, outside the timed parts; curl needs its token to upload under the same
    // account.
    auto session = cloud::account::require_session(app, state);
    if (!session) return 1;
    std::vector<double> ours, theirs, ratios;
    std::uint64_t up_bytes = 0, up_files = 0;
    for (int round = 0; round < 5; ++round) {
      // Only the manifest changes between rounds. Its new id makes the folder count as another
      // book, although the scene files stay the same.
      const std::string id = "bench-first-" + std::to_string(round);
      (void)atomic_write(book / "manifest.json", manifest_json(id));
      t0 = Clock::now();
      auto r = cloud::backup::backup_book(app, state, "Bench.tamsuproj");
      ours.push_back(ms_since(t0));
      // curl sends every file, so the pair is fair only if the backup did too. A backup that
      // skipped even one file ends the run.
      if (!r || r->uploaded != r->files) {
        std::fprintf(stderr, "first backup %d failed\n", round);
        return 1;
      }
      up_bytes = r->uploadedBytes;
      up_files = r->uploaded;
      // curl goes second in each pair and puts its files under the book id that the backup has
      // just used.
      theirs.push_back(curl_upload(app.home(), book, service.url(), id, session->token, round));
      if (theirs.back() < 0) {
        std::fprintf(stderr, "curl failed\n");
        return 1;
      }
      // The ratio is taken within each pair, so a slow spell that covers both sides cancels out:
      // 300 ms against 200 ms gives 1.50, and more than 1 means slower than curl.
      ratios.push_back(ours.back() / theirs.back());
    }
    std::printf("first backup (%llu blobs, %llu bytes) against curl putting the same files over one connection, "
                "5 pairs:\n  ours median %.0f ms, curl median %.0f ms, ratio median %.2fx (min %.2f, max %.2f)\n",
                static_cast<unsigned long long>(up_files), static_cast<unsigned long long>(up_bytes), median(ours),
                median(theirs), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  }

  if (backup_only) return 0;
  const std::string png = picture(4000, 3000);
  t0 = Clock::now();
  // This side works from memory to memory, while the time of optipng below includes starting it
  // and reading and writing files.
  auto ours = cloud::backup::optimize_png(png);
  const double ours_ms = ms_since(t0);
  const fs::path in = app.home() / "in.png";
  const fs::path out = app.home() / "out.png";
  (void)atomic_write(in, png);
  t0 = Clock::now();
  const std::string cmd = "optipng -quiet -o2 -strip all -out '" + out.string() + "' '" + in.string() + "'";
  const int rc = std::system(cmd.c_str());
  const double opti_ms = ms_since(t0);
  // A failure on either side does not fail the run: ours then shows as 0 bytes, and the other is
  // marked as failed.
  std::printf("png 4000x3000: input %zu bytes; ours %zu bytes in %.0f ms; optipng -o2 %s%llu bytes in %.0f ms\n",
              png.size(), ours ? ours->size() : 0, ours_ms, rc == 0 ? "" : "(failed) ",
              static_cast<unsigned long long>(fs::exists(out) ? fs::file_size(out) : 0), opti_ms);
  return 0;
}
