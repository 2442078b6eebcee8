/*
 * Chooses the bytes to store for a picture and remembers the choice on disk. A picture that
 * qualifies is hashed, and the hash names one of two cache entries: a ".png" file with the smaller
 * version, or an empty ".keep" file when re-compression didn't help. prepare_bytes looks for both
 * before it calls optimize_png, and pruning makes it try again later.
 */
#include "cloud/backup/image_cache.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cloud/backup/png_optimize.hpp"
#include "cloud/crypto.hpp"
#include "core/fs_util.hpp"

namespace vernaco::cloud::backup {

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Goes by content, not by file extension. The size test comes first, so the comparison has its
// eight bytes to read.
bool is_candidate(const std::string& c) {
  return c.size() >= kMinCandidateBytes && std::equal(std::begin(kPngSignature), std::end(kPngSignature),
                                                      reinterpret_cast<const unsigned char*>(c.data()));
}

}  // namespace

// Puts the path together without touching the disk; prepare_bytes creates the folder when it has
// an entry to write.
api::CloudResult<fs::path> optimize_cache_dir(AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir) return tl::unexpected(api::from_text(dir.error()));
  return *dir / "cloud-optimized";
}

std::string prepare_bytes(const fs::path& cache_dir, std::string content) {
  if (!is_candidate(content)) return content;
  // The key hashes the original content, so an edited picture misses the cache and equal pictures
  // share one entry.
  const std::string key = crypto::sha256_hex(content);
  const fs::path png = cache_dir / (key + ".png");
  const fs::path keep = cache_dir / (key + ".keep");
  // The ".png" entry only ever appears whole (atomic_write), so it is used
  // as it stands.
  if (auto cached = read_file(png)) return std::move(*cached);
  if (path_exists(keep)) return content;
  (void)create_dirs(cache_dir);
  // The results of creating the folder and writing the entries are ignored: a failed write costs
  // another compression next time, not the backup.
  auto smaller = optimize_png(content);
  if (smaller && smaller->size() < content.size()) {
    (void)atomic_write(png, *smaller);
    return std::move(*smaller);
  }
  (void)atomic_write(keep, "");
  // Reached when the optimizer gave nothing and also when its result was no smaller. The marker
  // covers both.
  return content;
}

// Age counts from the last write. A cache hit doesn't renew the time, so an entry in use also
// expires and is built again.
void prune_optimize_cache(const fs::path& cache_dir) {
  DIR* d = ::opendir(cache_dir.c_str());
  if (!d) return;
  const auto now = std::chrono::system_clock::now();
  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    const fs::path p = cache_dir / e->d_name;
    struct stat st;
    // lstat and unlink both act on a link itself, not on its target.
    if (::lstat(p.c_str(), &st) != 0) continue;
    const std::int64_t mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (mtime_ns > now_ns) continue;
    const std::int64_t age_ns = now_ns - mtime_ns;
    if (age_ns > std::chrono::duration_cast<std::chrono::nanoseconds>(kCacheAge).count()) ::unlink(p.c_str());
  }
  ::closedir(d);
}

}  // namespace vernaco::cloud::backup
