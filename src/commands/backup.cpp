/*
 * Writes books to dated archives in the backup folder, thins out older ones and lists what is
 * there. run_backup and run_backup_all take the running flag, clear leftovers and hand each book
 * to backup_one, which checks the destination, has create_backup write the archive, prunes the
 * book's folder and records the outcome. run_backup_all later compares that recorded time with
 * newest_change to skip unchanged books. An archive's file name carries its time, which prune and
 * list_backups read back through stamp_of. The flag covers this process; the recorded state
 * changes under its own mutex.
 */
#include "commands/backup.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <set>
#include <thread>

#include "core/folder_walk.hpp"
#include "commands/kind_folders.hpp"
#include "commands/layout.hpp"
#include "commands/project_names.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands::backup {

namespace fs = std::filesystem;
using json::field;

const json::RecordDef<BackupResult>& BackupResult::record_def() {
  static const json::RecordDef<BackupResult> def{"BackupResult",
                                                 {
                                                     field("folderName", &BackupResult::folderName),
                                                     field("bookId", &BackupResult::bookId),
                                                     field("title", &BackupResult::title),
                                                     field("file", &BackupResult::file),
                                                     field("size", &BackupResult::size),
                                                     field("at", &BackupResult::at),
                                                     field("error", &BackupResult::error),
                                                     json::field_omit_none("leftOut", &BackupResult::leftOut),
                                                 }};
  return def;
}

const json::RecordDef<BackupEntry>& BackupEntry::record_def() {
  static const json::RecordDef<BackupEntry> def{"BackupEntry",
                                                {
                                                    field("path", &BackupEntry::path),
                                                    field("fileName", &BackupEntry::fileName),
                                                    field("bookTitle", &BackupEntry::bookTitle),
                                                    field("createdAt", &BackupEntry::createdAt),
                                                    field("size", &BackupEntry::size),
                                                }};
  return def;
}

// Reads the time back out of a name made by archive_file_name. The last " - " is used because a
// title may hold one itself: in "Draft - Part 2 - " followed by a stamp, only the text after the
// second separator is parsed. Names without the suffix or the separator give nothing, which is how
// other files in the folder are passed over.
std::optional<WallTime> stamp_of(std::string_view name) {
  if (name.size() < kBackupSuffix.size() || !name.ends_with(kBackupSuffix)) return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - kBackupSuffix.size());
  const auto sep = stem.rfind(" - ");
  if (sep == std::string_view::npos) return std::nullopt;
  return parse_wall_file_stamp(stem.substr(sep + 3));
}

// ---- one book -------------------------------------------------------------

namespace {

// A file that can't be examined counts as 0 bytes, so a size never makes a backup or a listing
// fail. Without `follow`, a symbolic link reports its own size and not its target's.
std::uint64_t file_size(const fs::path& p, bool follow) {
  struct stat st;
  const int r = follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st);
  return r == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The book's backup folder name: a title of only dots would name the
// backups folder itself or its parent.
std::string backup_folder_name(const std::string& title) {
  std::string name = sanitize_folder_name(title);
  if (name.find_first_not_of('.') == std::string::npos) std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

// stamp_of depends on this shape, so the separator and the suffix must change in both places.
std::string archive_file_name(const std::string& title, const WallTime& t) {
  return sanitize_folder_name(title) + " - " + wall_file_stamp(t) + std::string(kBackupSuffix);
}

// Compares whole path components, not text: /data/lib2 is not inside /data/lib, though the text
// begins the same. A path counts as inside itself. Both paths should already be resolved, because
// links and ".." are not followed here.
bool inside(const fs::path& inner, const fs::path& outer) {
  auto o = outer.begin(), i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

// Keeps the newest `keep` archives and, of the older ones, the newest of each ISO week that has
// none kept yet, as long as it is under 56 days old. Age is counted from `reference`, the time of
// the backup just made, and not from the clock. With a book id, archives described as another
// book's are left out of the count. A folder that can't be opened is left as it is.
void prune(const fs::path& folder, std::uint32_t keep, const WallTime& reference,
           const std::optional<std::string>& book_id) {
  DIR* d = ::opendir(folder.c_str());
  if (!d) return;
  struct Item {
    // The name as it is on disk, since the readable form used for the stamp may differ from it and
    // would not find the file.
    std::string raw;
    WallTime stamp;
  };
  std::vector<Item> items;
  while (struct dirent* e = ::readdir(d)) {
    auto stamp = stamp_of(lossy_utf8(e->d_name, Lossy::MaximalSubpart));
    if (stamp) items.push_back({e->d_name, *stamp});
  }
  ::closedir(d);
  if (book_id) {
    // Another book whose title sanitizes to the same name shares this
    // folder: its archives are not this book's to thin out.
    std::erase_if(items, [&](const Item& it) {
      auto info = read_description(folder / it.raw);
      return info && info->bookId != *book_id;
    });
  }
  // Newest first is what makes the loop below right: the first archive met in a week is the newest
  // of that week, and the first n are the newest overall.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.stamp > b.stamp; });
  // At least one archive stays, even with a setting of 0.
  const std::size_t n = keep == 0 ? 1 : keep;
  std::set<std::pair<int, unsigned>> weeks;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const auto week = iso_week(items[k].stamp);
    if (k < n) {
      // The week of a kept archive counts as covered, so the weekly rule doesn't keep a second one
      // from it.
      weeks.insert(week);
      continue;
    }
    const std::int64_t age = reference.seconds() - items[k].stamp.seconds();
    // The limit is one second short of 56 days. With keep = 2 and a backup on a Wednesday,
    // archives 0, 1, 8, 9 and 60 days old go like this: 0 and 1 are the newest two, 8 is the first
    // of the week before and stays, 9 falls in that same week and goes, and 60 days is past the
    // limit and goes.
    if (age > 4838399 || weeks.count(week)) {
      struct stat st;
      const fs::path p = folder / items[k].raw;
      // Removed as a file only; a folder of that name stays.
      if (::lstat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(p.c_str());
      continue;
    }
    weeks.insert(week);
  }
}

void record(AppHandle& app, const BackupResult& result) {
  // The lock spans loading and saving, so a change made by another holder of this mutex between
  // the two isn't lost. The entry replaces the book's earlier one, as the map is keyed by book id.
  std::lock_guard lock(state_mutex());
  BackupState state = load_state(app);
  state.lastRuns[result.bookId] = LastRun{result.at, result.file, !result.error.has_value(), result.error};
  (void)save_state(app, state);
}

// Doesn't take the running flag itself; both callers here hold it.
Result<BackupResult> backup_one(AppHandle& app, const fs::path& root, const BookFolder& folder,
                                const BackupPrefs& prefs) {
  const std::string& folder_name = folder.name();
  if (!prefs.destination) return fail("Choose a backup folder first.");
  // The name is checked before anything is read under it, so it never
  // reaches outside the library; such a request is not recorded.
  if (!folder.shareable()) return fail(ErrorKind::Invalid, std::string(kInvalidBookFolder));
  const fs::path book_dir = root / folder_name;
  // A failure here is returned without being recorded, because the record is kept by book id and
  // the id comes from this manifest.
  VTRY_ASSIGN(BookManifest manifest, read_manifest_file(book_dir));

  // Used for refusals once the manifest is known. The outcome is recorded as not ok, so a later
  // run_backup_all has no successful time to compare with and tries the book again.
  auto failed = [&](Error msg) -> Result<BackupResult> {
    BackupResult r;
    r.folderName = folder_name;
    r.bookId = manifest.id;
    r.title = manifest.title;
    r.at = local_now().text;
    r.error = msg;
    record(app, r);
    return fail(std::move(msg));
  };

  const fs::path dest(*prefs.destination);
  if (!is_dir(dest)) return failed("The backup folder can't be found. Is the drive connected?");
  {
    std::error_code e1, e2;
    // Resolving both paths first means a destination that reaches the library through a symbolic
    // link is refused too. The library folder itself counts as inside.
    const fs::path croot = fs::canonical(root, e1);
    const fs::path cdest = fs::canonical(dest, e2);
    if (!e1 && !e2 && inside(cdest, croot)) return failed("Choose a backup folder outside your Vernaco library.");
  }
  if (manifest.isSample) return failed("The tutorial book isn't backed up.");

  std::optional<SeriesPart> series;
  if (manifest.series) {
    const auto& links = manifest.series->links;
    std::vector<std::string> kinds = linked_kinds(links);
    // A series with no linked kinds is left out of the archive's description.
    if (!kinds.empty()) series = SeriesPart{manifest.series->seriesId, std::move(kinds)};
  }

  // One reading of the clock serves the description, the file name, the pruning and the recorded
  // time, so they agree. It is taken before the archive is written: a file saved while the backup
  // runs is newer than the recorded time and makes the next changed-only run include the book.
  const LocalNow now = local_now();
  BackupInfo info;
  info.format = 1;
  info.bookId = manifest.id;
  info.title = manifest.title;
  info.folderName = folder_name;
  info.createdAt = now.text;
  info.appVersion = std::string(kAppVersion);
  info.includeHistory = prefs.includeHistory;
  info.series = series;

  const fs::path backups_dir = dest / std::string(kBackupsFolder);
  const fs::path target_dir = backups_dir / backup_folder_name(manifest.title);
  const std::string file_name = archive_file_name(manifest.title, now.wall);
  std::vector<std::string> left_out;
  auto made = create_backup(root, book_dir, target_dir, file_name, info, 0, &left_out);
  if (!made) return failed(made.error());

  // Only after the new archive is verified and in place.
  prune(target_dir, prefs.keep, now.wall, manifest.id);
  (void)layout::save_into(root, backups_dir);

  BackupResult r;
  r.folderName = folder_name;
  r.bookId = manifest.id;
  r.title = manifest.title;
  r.file = path_text(*made);
  r.size = file_size(*made, true);
  r.at = now.text;
  // Stays unset when nothing was left out, so an unset value and a list with entries are the two
  // cases a reader meets.
  if (!left_out.empty()) r.leftOut = std::move(left_out);
  record(app, r);
  return r;
}

// ---- change test ----------------------------------------------------------

std::optional<FileTime> newest_change(const fs::path& root, std::string_view folder_name,
                                      const BookManifest& manifest) {
  std::vector<fs::path> dirs;
  dirs.push_back(root / std::string(folder_name));
  // A series id that is not one plain name would point outside the store.
  if (manifest.series && is_plain_name(manifest.series->seriesId))
    for (auto kind : kSeriesKinds) dirs.push_back(store_dir(root, manifest.series->seriesId, kind));
  // Stays empty when no regular file was found, and run_backup_all then backs the book up.
  std::optional<FileTime> newest;
  for (const auto& dir : dirs) {
    (void)walk_files(
        dir,
        [&](const fs::path& abs, const fs::path&) -> Status {
          struct stat st;
          // A file that vanished since it was listed is skipped, and so are symbolic links, whose
          // own time says nothing about the book's content.
          if (::lstat(abs.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
          FileTime t{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
          // Seconds and nanoseconds are both kept, so two saves within one second can still be
          // told apart.
          if (!newest || t > *newest) newest = t;
          return {};
        },
        true);
  }
  return newest;
}

// ---- commands -------------------------------------------------------------

std::atomic<bool>& running_flag() {
  // One flag for the whole process, shared by the backups and the clearing at start.
  static std::atomic<bool> flag{false};
  return flag;
}

namespace {

// Owns the running flag for one job; released however the job ends.
class RunningGuard {
 public:
  RunningGuard() {
    bool expected = false;
    // Test and set are one atomic step, so of two jobs starting together exactly one owns the
    // flag. The other has to check owned() and give up.
    owned_ = running_flag().compare_exchange_strong(expected, true);
  }
  ~RunningGuard() {
    // A guard that lost the race must not clear the flag, or it would release the job that is
    // still running.
    if (owned_) running_flag().store(false);
  }
  // A copy would clear the flag a second time, perhaps while the next job holds it.
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;
  bool owned() const { return owned_; }

 private:
  bool owned_ = false;
};

// The extension is matched exactly and something must stand before it: "Novel.tamsuproj" passes
// when it is a folder, while ".tamsuproj" and "Novel.tamsuproj.old" don't.
bool is_book_candidate(const fs::path& root, const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || std::string_view(name).substr(dot + 1) != "tamsuproj") return false;
  return is_dir(root / name);
}

}  // namespace

void clear_backup_leftovers(const fs::path& backups_dir) {
  // The shelf copy's temporaries: a backup of another process (or another
  // program's) may be writing one now, so only those no writer holds go.
  const std::string layout_temporary = "." + std::string(layout::kLayoutFile) + ".tmp-";
  std::vector<std::string> folders;
  if (DIR* d = ::opendir(backups_dir.c_str())) {
    while (struct dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      const fs::path p = backups_dir / name;
      struct stat st;
      // lstat doesn't follow links, so a link to a folder elsewhere isn't cleared as if it were a
      // book's backup folder.
      if (::lstat(p.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) folders.push_back(name);
      else if (S_ISREG(st.st_mode) && name.starts_with(layout_temporary))
        (void)remove_unheld_temporary(p, std::chrono::minutes(1));
    }
    ::closedir(d);
  }
  // Runs after the listing is closed, so nothing is removed inside the subfolders while their
  // parent is still being read.
  for (const auto& f : folders) clear_stale(backups_dir / f);
}

void clear_leftovers_at_start(AppHandle& app) {
  RunningGuard guard;
  // When a backup already owns the flag, there is nothing to do here, because that job clears the
  // leftovers itself before it writes.
  if (!guard.owned()) return;
  const BackupState state = load_state(app);
  if (state.prefs.destination) clear_backup_leftovers(fs::path(*state.prefs.destination) / std::string(kBackupsFolder));
}

Result<BackupResult> run_backup(AppHandle& app, const BookFolder& folder_name) {
  RunningGuard guard;
  if (!guard.owned()) return fail("A backup is already running.");
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  const BackupState state = load_state(app);
  // Done while the flag is held, so no other backup of this process is writing an archive that
  // could be taken for a leftover.
  if (state.prefs.destination) clear_backup_leftovers(fs::path(*state.prefs.destination) / std::string(kBackupsFolder));
  return backup_one(app, root, folder_name, state.prefs);
}

Result<std::vector<BackupResult>> run_backup_all(AppHandle& app, bool only_if_changed) {
  RunningGuard guard;
  std::vector<BackupResult> out;
  // Unlike run_backup, a job already running is no error here: the caller gets an empty list, the
  // same as when no destination is chosen.
  if (!guard.owned()) return out;
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  const BackupState state = load_state(app);
  if (!state.prefs.destination) return out;
  clear_backup_leftovers(fs::path(*state.prefs.destination) / std::string(kBackupsFolder));
  DIR* d = ::opendir(root.c_str());
  if (!d) return out;
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (is_book_candidate(root, name)) names.push_back(std::move(name));
  }
  ::closedir(d);
  // Sorted by readable name so that the order of the backups and their results doesn't depend on
  // how the file system lists the folder.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) {
              return lossy_utf8(a, Lossy::MaximalSubpart) < lossy_utf8(b, Lossy::MaximalSubpart);
            });
  const auto& excluded = state.prefs.excludedBooks;
  for (const auto& raw : names) {
    auto manifest = read_manifest_file(root / raw);
    // Folders without a readable manifest and the sample book are passed over silently and don't
    // appear in the results.
    if (!manifest || manifest->isSample) continue;
    if (std::find(excluded.begin(), excluded.end(), manifest->id) != excluded.end()) continue;
    if (only_if_changed) {
      std::optional<FileTime> last;
      auto it = state.lastRuns.find(manifest->id);
      // Only a successful run counts. If it was recorded at 10:00:00 and the newest file dates
      // from 09:59:58, the book is skipped; a file from 10:00:05 brings a new backup. When either
      // time is unknown, the book is backed up.
      if (it != state.lastRuns.end() && it->second.ok) last = parse_rfc3339(it->second.at);
      const auto changed = newest_change(root, raw, *manifest);
      if (last && changed && *changed <= *last) continue;
    }
    const std::string name = lossy_utf8(raw, Lossy::MaximalSubpart);
    auto r = backup_one(app, root, name, state.prefs);
    if (!r && r.error().is(ErrorKind::Busy)) {
      // Two books whose titles give the same archive name within one
      // second: the second one waits for the next second once.
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      r = backup_one(app, root, name, state.prefs);
    }
    if (r) {
      out.push_back(std::move(*r));
    } else {
      // One book's failure becomes an entry in the results and the loop goes on with the next
      // book.
      BackupResult f;
      f.folderName = name;
      f.bookId = manifest->id;
      f.title = manifest->title;
      f.at = local_now().text;
      f.error = r.error();
      out.push_back(std::move(f));
    }
  }
  const fs::path backups_dir = fs::path(*state.prefs.destination) / std::string(kBackupsFolder);
  // Runs even when each book was skipped, so the shelf copy follows changes that don't touch a
  // book. Before the first backup the folder doesn't exist, and it isn't created just for this.
  if (is_dir(backups_dir)) (void)layout::save_into(root, backups_dir);
  return out;
}

Result<std::vector<BackupEntry>> list_backups(AppHandle& app) {
  const BackupState state = load_state(app);
  if (!state.prefs.destination) return fail("Choose a backup folder first.");
  const fs::path backups_dir = fs::path(*state.prefs.destination) / std::string(kBackupsFolder);
  std::vector<std::pair<BackupEntry, WallTime>> found;
  DIR* d = ::opendir(backups_dir.c_str());
  // No backups folder yet means an empty list; only a missing destination is an error.
  if (!d) return std::vector<BackupEntry>{};
  std::vector<std::string> folders;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (is_dir(backups_dir / n)) folders.push_back(std::move(n));
  }
  ::closedir(d);
  for (const auto& folder : folders) {
    const fs::path dir = backups_dir / folder;
    DIR* fd = ::opendir(dir.c_str());
    if (!fd) continue;
    while (struct dirent* e = ::readdir(fd)) {
      const std::string name = lossy_utf8(e->d_name, Lossy::MaximalSubpart);
      auto stamp = stamp_of(name);
      if (!stamp) continue;
      // The path uses the raw name so the file can be found again, while the entry shows the
      // readable one.
      const fs::path p = dir / e->d_name;
      BackupEntry entry;
      entry.path = path_text(p);
      entry.fileName = name;
      // The folder name stands in for the title, so it shows the sanitized form. The archives
      // aren't opened for this list.
      entry.bookTitle = lossy_utf8(folder, Lossy::MaximalSubpart);
      // The time comes from the file name, so copying an archive to another drive doesn't change
      // it.
      entry.createdAt = wall_display_text(*stamp);
      entry.size = file_size(p, false);
      found.emplace_back(std::move(entry), *stamp);
    }
    ::closedir(fd);
  }
  // Newest first across the books together, not folder by folder.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<BackupEntry> out;
  out.reserve(found.size());
  for (auto& [e, s] : found) out.push_back(std::move(e));
  return out;
}

namespace {

Result<BackupResult> run_backup_command(AppHandle& app, BookFolder folderName) {
  return ipc::run_blocking([&] { return run_backup(app, folderName); });
}

Result<std::vector<BackupResult>> run_backup_all_command(AppHandle& app, bool onlyIfChanged) {
  return ipc::run_blocking([&] { return run_backup_all(app, onlyIfChanged); });
}

Status verify_backup_command(std::string path) {
  return ipc::run_blocking([&]() -> Status {
    // Only success or the error is passed on; whatever else the check returns is dropped.
    VTRY(verify_zip(fs::path(path)));
    return {};
  });
}

// Registered at program start. The first three go through wrappers that do the work in
// run_blocking, while list_backups is registered directly.
const ipc::ModuleRegistrar backup_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("run_backup", Mode::Async, &run_backup_command, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("run_backup_all", Mode::Async, &run_backup_all_command, App{}, Arg<bool>("onlyIfChanged")));
  t.push_back(command("verify_backup", Mode::Async, &verify_backup_command, Arg<std::string>("path")));
  t.push_back(command("list_backups", Mode::Blocking, &list_backups, App{}));
});

}  // namespace

}  // namespace vernaco::commands::backup
