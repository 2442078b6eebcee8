#include "commands/backup_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sched.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
#include "commands/backup_walk.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"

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

std::string zip_name(const fs::path& rel) {
  std::string out;
  for (const auto& part : rel) {
    const std::string& raw = part.native();
    if (raw.empty() || raw == "/" || raw == "." || raw == "..") continue;
    if (!out.empty()) out += '/';
    out += lossy_utf8(raw, Lossy::MaximalSubpart);
  }
  return out;
}

// ---- the folder walk ------------------------------------------------------

namespace {

std::string walk_error(const fs::path& p, int err) {
  return "IO error for operation on " + path_text(p) + ": " + os_error_text(err);
}

Status walk_into(const fs::path& dir, const fs::path& rel, const FileVisitor& visit, bool ignore_errors) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    if (ignore_errors) return {};
    return fail(walk_error(dir, errno));
  }
  struct Item {
    std::string name;
    unsigned char type;
  };
  std::vector<Item> items;
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    items.push_back({std::string(n), e->d_type});
  }
  const int read_err = errno;
  ::closedir(d);
  if (read_err != 0 && !ignore_errors) return fail(walk_error(dir, read_err));
  // Byte order of names, so archives come out the same on every machine.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  for (const auto& it : items) {
    const fs::path abs = dir / it.name;
    const fs::path sub = rel / it.name;
    unsigned char type = it.type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::lstat(abs.c_str(), &st) != 0) {
        if (errno == ENOENT || ignore_errors) continue;
        return fail(walk_error(abs, errno));
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      VTRY(walk_into(abs, sub, visit, ignore_errors));
    } else if (type == DT_REG) {
      VTRY(visit(abs, sub));
    }
  }
  return {};
}

}  // namespace

Status walk_files(const fs::path& dir, const FileVisitor& visit, bool ignore_errors) {
  return walk_into(dir, fs::path(), visit, ignore_errors);
}

// ---- zip writing ----------------------------------------------------------

namespace {

constexpr std::string_view kJustMade = "A backup was just made; try again in a moment.";
constexpr std::size_t kCopyBuffer = 256 * 1024;

}  // namespace

std::time_t dos_epoch() {
  std::tm tm{};
  tm.tm_year = 80;
  tm.tm_mon = 0;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

ZipWriter::ZipWriter(int fd) : fd_(fd), a_(archive_write_new()), epoch_(dos_epoch()) {}

ZipWriter::~ZipWriter() {
  if (a_) archive_write_free(a_);
}

Status ZipWriter::open() {
  if (!a_) return fail(os_error_text(ENOMEM));
  // ZIP64 is left to the writer's own choice, which uses it only where a
  // classic field cannot hold the value: an entry over 4 GiB (or so close
  // to it that deflate could push it over), an entry starting past 4 GiB,
  // more than 65,535 entries, a central directory past 4 GiB. Every other
  // archive comes out byte for byte as a classic zip. (Refusing ZIP64
  // outright would fail every backup of a book that large.)
  if (archive_write_set_format_zip(a_) != ARCHIVE_OK ||
      archive_write_set_options(a_, "zip:compression=deflate,zip:compression-level=6,zip:hdrcharset=UTF-8") !=
          ARCHIVE_OK ||
      archive_write_set_bytes_per_block(a_, 64 * 1024) != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(a_, 1) != ARCHIVE_OK)
    return error();
  if (archive_write_open2(a_, this, nullptr, &ZipWriter::on_write, nullptr, nullptr) != ARCHIVE_OK) return error();
  return {};
}

Status ZipWriter::begin(const std::string& name, std::int64_t size) {
  archive_entry* e = archive_entry_new();
  if (!e) return fail(os_error_text(ENOMEM));
  archive_entry_set_pathname_utf8(e, name.c_str());
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0644);
  archive_entry_set_mtime(e, epoch_, 0);
  archive_entry_set_size(e, size);
  const int r = archive_write_header(a_, e);
  archive_entry_free(e);
  if (r < ARCHIVE_WARN) return error();
  return {};
}

Status ZipWriter::data(const char* p, std::size_t n) {
  while (n > 0) {
    la_ssize_t w = archive_write_data(a_, p, n);
    if (w < 0) return error();
    if (w == 0) break;  // the entry's declared size is reached
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return {};
}

Status ZipWriter::close() {
  if (archive_write_close(a_) != ARCHIVE_OK) return error();
  return {};
}

ssize_t ZipWriter::on_write(struct archive* a, void* self, const void* buf, std::size_t n) {
  auto* w = static_cast<ZipWriter*>(self);
  const char* p = static_cast<const char*>(buf);
  size_t left = n;
  while (left > 0) {
    ssize_t k = ::write(w->fd_, p, left);
    if (k < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      archive_set_error(a, err, "%s", os_error_text(err).c_str());
      return -1;
    }
    p += k;
    left -= static_cast<size_t>(k);
  }
  w->written_ += static_cast<off_t>(n);
  // Starts the disk writes of what is complete while compression goes on,
  // so the closing fsync waits only for the tail and a large archive
  // never piles up in the page cache. Only a hint: fsync still decides.
  if (w->written_ - w->flushed_ >= kWritebackStep) {
    (void)::sync_file_range(w->fd_, w->flushed_, w->written_ - w->flushed_, SYNC_FILE_RANGE_WRITE);
    w->flushed_ = w->written_;
  }
  return static_cast<ssize_t>(n);
}

tl::unexpected<Error> ZipWriter::error() const {
  const char* s = archive_error_string(a_);
  return fail(s ? s : "zip writer error");
}

namespace {

Status add_dir(ZipWriter& zip, const fs::path& dir, const std::string& prefix, bool include_history,
               std::vector<char>& buf) {
  return walk_files(dir, [&](const fs::path& abs, const fs::path& rel) -> Status {
    if (skip_file(rel, include_history)) return {};
    int fd = ::open(abs.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT) return {};
      return fail(path_text(rel) + ": " + os_error_text(errno));
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      return fail(path_text(rel) + ": " + os_error_text(err));
    }
    if (!S_ISREG(st.st_mode)) {  // replaced since the listing
      ::close(fd);
      return {};
    }
    Status r = zip.begin(prefix + zip_name(rel), static_cast<std::int64_t>(st.st_size));
    // Copies at most the size declared in the entry's header: a file that
    // grows meanwhile is cut there, one that shrinks ends early.
    std::int64_t left = st.st_size;
    while (r && left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buf.size())));
      ssize_t n = ::read(fd, buf.data(), want);
      if (n < 0) {
        if (errno == EINTR) continue;
        r = fail(os_error_text(errno));
        break;
      }
      if (n == 0) break;
      r = zip.data(buf.data(), static_cast<std::size_t>(n));
      left -= n;
    }
    ::close(fd);
    return r;
  });
}

bool is_dir(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Leftovers of runs that ended between writing and renaming, once they are
// more than an hour old.
void clear_stale(const fs::path& target_dir) {
  const auto stale = stale_entries(target_dir, [](std::string_view name) {
    return name.size() >= 4 && name.starts_with('.') && name.ends_with(".tmp");
  });
  for (const auto& n : stale) ::unlink((target_dir / n).c_str());
}

// The archive's entries in the order the one-thread writer adds them; a
// folder walk that fails leaves its error as the last entry.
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

// Compresses on worker threads when the archive stays a classic zip; tells
// whether it did (otherwise the file is left empty for the one-thread writer).
Result<bool> write_in_parallel(int fd, const fs::path& library_root, const fs::path& book_dir, const BackupInfo& info,
                               unsigned threads) {
  if (threads < 2) return false;
  const auto plan = plan_entries(library_root, book_dir, info, json::to_pretty(info));
  if (!fits_classic_zip(plan)) return false;
  VTRY_ASSIGN(bool done, write_parallel_zip(fd, plan, threads));
  if (done) return true;
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return fail(os_error_text(errno));
  return false;
}

Status write_archive(int fd, const fs::path& library_root, const fs::path& book_dir, const fs::path& tmp,
                     const fs::path& final_path, const BackupInfo& info, unsigned threads) {
  std::vector<char> buf(kCopyBuffer);
  VTRY_ASSIGN(const bool parallel, write_in_parallel(fd, library_root, book_dir, info, threads));
  if (!parallel) {
    ZipWriter zip(fd);
    VTRY(zip.open());
    const std::string desc = json::to_pretty(info);
    VTRY(zip.begin(std::string(kDescriptionEntry), static_cast<std::int64_t>(desc.size())));
    VTRY(zip.data(desc.data(), desc.size()));
    VTRY(add_dir(zip, book_dir, "book/", info.includeHistory, buf));
    if (info.series) {
      for (const auto& kind : info.series->kinds) {
        const fs::path dir = store_dir(library_root, info.series->seriesId, kind);
        if (!is_dir(dir)) continue;
        VTRY(add_dir(zip, dir, "series/" + kind + "/", info.includeHistory, buf));
      }
    }
    VTRY(zip.close());
  }
  if (::fsync(fd) != 0) return fail(os_error_text(errno));
  VTRY(verify_zip(tmp));
  // Never replaces an archive that appeared meanwhile under the final name.
  if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return fail(ErrorKind::Busy, std::string(kJustMade));
    if (errno != EINVAL && errno != ENOSYS) return fail(os_error_text(errno));
    if (::rename(tmp.c_str(), final_path.c_str()) != 0) return fail(os_error_text(errno));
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
  // The processors this process may use (taskset, a container's cpuset),
  // not the machine's: threads beyond them only add buffers and turns.
  unsigned n = 0;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
  if (n == 0) n = std::thread::hardware_concurrency();
  return std::clamp(n, 1u, 4u);
}

Result<fs::path> create_backup(const fs::path& library_root, const fs::path& book_dir, const fs::path& target_dir,
                               const std::string& file_name, const BackupInfo& info, unsigned threads) {
  std::error_code ec;
  fs::create_directories(target_dir, ec);
  if (ec) return fail(os_error_text(ec));
  clear_stale(target_dir);
  const fs::path final_path = target_dir / file_name;
  struct stat st;
  if (::stat(final_path.c_str(), &st) == 0) return fail(ErrorKind::Busy, std::string(kJustMade));
  const fs::path tmp = target_dir / ("." + file_name + ".tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(os_error_text(errno));
  Status r = write_archive(fd, library_root, book_dir, tmp, final_path, info, threads == 0 ? default_backup_threads() : threads);
  ::close(fd);
  if (!r) {
    ::unlink(tmp.c_str());
    return fail(r.error());
  }
  return final_path;
}

// ---- zip reading ----------------------------------------------------------

namespace {

// libarchive converts entry names to the locale's character set; a UTF-8
// locale on the reading thread keeps every name intact.
locale_t utf8_locale() {
  static locale_t loc = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = ::newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

class LocaleScope {
 public:
  LocaleScope() {
    if (locale_t l = utf8_locale()) old_ = ::uselocale(l);
  }
  ~LocaleScope() {
    if (old_) ::uselocale(old_);
  }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;

 private:
  locale_t old_ = static_cast<locale_t>(0);
};

Error reader_error(struct archive* a) {
  const char* s = archive_error_string(a);
  std::string t = s ? s : "zip reader error";
  if (t.starts_with("ZIP bad CRC")) return Error("Invalid checksum", ErrorKind::Corrupt);
  return t;
}

// One entry as the central directory places it, and its stored name when
// that holds a NUL byte (which the zip reader's C string cuts short).
struct StoredEntry {
  std::uint64_t offset = 0;
  std::optional<std::string> nul_name;
};

bool read_at(int fd, std::uint64_t at, std::size_t n, std::string& out) {
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(at + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

std::uint64_t le(std::string_view b, std::size_t at, int bytes) {
  std::uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}

// The entries in the order the zip reader gives them (by the place of their
// local header), each with the name stored in the central directory or the
// local header when either holds a NUL. Empty when the directory can't be
// read here; the zip reader then reports the damage itself.
std::vector<StoredEntry> stored_entries(int fd) {
  std::vector<StoredEntry> out;
  struct stat st;
  if (::fstat(fd, &st) != 0 || st.st_size < 22) return out;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t tail_at = size > 22 + 65535 ? size - 22 - 65535 : 0;
  std::string tail;
  if (!read_at(fd, tail_at, static_cast<std::size_t>(size - tail_at), tail)) return out;
  const std::size_t eocd = tail.rfind(std::string_view("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > tail.size()) return out;
  std::uint64_t count = le(tail, eocd + 10, 2), cd_size = le(tail, eocd + 12, 4), cd_at = le(tail, eocd + 16, 4);
  if (eocd >= 20 && le(tail, eocd - 20, 4) == 0x07064b50) {
    std::string end64;
    if (read_at(fd, le(tail, eocd - 20 + 8, 8), 56, end64) && le(end64, 0, 4) == 0x06064b50) {
      count = le(end64, 32, 8);
      cd_size = le(end64, 40, 8);
      cd_at = le(end64, 48, 8);
    }
  }
  std::string cd;
  if (cd_size > size || !read_at(fd, cd_at, static_cast<std::size_t>(cd_size), cd)) return out;
  std::size_t p = 0;
  for (std::uint64_t k = 0; k < count && p + 46 <= cd.size() && le(cd, p, 4) == 0x02014b50; ++k) {
    const std::size_t nlen = le(cd, p + 28, 2), elen = le(cd, p + 30, 2), clen = le(cd, p + 32, 2);
    if (p + 46 + nlen + elen > cd.size()) break;
    StoredEntry e;
    e.offset = le(cd, p + 42, 4);
    const bool big_size = le(cd, p + 24, 4) == 0xFFFFFFFFu, big_csize = le(cd, p + 20, 4) == 0xFFFFFFFFu;
    for (std::size_t x = p + 46 + nlen; x + 4 <= p + 46 + nlen + elen;) {
      const std::size_t id = le(cd, x, 2), len = le(cd, x + 2, 2);
      if (id == 0x0001 && e.offset == 0xFFFFFFFFu) {
        const std::size_t f = x + 4 + (big_size ? 8 : 0) + (big_csize ? 8 : 0);
        if (f + 8 <= x + 4 + len && f + 8 <= cd.size()) e.offset = le(cd, f, 8);
      }
      x += 4 + len;
    }
    const std::string central(cd, p + 46, nlen);
    if (central.find('\0') != std::string::npos) e.nul_name = central;
    std::string local;
    if (!e.nul_name && read_at(fd, e.offset, 30, local) && le(local, 0, 4) == 0x04034b50) {
      std::string local_name;
      if (read_at(fd, e.offset + 30, le(local, 26, 2), local_name) && local_name.find('\0') != std::string::npos)
        e.nul_name = local_name;
    }
    out.push_back(std::move(e));
    p += 46 + nlen + elen + clen;
  }
  std::stable_sort(out.begin(), out.end(), [](const StoredEntry& a, const StoredEntry& b) { return a.offset < b.offset; });
  return out;
}

}  // namespace

struct ZipReader::Impl {
  int fd = -1;
  struct archive* a = nullptr;
  struct archive_entry* entry = nullptr;
  std::string name;
  std::vector<StoredEntry> stored;
  std::size_t index = 0;  // of the next entry in `stored`
  bool any_nul = false;

  // The whole stored name of the entry the zip reader calls `cut`: a name
  // with a NUL byte is kept whole, so no rule can take it for a shorter one.
  std::string stored_name(const std::string& cut) {
    const std::size_t k = index++;
    if (!any_nul) return cut;
    auto cut_of = [](const std::string& n) { return n.substr(0, n.find('\0')); };
    if (k < stored.size()) {
      const auto& e = stored[k];
      if (e.nul_name && cut_of(*e.nul_name) == cut) return *e.nul_name;
      if (!e.nul_name) return cut;
    }
    // Out of step with the directory: any such name that cuts to this one
    // is taken as it.
    for (const auto& e : stored)
      if (e.nul_name && cut_of(*e.nul_name) == cut) return *e.nul_name;
    return cut;
  }
  ~Impl() {
    LocaleScope ls;
    if (a) archive_read_free(a);
    if (fd >= 0) ::close(fd);
  }
};

ZipReader::ZipReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipReader::ZipReader(ZipReader&&) noexcept = default;
ZipReader& ZipReader::operator=(ZipReader&&) noexcept = default;
ZipReader::~ZipReader() = default;

Result<ZipReader, ZipReader::OpenError> ZipReader::open(const fs::path& path) {
  LocaleScope ls;
  auto impl = std::make_unique<Impl>();
  impl->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (impl->fd < 0) return tl::unexpected(OpenError{true, os_error_text(errno)});
  impl->a = archive_read_new();
  if (!impl->a) return tl::unexpected(OpenError{true, os_error_text(ENOMEM)});
  impl->stored = stored_entries(impl->fd);
  impl->any_nul = std::any_of(impl->stored.begin(), impl->stored.end(), [](const StoredEntry& e) { return e.nul_name.has_value(); });
  archive_read_support_format_zip_seekable(impl->a);
  if (archive_read_open_fd(impl->a, impl->fd, 64 * 1024) != ARCHIVE_OK)
    return tl::unexpected(OpenError{false, reader_error(impl->a)});
  return ZipReader(std::move(impl));
}

Result<bool> ZipReader::next() {
  LocaleScope ls;
  const int r = archive_read_next_header(impl_->a, &impl_->entry);
  if (r == ARCHIVE_EOF) return false;
  if (r < ARCHIVE_WARN) return fail(reader_error(impl_->a));
  const char* n = archive_entry_pathname_utf8(impl_->entry);
  if (!n) n = archive_entry_pathname(impl_->entry);
  if (!n) return fail(reader_error(impl_->a));
  impl_->name = impl_->stored_name(n);
  return true;
}

const std::string& ZipReader::name() const { return impl_->name; }

bool ZipReader::is_regular() const { return archive_entry_filetype(impl_->entry) == AE_IFREG; }

std::int64_t ZipReader::size() const { return archive_entry_size(impl_->entry); }

Result<std::size_t> ZipReader::read(char* buf, std::size_t n) {
  LocaleScope ls;
  la_ssize_t r = archive_read_data(impl_->a, buf, n);
  if (r < 0) return fail(reader_error(impl_->a));
  return static_cast<std::size_t>(r);
}

// ---- verification ---------------------------------------------------------

namespace {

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
    for (;;) {
      VTRY_ASSIGN(std::size_t n, zip.read(buf, sizeof buf));
      if (n == 0) break;
      if (d.text.size() + n > kMaxDescription) return fail("the backup description is too large");
      d.text.append(buf, n);
    }
    return d;
  }
}

}  // namespace

Result<BackupInfo> verify_zip(const fs::path& archive) {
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
  auto zip = ZipReader::open(archive);
  if (!zip) return fail(zip.error().text);
  bool has_book = false;
  std::vector<char> buf(kCopyBuffer);
  for (;;) {
    VTRY_ASSIGN(bool more, zip->next());
    if (!more) break;
    if (zip->name() == kManifestEntry) has_book = true;
    for (;;) {
      auto n = zip->read(buf.data(), buf.size());
      if (!n) return fail("A file in the backup is damaged: " + n.error());
      if (*n == 0) break;
    }
  }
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
