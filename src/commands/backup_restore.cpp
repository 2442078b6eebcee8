/*
 * Restores a backup archive as a new book in the library. The archive is verified in full first;
 * its book entries then go into a hidden folder beside the books, the manifest there gets a fresh
 * id and title, and only then is the folder moved to its book name. Series folders are filled in
 * place, but only those this run created itself. A failure up to and including the move removes
 * both the hidden folder and those series folders.
 */
#include "commands/backup_restore.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "commands/backup.hpp"
#include "commands/backup_archive.hpp"
#include "commands/layout.hpp"
#include "commands/manifest.hpp"
#include "commands/project_names.hpp"
#include "commands/staging.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands::backup {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBuffer = 256 * 1024;
// A real manifest is a few hundred kilobytes at most; a larger one in an
// archive is not read into memory.
constexpr std::uintmax_t kMaxManifest = 256ull * 1024 * 1024;

// Empty parts are kept: "a//b" gives "a", "", "b", and "book/" gives "book", "". An empty string
// gives one empty part, so the result always has at least one.
std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= s.size()) {
    const auto j = s.find('/', i);
    const auto end = j == std::string_view::npos ? s.size() : j;
    out.emplace_back(s.substr(i, end - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  return out;
}

// Owns one descriptor and closes it once; -1 means none. Moving leaves -1 behind, and declaring
// the moves rules out copies, which would close the same descriptor twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Writes the current entry to `place` below the folder `base`. Every step
// goes through the folder descriptors with O_NOFOLLOW, so nothing in the
// tree (not even a link planted meanwhile) leads outside it.
Status write_entry(int base, const std::vector<std::string>& place, ZipReader& zip, std::vector<char>& buf) {
  // A duplicate, because the walk below replaces `dir` and closes the old one at each level;
  // `base` stays open for the target's next entries.
  Fd dir(::dup(base));
  if (dir.get() < 0) return fail(os_error_text(errno));
  // Makes all parts but the last: for {"a", "b", "c.txt"} the folders "a" and "a/b". EEXIST also
  // comes back for a file or a link of that name, which the openat then refuses.
  for (std::size_t k = 0; k + 1 < place.size(); ++k) {
    if (::mkdirat(dir.get(), place[k].c_str(), 0777) != 0 && errno != EEXIST) return fail(os_error_text(errno));
    Fd sub(::openat(dir.get(), place[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub.get() < 0) return fail(os_error_text(errno));
    dir = std::move(sub);
  }
  // `place` must not be empty, which entry_place ensures. With O_TRUNC, a later entry of the same
  // place replaces the earlier one.
  Fd out(::openat(dir.get(), place.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) return fail(os_error_text(errno));
  return zip.read_entry(buf, [&](std::string_view chunk) { return write_all_text(out.get(), chunk); });
}

// Entries whose names lie under `prefix` (ending in "/") are written below the open folder `dir`.
struct Target {
  std::string prefix;
  Fd dir;
};

// Goes through the archive in its own order and gives each plain file to the first target that
// accepts its name. Entries no target accepts, such as "backup.json", are passed over, and
// `after_entry` runs only after a file was written.
Status extract(const fs::path& archive, std::vector<Target>& targets, const std::function<void()>& after_entry) {
  auto zip = ZipReader::open(archive);
  if (!zip) return fail(zip.error().text);
  std::vector<char> buf(kCopyBuffer);
  for (;;) {
    VTRY_ASSIGN(bool more, zip->next());
    if (!more) return {};
    const std::string& name = zip->name();
    if (name.ends_with('/') || name.ends_with('\\')) continue;
    // Only plain files are restored: link entries could point anywhere.
    if (!zip->is_regular()) continue;
    for (auto& t : targets) {
      auto place = entry_place(name, t.prefix);
      if (!place) continue;
      VTRY(write_entry(t.dir.get(), *place, *zip, buf));
      if (after_entry) after_entry();
      break;
    }
  }
}

// On failure the result holds -1 and errno tells why, so callers check get() at once.
Fd open_dir(const fs::path& p) { return Fd(::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)); }

Status rewrite_manifest(const fs::path& book, const std::string& title) {
  struct stat st;
  const fs::path file = manifest_file(book);
  // The size is checked before reading, since the file came out of the archive. When lstat fails,
  // the read below decides.
  if (::lstat(file.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kMaxManifest)
    return fail("The book's manifest in the backup is too large.");
  VTRY_ASSIGN(BookManifest m, read_manifest_file(book));
  // With a new id the restored copy stays distinct from the book it was saved from, which may
  // still be in the library.
  m.id = uuid_v4();
  m.title = title;
  return write_manifest_file(book, m, Stamp::Now);
}

}  // namespace

// Gives the parts of `name` below `prefix`, or none when it doesn't stay there. With "book/", the
// name "book/x/../a.txt" gives {"a.txt"}; "book/../a.txt" comes down to "a.txt" alone and is
// refused. A returned list is never empty and holds no "", "." or "..".
std::optional<std::vector<std::string>> entry_place(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  // The parts are later passed on as C strings, which would end at the NUL and name another file
  // than the one checked.
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string> safe;
  for (auto& c : split(name)) {
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (safe.empty()) return std::nullopt;
      safe.pop_back();
      continue;
    }
    safe.push_back(std::move(c));
  }
  // Without trimming, split would add an empty last part to `head`, which no cleaned name could
  // match.
  std::string_view trimmed = prefix;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  const auto head = split(trimmed);
  if (safe.size() <= head.size()) return std::nullopt;
  for (std::size_t k = 0; k < head.size(); ++k)
    if (safe[k] != head[k]) return std::nullopt;
  safe.erase(safe.begin(), safe.begin() + static_cast<std::ptrdiff_t>(head.size()));
  return safe;
}

namespace {

constexpr std::string_view kRestoringPrefix = ".restoring-";

}  // namespace

Result<std::string> restore_in(const fs::path& root, const fs::path& archive,
                               const std::function<void()>& after_entry) {
  // Comes before anything is made in the library, so a damaged archive leaves no trace there.
  VTRY_ASSIGN(BackupInfo info, verify_zip(archive));
  {
    auto zip = ZipReader::open(archive);
    if (!zip) return fail(zip.error().text);
  }
  const std::string title = info.title + " (restored)";
  std::string folder_title = title;
  std::erase(folder_title, '\0');
  clear_staging_leftovers(root);
  // Filled beside the library's books under a hidden name the shelf skips,
  // and moved to its book name only once complete: a crash on the way never
  // leaves a half book on the shelf.
  const fs::path work_dir = root / (std::string(kRestoringPrefix) + uuid_v4());
  if (::mkdir(work_dir.c_str(), 0777) != 0) return fail(os_error_text(errno));
  const StagingHold hold(work_dir);
  // Taken before the new book is moved in, so that its id is not among them.
  const std::set<std::string> ids_before = layout::book_ids(root);

  std::vector<fs::path> created_series;
  fs::path book;
  auto work = [&]() -> Status {
    std::vector<Target> targets;
    Fd book_fd = open_dir(work_dir);
    if (book_fd.get() < 0) return fail(os_error_text(errno));
    targets.push_back({"book/", std::move(book_fd)});
    // The series id and the kinds come from the archive and become parts of paths, hence the
    // checks on both.
    if (info.series && is_series_id(info.series->seriesId)) {
      for (const auto& kind : info.series->kinds) {
        if (!is_kind(kind)) continue;
        const fs::path dir = store_dir(root, info.series->seriesId, kind);
        VTRY(create_dirs(dir.parent_path()));
        // The library's own folder, when there is one, is left as it is.
        if (::mkdir(dir.c_str(), 0777) != 0) {
          // Without a target, this kind's entries are passed over in extract. A kind listed twice
          // ends here too the second time.
          if (errno == EEXIST) continue;
          return fail(os_error_text(errno));
        }
        // Noted before the folder is opened, so that a failed open also gets it removed.
        created_series.push_back(dir);
        Fd fd = open_dir(dir);
        if (fd.get() < 0) return fail(os_error_text(errno));
        targets.push_back({"series/" + kind + "/", std::move(fd)});
      }
    }
    VTRY(extract(archive, targets, after_entry));
    VTRY(rewrite_manifest(work_dir, title));
    VTRY_ASSIGN(book, move_book_into_library(root, work_dir, folder_title));
    return {};
  };
  // Errors of the removal itself are dropped; the caller gets the one that stopped the work.
  if (auto r = work(); !r) {
    std::error_code ec;
    fs::remove_all(work_dir, ec);
    // A half-filled series folder would hide the backup's copy from every
    // later restore, so the folders made here go too.
    for (const auto& dir : created_series) fs::remove_all(dir, ec);
    return fail(r.error());
  }

  // For "/b/x/a.zip" this is "/b"; a path with fewer levels, such as "a.zip", skips the step. By
  // now the book is in place, so a failure here doesn't undo the restore.
  const fs::path backups_dir = archive.parent_path().parent_path();
  if (!archive.parent_path().empty() && !backups_dir.empty()) {
    if (auto m = read_manifest_file(book))
      (void)layout::restored(root, backups_dir, ids_before, info.bookId, m->id);
  }
  return path_text(book.filename());
}

namespace {

Result<std::string> restore_backup_command(AppHandle& app, std::string path) {
  if (!path.ends_with(kBackupSuffix)) return fail("That isn't a Vernaco backup file.");
  return ipc::run_blocking([&]() -> Result<std::string> {
    VTRY_ASSIGN(auto root, tamsu_root_dir(app));
    return restore_in(root, fs::path(path));
  });
}

const ipc::ModuleRegistrar backup_restore_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("restore_backup", Mode::Async, &restore_backup_command, App{}, Arg<std::string>("path")));
});

}  // namespace

}  // namespace vernaco::commands::backup
