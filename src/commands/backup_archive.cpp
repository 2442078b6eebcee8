#include "commands/backup_archive.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <ctime>
#include <optional>
#include <thread>
#include <string_view>
#include <vector>

#include "commands/backup_parallel.hpp"
#include "core/folder_walk.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"
#include "core/processors.hpp"
#include "core/zip_check.hpp"

namespace vernaco::commands::backup {

using json::field;

const json::RecordDef<SeriesPart>& SeriesPart::record_def() {
  static const json::RecordDef<SeriesPart> def{"SeriesPart",
                                               {
                                                   field("seriesId", &SeriesPart::seriesId),
                                                   field("kinds", &SeriesPart::kinds),
                                               }};
  return def;
}

const json::RecordDef<BackupInfo>& BackupInfo::record_def() {
  static const json::RecordDef<BackupInfo> def{"BackupInfo",
                                               {
                                                   field("format", &BackupInfo::format),
                                                   field("bookId", &BackupInfo::bookId),
                                                   field("title", &BackupInfo::title),
                                                   field("folderName", &BackupInfo::folderName),
                                                   field("createdAt", &BackupInfo::createdAt),
                                                   field("appVersion", &BackupInfo::appVersion),
                                                   field("includeHistory", &BackupInfo::includeHistory),
                                                   field("series", &BackupInfo::series),
                                               }};
  return def;
}

// ---- text -----------------------------------------------------------------

std::string path_text(const fs::path& p) { return lossy_utf8(p.native(), Lossy::MaximalSubpart); }

std::vector<std::string> stale_entries(const fs::path& dir, const std::function<bool(std::string_view)>& is_leftover) {
  std::vector<std::string> stale;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return stale;
  const std::time_t now = std::time(nullptr);
  while (struct dirent* e = ::readdir(d)) {
    const std::string name = lossy_utf8(e->d_name, Lossy::MaximalSubpart);
    if (!is_leftover(name)) continue;
    struct stat st;
    const fs::path p = dir / e->d_name;
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (st.st_mtime > now) continue;
    if (now - st.st_mtime >= 3601) stale.push_back(e->d_name);
  }
  ::closedir(d);
  return stale;
}

// ---- the file rule and entry names ----------------------------------------

bool skip_file(const fs::path& rel, bool include_history) {
  if (rel.empty()) return false;
  const fs::path last = rel.filename();
  if (last.empty()) return false;
  if (!include_history && *rel.begin() == kHistoryFolder) return true;
  const std::string name = lossy_utf8(last.native(), Lossy::MaximalSubpart);
  if (name.starts_with('.') && name.find(".tmp-") != std::string::npos) return true;
  return name.ends_with(".part");
}

// ---- zip writing ----------------------------------------------------------

namespace {

constexpr std::string_view kJustMade = "A backup was just made; try again in a moment.";
constexpr std::size_t kCopyBuffer = 256 * 1024;

}  // namespace

namespace {

// Writes the planned entries in order, each file read from disk now.
Status add_entries(ZipWriter& zip, const std::vector<PlannedEntry>& plan, std::vector<char>& buf,
                   ZipDeflater& probe, Unsteady& unsteady) {
  for (const auto& entry : plan) {
    if (!entry.walk_error.empty()) return fail(entry.walk_error);
    if (entry.is_inline) {
      VTRY(zip.begin(entry.name, static_cast<std::int64_t>(entry.inline_data.size())));
      VTRY(zip.data(entry.inline_data.data(), entry.inline_data.size()));
      continue;
    }
    int fd = ::open(entry.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return fail(entry.rel_text + ": " + os_error_text(errno));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      return fail(entry.rel_text + ": " + os_error_text(err));
    }
    if (!S_ISREG(st.st_mode)) {  // replaced since the listing
      ::close(fd);
      continue;
    }
    // Copies at most the size declared in the entry's header: a file that
    // grows meanwhile is cut there, one that shrinks ends early (and the
    // entry is as long as what was read); either is noted, and the archive
    // is written again.
    std::int64_t left = st.st_size;
    std::uint64_t read_in = 0;
    auto next_chunk = [&]() -> Result<std::size_t> {
      const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buf.size())));
      std::size_t got = 0;
      while (got < want) {
        const ssize_t n = ::read(fd, buf.data() + got, want - got);
        if (n < 0) {
          if (errno == EINTR) continue;
          return fail(os_error_text(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      left = got < want ? 0 : left - static_cast<std::int64_t>(got);
      read_in += got;
      return got;
    };
    auto first = next_chunk();
    if (first) read_hook(entry.name);
    Status r = first ? Status{} : Status(fail(first.error()));
    std::size_t n = first ? *first : 0;
    // Stored or deflated by the same rule as every other archive.
    if (r)
      r = zip.begin(entry.name, static_cast<std::int64_t>(st.st_size),
                    probe.method_for(static_cast<std::uint64_t>(st.st_size), buf.data(), n));
    while (r && n > 0) {
      r = zip.data(buf.data(), n);
      if (!r || left == 0) break;
      auto more = next_chunk();
      if (!more) {
        r = fail(more.error());
        break;
      }
      n = *more;
    }
    if (r && !held_still(fd, st, read_in)) unsteady.add(entry.name);
    ::close(fd);
    VTRY(r);
  }
  return {};
}

bool is_archive_temporary(std::string_view name) {
  return name.starts_with('.') && name.ends_with(std::string(kBackupSuffix) + ".tmp");
}

// An archive's temporary file, open for writing and locked for as long as
// it stays open: the lock tells a later clean-up that a run is still
// writing it. A file removed between opening and locking is made again.
Result<int> open_temporary(const fs::path& tmp) {
  for (;;) {
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return fail(os_error_text(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK) return fail(ErrorKind::Busy, std::string(kJustMade));
      return fail(os_error_text(err));
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::lstat(tmp.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev) {
      if (::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(os_error_text(err));
      }
      return fd;
    }
    ::close(fd);
  }
}

}  // namespace

void clear_stale(const fs::path& target_dir) {
  // Leftovers of runs that ended between writing and renaming: an archive's
  // temporary that no run holds goes at once; anything else of the form
  // once it is more than an hour old.
  std::vector<std::string> names;
  if (DIR* d = ::opendir(target_dir.c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (is_archive_temporary(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  for (const auto& n : names) {
    const fs::path p = target_dir / n;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(p.c_str());
    ::close(fd);
  }
  const auto stale = stale_entries(target_dir, [](std::string_view name) {
    return name.size() >= 4 && name.starts_with('.') && name.ends_with(".tmp");
  });
  for (const auto& n : stale) ::unlink((target_dir / n).c_str());
}

namespace {

// The archive's entries in order, what both writers write; a folder walk
// that fails leaves its error as the last entry.
std::vector<PlannedEntry> plan_entries(const fs::path& library_root, const fs::path& book_dir, const BackupInfo& info,
                                       std::string desc) {
  std::vector<PlannedEntry> plan;
  PlannedEntry d;
  d.name = std::string(kDescriptionEntry);
  d.inline_data = std::move(desc);
  d.is_inline = true;
  plan.push_back(std::move(d));
  auto add = [&](const fs::path& dir, const std::string& prefix) {
    Status r = walk_files(dir, [&](const fs::path& abs, const fs::path& rel) -> Status {
      if (skip_file(rel, info.includeHistory)) return {};
      PlannedEntry e;
      e.name = prefix + zip_name(rel);
      e.path = abs;
      e.rel_text = path_text(rel);
      struct stat st;
      if (::stat(abs.c_str(), &st) == 0) e.size_hint = static_cast<std::uint64_t>(st.st_size);
      plan.push_back(std::move(e));
      return {};
    });
    if (!r) {
      PlannedEntry e;
      e.walk_error = r.error();
      plan.push_back(std::move(e));
    }
    return static_cast<bool>(r);
  };
  if (!add(book_dir, "book/")) return plan;
  if (info.series) {
    for (const auto& kind : info.series->kinds) {
      const fs::path dir = store_dir(library_root, info.series->seriesId, kind);
      if (!is_dir(dir)) continue;
      if (!add(dir, "series/" + kind + "/")) return plan;
    }
  }
  return plan;
}

// Writes the archive with backup_parallel's writer when it stays a classic
// zip, whatever the thread count (so one thread gives the same bytes as
// four); tells whether it did (otherwise the file is left empty for
// ZipWriter).
Result<bool> write_in_parallel(int fd, const std::vector<PlannedEntry>& plan, unsigned threads, Unsteady& unsteady) {
  if (!fits_classic_zip(plan)) return false;
  VTRY_ASSIGN(bool done, write_parallel_zip(fd, plan, threads, unsteady));
  if (done) return true;
  (void)unsteady.take();  // that try is thrown away whole
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return fail(os_error_text(errno));
  return false;
}

// Writes every planned entry once; the files that changed while read are
// given back.
Result<std::vector<std::string>> write_once(int fd, const std::vector<PlannedEntry>& plan, unsigned threads) {
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return fail(os_error_text(errno));
  Unsteady unsteady;
  VTRY_ASSIGN(const bool parallel, write_in_parallel(fd, plan, threads, unsteady));
  if (!parallel) {
    std::vector<char> buf(kCopyBuffer);
    ZipDeflater probe(1);
    ZipWriter zip(fd);
    VTRY(zip.open());
    VTRY(add_entries(zip, plan, buf, probe, unsteady));
    VTRY(zip.close());
  }
  return unsteady.take();
}

// An entry's name as the author knows the file: the book's own without the
// archive's "book/".
std::string shown_name(const std::string& entry) {
  return entry.starts_with("book/") ? entry.substr(5) : entry;
}

// The archive holds each file whole, as it stood at one moment: a file that
// changed while it was read is read again with the whole archive; one that
// keeps changing is left out, and named. Each pass after the first few
// leaves out more, so the run ends.
Result<std::vector<std::string>> write_steady(int fd, std::vector<PlannedEntry> plan, unsigned threads) {
  constexpr int kTries = 3;
  std::vector<std::string> left_out;
  for (int attempt = 1;; ++attempt) {
    VTRY_ASSIGN(auto changed, write_once(fd, plan, threads));
    if (changed.empty()) break;
    if (attempt < kTries) continue;
    std::erase_if(plan, [&](const PlannedEntry& e) {
      return !e.is_inline && std::find(changed.begin(), changed.end(), e.name) != changed.end();
    });
    left_out.insert(left_out.end(), changed.begin(), changed.end());
  }
  std::sort(left_out.begin(), left_out.end());
  return left_out;
}

Status write_archive(int fd, const fs::path& library_root, const fs::path& book_dir, const fs::path& tmp,
                     const fs::path& final_path, const BackupInfo& info, unsigned threads,
                     std::vector<std::string>& left_out) {
  auto plan = plan_entries(library_root, book_dir, info, json::to_pretty(info));
  VTRY_ASSIGN(left_out, write_steady(fd, std::move(plan), threads));
  if (::fsync(fd) != 0) return fail(os_error_text(errno));
  VTRY(verify_zip(tmp, threads));
  // Never replaces an archive that appeared meanwhile under the final name.
  if (auto moved = rename_no_replace(tmp, final_path); !moved) {
    if (moved.error() == std::errc::file_exists) return fail(ErrorKind::Busy, std::string(kJustMade));
    return fail(os_error_text(moved.error()));
  }
  // Makes the new name itself durable, not only the data.
  const fs::path dir = final_path.parent_path();
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace

unsigned default_backup_threads() {
  return std::clamp(usable_processors(), 1u, 4u);
}

Result<fs::path> create_backup(const fs::path& library_root, const fs::path& book_dir, const fs::path& target_dir,
                               const std::string& file_name, const BackupInfo& info, unsigned threads,
                               std::vector<std::string>* left_out) {
  std::error_code ec;
  fs::create_directories(target_dir, ec);
  if (ec) return fail(os_error_text(ec));
  clear_stale(target_dir);
  const fs::path final_path = target_dir / file_name;
  struct stat st;
  if (::stat(final_path.c_str(), &st) == 0) return fail(ErrorKind::Busy, std::string(kJustMade));
  const fs::path tmp = target_dir / ("." + file_name + ".tmp");
  VTRY_ASSIGN(const int fd, open_temporary(tmp));
  std::vector<std::string> unsteady;
  Status r = write_archive(fd, library_root, book_dir, tmp, final_path, info,
                           threads == 0 ? default_backup_threads() : threads, unsteady);
  if (r && left_out) {
    left_out->clear();
    for (const auto& n : unsteady) left_out->push_back(shown_name(n));
  }
  ::close(fd);
  if (!r) {
    ::unlink(tmp.c_str());
    return fail(r.error());
  }
  return final_path;
}

// ---- verification ---------------------------------------------------------

namespace {

// What the readers' buffers for inflating an entry at once hold together
// at most: two large entries at a time, which keeps the backup's peak
// under 64 MiB at four readers; the others stream.
constexpr std::uint64_t kCheckBudget = 24ull << 20;

// The description is small; anything larger is not one of ours.
constexpr std::size_t kMaxDescription = 16 * 1024 * 1024;

// Positions the reader on "backup.json" and reads it. `none` when there is
// no such entry (or the walk to it fails).
struct Description {
  bool found = false;
  std::string text;
};

Result<Description> find_description(ZipReader& zip, bool& first_failed) {
  first_failed = false;
  bool first = true;
  for (;;) {
    auto more = zip.next();
    if (!more) {
      first_failed = first;
      return fail(more.error());
    }
    first = false;
    if (!*more) return Description{};
    if (zip.name() != kDescriptionEntry) continue;
    Description d;
    d.found = true;
    char buf[16 * 1024];
    VTRY(zip.read_entry(buf, [&](std::string_view chunk) -> Status {
      if (d.text.size() + chunk.size() > kMaxDescription) return fail("the backup description is too large");
      d.text.append(chunk);
      return {};
    }));
    return d;
  }
}

// Reads every entry's data to its end, inflating it and checking its CRC
// and sizes, on up to `threads` readers of their own: each walks the whole
// directory (headers are cheap) and reads the entries no other reader has
// taken, so one large entry never leaves the others idle. The failure given
// is the one an entry-by-entry walk meets first.
Status read_every_entry(const fs::path& archive, unsigned threads, bool& has_book) {
  std::mutex m;
  // Where the first failure so far is: 0 for opening the archive, k + 1 for
  // the entry at k.
  std::size_t failed_at = SIZE_MAX;
  std::optional<Error> failure;
  std::atomic<std::size_t> frontier{0};  // the first entry nobody has taken
  std::atomic<bool> book{false};
  ZipCheckBudget budget(kCheckBudget);
  auto failed = [&](std::size_t at, Error e) {
    std::lock_guard lk(m);
    if (at < failed_at) {
      failed_at = at;
      failure = std::move(e);
    }
  };
  auto past_failure = [&](std::size_t at) {
    std::lock_guard lk(m);
    return at >= failed_at;
  };
  auto reader = [&] {
    auto zip = ZipReader::open(archive);
    if (!zip) return failed(0, Error(zip.error().text));
    ZipEntryCheck check(budget);
    for (std::size_t k = 0; !past_failure(k + 1); ++k) {
      auto more = zip->next();
      if (!more) return failed(k + 1, more.error());
      if (!*more) return;
      if (zip->name() == kManifestEntry) book = true;
      // A reader at k has passed every entry before it, so the frontier is
      // k or beyond: k is this reader's when it moves the frontier on.
      std::size_t expected = k;
      if (!frontier.compare_exchange_strong(expected, k + 1)) continue;
      if (auto read = check.check(*zip); !read)
        return failed(k + 1, Error("A file in the backup is damaged: " + read.error()));
    }
  };
  std::vector<std::jthread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(reader);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others read it all
    }
  }
  reader();
  helpers.clear();
  if (failure) return tl::unexpected(std::move(*failure));
  has_book = book;
  return {};
}

}  // namespace

Result<BackupInfo> verify_zip(const fs::path& archive, unsigned threads) {
  BackupInfo info;
  {
    auto zip = ZipReader::open(archive);
    if (!zip) {
      if (zip.error().open_failed) return fail(zip.error().text);
      return fail("Not a readable backup: " + zip.error().text);
    }
    bool first_failed = false;
    auto desc = find_description(*zip, first_failed);
    if (!desc) {
      // The first header read is where the central directory is read.
      if (first_failed) return fail("Not a readable backup: " + desc.error());
      return fail(desc.error().is(ErrorKind::Corrupt) ? desc.error() : Error("This is not a Vernaco backup."));
    }
    if (!desc->found) return fail("This is not a Vernaco backup.");
    if (!is_valid_utf8(desc->text)) return fail(std::string(kNotUtf8Text));
    auto parsed = json::from_text<BackupInfo>(desc->text);
    if (!parsed) return fail("Unreadable backup description: " + parsed.error());
    if (parsed->format > 1) return fail("This backup was made by a newer version of Vernaco.");
    info = std::move(*parsed);
  }
  bool has_book = false;
  VTRY(read_every_entry(archive, threads == 0 ? default_backup_threads() : threads, has_book));
  if (!has_book) return fail("The backup has no book in it.");
  return info;
}

std::optional<BackupInfo> read_description(const fs::path& archive) {
  auto zip = ZipReader::open(archive);
  if (!zip) return std::nullopt;
  bool first_failed = false;
  auto desc = find_description(*zip, first_failed);
  if (!desc || !desc->found) return std::nullopt;
  auto parsed = json::from_text<BackupInfo>(desc->text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace vernaco::commands::backup
