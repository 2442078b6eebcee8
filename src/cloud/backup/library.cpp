/*
 * Tells what a book consists of on disk and whether it changed since its last backup.
 * collect_files reads the manifest, then gathers the book folder and the linked series folders
 * under snapshot names, setting files over the size limit apart. The change marks are one JSON
 * object from book id to a time in milliseconds; set_mark rewrites it whole, and needs_backup
 * compares a book's mark with its newest change.
 */
#include "cloud/backup/library.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "commands/backup.hpp"
#include "commands/backup_archive.hpp"
#include "commands/kind_folders.hpp"
#include "core/folder_walk.hpp"
#include "core/fs_util.hpp"
#include "core/json.hpp"
#include "core/utf8.hpp"
#include "core/zip.hpp"

namespace vernaco::cloud::backup {

namespace {

using commands::BookManifest;

// Adds to whatever out already holds, so one Collected can gather several folders. Walk errors are
// ignored, which means the list can be partial.
void walk(const fs::path& dir, const std::string& prefix, bool include_history, Collected& out) {
  (void)walk_files(
      dir,
      [&](const fs::path& abs, const fs::path& rel) -> Status {
        if (commands::backup::skip_file(rel, include_history)) return {};
        const std::string name = prefix + zip_name(rel);
        struct stat st;
        // A file whose lstat fails is still listed, with size 0. Exactly 52,428,800 bytes is still
        // within the limit.
        const std::uint64_t size = ::lstat(abs.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        if (size > kMaxFileBytes) out.skipped.push_back(name);
        else out.files.push_back({name, abs, size});
        return {};
      },
      /*ignore_errors=*/true);
}

}  // namespace

// The name is checked before any path is built from it, and a book without a readable manifest
// fails here.
Result<Collected> collect_files(const fs::path& root, const commands::BookFolder& folder_name, bool include_history) {
  if (!folder_name.shareable()) return fail(ErrorKind::Invalid, std::string(commands::kInvalidBookFolder));
  const fs::path book = root / folder_name.name();
  VTRY_ASSIGN(BookManifest manifest, commands::read_manifest_file(book));
  if (manifest.isSample) return fail(ErrorKind::Unavailable, std::string(kSampleRefusal));
  Collected out;
  walk(book, "book/", include_history, out);
  if (manifest.series) {
    const auto& m = *manifest.series;
    for (std::string_view kind : commands::kKinds) {
      // A null pointer and a false value both leave the kind out.
      const bool* linked = commands::kind_link(m.links, kind);
      if (!linked || !*linked) continue;
      const fs::path dir = commands::store_dir(root, m.seriesId, kind);
      // A linked kind without a folder on disk is passed over, not treated as an error.
      if (!is_dir(dir)) continue;
      // safe_relative in the restore accepts a fixed set of these prefixes; a new kind has to be
      // added there too.
      walk(dir, "series/" + std::string(kind) + "/", include_history, out);
    }
  }
  // Moved last, because m in the block above refers into the manifest.
  out.manifest = std::move(manifest);
  return out;
}

// ---- change marks -----------------------------------------------------------

std::optional<fs::path> marks_path(AppHandle& app) {
  auto dir = app.app_data_dir();
  if (!dir || !create_dirs(*dir)) return std::nullopt;
  return *dir / "cloud_backup_marks.json";
}

// A missing or damaged file gives an empty map, which needs_backup takes as "not backed up yet".
// Losing the marks costs extra backups, nothing more.
std::map<std::string, std::int64_t> read_marks(AppHandle& app) {
  std::map<std::string, std::int64_t> marks;
  auto path = marks_path(app);
  if (!path) return marks;
  auto bytes = read_file(*path);
  if (!bytes) return marks;
  auto v = json::parse(*bytes);
  if (!v || !v->is_object()) return marks;
  for (const auto& [k, val] : v->items()) {
    if (val.is_number_integer()) {
      marks[k] = val.get<std::int64_t>();
    } else if (val.is_number_unsigned() &&
               val.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
      marks[k] = static_cast<std::int64_t>(val.get<std::uint64_t>());
    } else {
      return {};  // one bad value spoils the file
    }
  }
  return marks;
}

// Failures are silent: the old mark stays, and the book may simply count as changed again.
void set_mark(AppHandle& app, const std::string& book_id, std::int64_t ms) {
  auto marks = read_marks(app);
  marks[book_id] = ms;
  auto path = marks_path(app);
  if (!path) return;
  json::Json j = json::Json::object();
  for (const auto& [k, v] : marks) j[k] = v;
  (void)atomic_write(*path, json::write_compact(j));
}

bool needs_backup(AppHandle& app, const fs::path& root, const std::string& folder_name) {
  auto manifest = commands::read_manifest_file(root / folder_name);
  // collect_files refuses these books too, so reporting them as due would only lead to an error.
  if (!manifest || manifest->isSample) return false;
  const auto marks = read_marks(app);
  if (marks.empty()) return true;
  auto it = marks.find(manifest->id);
  if (it == marks.end()) return true;
  auto newest = commands::backup::newest_change(root, folder_name, *manifest);
  if (!newest) return false;
  // A change dated before 1970 counts as due without being compared.
  if (newest->sec < 0) return true;
  // Nanoseconds are cut to whole milliseconds: 12 s and 345,678,901 ns give 12,345. A time equal
  // to the mark counts as unchanged.
  const std::int64_t ms = newest->sec * 1000 + newest->nsec / 1'000'000;
  return ms > it->second;
}

// ---- the library ------------------------------------------------------------

std::vector<std::string> book_folders(const fs::path& root) {
  std::vector<std::string> out;
  DIR* d = ::opendir(root.c_str());
  if (!d) return out;
  constexpr std::string_view ext = commands::kBookExtension;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n.size() <= ext.size() || !n.ends_with(ext)) continue;
    if (!is_dir(root / e->d_name)) continue;
    out.push_back(lossy_utf8(n, Lossy::MaximalSubpart));
  }
  ::closedir(d);
  // readdir promises no order, so the sort keeps the result stable between runs.
  std::sort(out.begin(), out.end());
  return out;
}

// A book whose manifest can't be read is left out. The restore uses this set to decide whether to
// make a copy.
std::set<std::string> local_book_ids(const fs::path& root) {
  std::set<std::string> ids;
  for (const auto& f : book_folders(root)) {
    if (auto m = commands::read_manifest_file(root / f)) ids.insert(m->id);
  }
  return ids;
}

}  // namespace vernaco::cloud::backup
