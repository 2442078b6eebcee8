// Cloud book backup over loopback against the test service: the first
// backup of a 500-file, 20 MB book, a backup of it unchanged, and its
// restore; then the PNG re-compressor on a 4000 × 3000 picture against
// `optipng -o2` (Debian package optipng) in the same run.
//
//   bench_cloud_backup
#include <png.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cloud/account.hpp"
#include "cloud/backup/cloud_books.hpp"
#include "cloud/backup/png_optimize.hpp"
#include "cloud_service.hpp"
#include "bench_app.hpp"
#include "core/app_handle.hpp"
#include "core/fs_util.hpp"

namespace fs = std::filesystem;
using namespace vernaco;
using Clock = std::chrono::steady_clock;

using vernaco::bench::BenchApp;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void write_fn(png_structp p, png_bytep d, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
}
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
  std::mt19937 rng(7);
  std::vector<unsigned char> row(w * 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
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

}  // namespace

int main() {
  testing::CloudService service(0, 100000);
  ::setenv("VERNACO_CLOUD_URL", service.url().c_str(), 1);
  BenchApp app;
  cloud::session::CloudState state;
  const std::string email = "bench@example.com";
  if (!cloud::account::signup(state, email, "a quiet river at dawn")) return 1;
  if (!cloud::account::verify(app, state, email, service.signup_code(email).value_or(""))) return 1;

  const fs::path root = app.home() / "Documents" / "Tamsu Revaro";
  const fs::path book = root / "Bench.tamsuproj";
  fs::create_directories(book / "scenes");
  {
    std::string manifest = R"({"schemaVersion":1,"id":"bench-book","title":"Bench","subtitle":"","revaro":"",)"
                           R"("synopsis":"","coverImage":{"kind":"generated"},"createdAt":"","updatedAt":"",)"
                           R"("lastEditPosition":{},"structure":[],"characters":[],"lore":{"hasContent":false}})";
    (void)atomic_write(book / "manifest.json", manifest);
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
  std::set<int> ports;
  for (auto& r : service.log()) ports.insert(r.remote_port);
  t0 = Clock::now();
  auto second = cloud::backup::backup_book(app, state, "Bench.tamsuproj");
  const double unchanged_ms = ms_since(t0);
  fs::remove_all(book);
  t0 = Clock::now();
  auto restored = cloud::backup::restore_book(app, state, "bench-book", std::nullopt);
  const double restore_ms = ms_since(t0);
  if (!second || !restored) return 1;
  std::printf("first backup, %llu files, %llu bytes uploaded: %.0f ms (%zu connections)\n",
              static_cast<unsigned long long>(first->files), static_cast<unsigned long long>(first->uploadedBytes),
              first_ms, ports.size());
  std::printf("unchanged backup: %.0f ms, %llu uploaded\n", unchanged_ms,
              static_cast<unsigned long long>(second->uploaded));
  std::printf("restore: %.0f ms\n", restore_ms);

  const std::string png = picture(4000, 3000);
  t0 = Clock::now();
  auto ours = cloud::backup::optimize_png(png);
  const double ours_ms = ms_since(t0);
  const fs::path in = app.home() / "in.png";
  const fs::path out = app.home() / "out.png";
  (void)atomic_write(in, png);
  t0 = Clock::now();
  const std::string cmd = "optipng -quiet -o2 -strip all -out '" + out.string() + "' '" + in.string() + "'";
  const int rc = std::system(cmd.c_str());
  const double opti_ms = ms_since(t0);
  std::printf("png 4000x3000: input %zu bytes; ours %zu bytes in %.0f ms; optipng -o2 %s%llu bytes in %.0f ms\n",
              png.size(), ours ? ours->size() : 0, ours_ms, rc == 0 ? "" : "(failed) ",
              static_cast<unsigned long long>(fs::exists(out) ? fs::file_size(out) : 0), opti_ms);
  return 0;
}
