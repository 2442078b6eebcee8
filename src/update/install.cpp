#include "update/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "core/fs_util.hpp"

namespace vernaco::update {

namespace {

const Error kOutside("The update holds a file outside the program's folder.", ErrorKind::Corrupt);

using ArchivePtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

Result<ArchivePtr> open_reader(std::string_view bytes) {
  ArchivePtr a(archive_read_new(), &archive_read_free);
  if (!a) return fail("The update could not be read.");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_filter_none(a.get());
  archive_read_support_format_tar(a.get());
  archive_read_support_format_zip(a.get());
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return fail(ErrorKind::Corrupt, "The update is not an archive this program can read.");
  return a;
}

// The entry's name relative to the folder, or none when it would leave it.
std::optional<fs::path> inside_name(std::string_view raw) {
  if (raw.empty() || raw.find('\0') != std::string_view::npos || raw.find('\\') != std::string_view::npos)
    return std::nullopt;
  if (raw.front() == '/') return std::nullopt;
  fs::path p(raw);
  fs::path clean;
  for (const auto& part : p) {
    if (part == "..") return std::nullopt;
    if (part == "." || part.empty()) continue;
    clean /= part;
  }
  return clean;
}

// A link's target, resolved from the link's own folder, stays inside.
bool link_inside(const fs::path& name, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  fs::path resolved = (name.parent_path() / fs::path(target)).lexically_normal();
  return !resolved.empty() && *resolved.begin() != "..";
}

struct Entry {
  fs::path name;
  mode_t type = 0;
  mode_t perm = 0;
  std::string link;
};

// Whether the way along `path` passes through one of `links` before its
// last part (a link to a link is fine; a way through one is not).
bool passes_through(const fs::path& path, const std::set<fs::path>& links) {
  fs::path prefix;
  for (auto it = path.begin(); it != path.end(); ++it) {
    if (std::next(it) == path.end()) break;
    prefix = (prefix / *it).lexically_normal();
    if (links.contains(prefix)) return true;
  }
  return false;
}

// Each link's own text was checked alone; a chain of links ("up" -> "..",
// then "esc" -> "up/../x") could still lead out, so no name and no link's
// way to its target may pass through a link of the package.
bool no_way_through_links(const std::vector<Entry>& entries) {
  std::set<fs::path> links;
  for (const auto& e : entries)
    if (e.type == AE_IFLNK) links.insert(e.name);
  if (links.empty()) return true;
  for (const auto& e : entries) {
    if (passes_through(e.name, links)) return false;
    if (e.type == AE_IFLNK && passes_through(e.name.parent_path() / fs::path(e.link), links)) return false;
  }
  return true;
}

// Reads every header; with `sink`, hands each regular file's data to it.
template <class Sink>
Result<std::vector<Entry>> walk(std::string_view bytes, Sink&& sink) {
  VTRY_ASSIGN(auto a, open_reader(bytes));
  std::vector<Entry> out;
  for (;;) {
    struct archive_entry* e = nullptr;
    int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return fail(ErrorKind::Corrupt, "The update archive is damaged.");
    const char* raw = archive_entry_pathname(e);
    auto name = inside_name(raw ? raw : "");
    Entry entry;
    entry.type = archive_entry_filetype(e);
    entry.perm = archive_entry_perm(e) & 0755;
    if (archive_entry_hardlink(e)) return fail(kOutside);
    if (!name) return fail(kOutside);
    entry.name = *name;
    if (entry.type == AE_IFLNK) {
      const char* target = archive_entry_symlink(e);
      if (!target || !link_inside(entry.name, target)) return fail(kOutside);
      entry.link = target;
    } else if (entry.type != AE_IFREG && entry.type != AE_IFDIR) {
      return fail(kOutside);
    }
    if (entry.name.empty() && entry.type != AE_IFDIR) return fail(kOutside);
    if (entry.type == AE_IFREG) VTRY(sink(a.get(), entry));
    out.push_back(std::move(entry));
  }
  if (!no_way_through_links(out)) return fail(kOutside);
  return out;
}

Status write_file(struct archive* a, const fs::path& path, mode_t perm) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm ? perm : 0644);
  if (fd < 0) return fail(os_error_text(errno));
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  Status st;
  for (;;) {
    int rc = archive_read_data_block(a, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) {
      st = fail(ErrorKind::Corrupt, "The update archive is damaged.");
      break;
    }
    if (::lseek(fd, offset, SEEK_SET) < 0) {
      st = fail(os_error_text(errno));
      break;
    }
    if (auto w = write_all_text(fd, std::string_view(static_cast<const char*>(block), size)); !w) {
      st = w;
      break;
    }
  }
  if (st && ::fsync(fd) != 0) st = fail(os_error_text(errno));
  ::close(fd);
  if (st) ::chmod(path.c_str(), perm ? perm : 0644);
  return st;
}

Status unpack(std::string_view bytes, const fs::path& into) {
  auto sink = [&](struct archive* a, const Entry& e) -> Status {
    std::error_code ec;
    fs::create_directories((into / e.name).parent_path(), ec);
    if (ec) return fail(os_error_text(ec));
    return write_file(a, into / e.name, e.perm);
  };
  VTRY_ASSIGN(auto entries, walk(bytes, sink));
  // Folders and links after the files, so no file is written through a link.
  for (const auto& e : entries) {
    std::error_code ec;
    if (e.type == AE_IFDIR) {
      fs::create_directories(into / e.name, ec);
    } else if (e.type == AE_IFLNK) {
      fs::create_directories((into / e.name).parent_path(), ec);
      if (!ec) fs::create_symlink(e.link, into / e.name, ec);
    }
    if (ec) return fail(os_error_text(ec));
  }
  return {};
}

fs::path beside(const fs::path& dir, std::string_view what) {
  return dir.parent_path() / ("." + dir.filename().string() + "." + std::string(what) + "-" + std::to_string(::getpid()));
}

// Closes a held folder's descriptor, letting go of its lock.
struct Held {
  int fd = -1;
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::string_view kWorkingKinds[] = {"download", "update", "old"};

// ".<program folder>.<kind>-<process id>"
bool is_working_name(std::string_view name, std::string_view program) {
  const std::string head = "." + std::string(program) + ".";
  if (!name.starts_with(head)) return false;
  name.remove_prefix(head.size());
  for (std::string_view kind : kWorkingKinds) {
    if (!name.starts_with(kind) || name.size() < kind.size() + 2 || name[kind.size()] != '-') continue;
    const std::string_view pid = name.substr(kind.size() + 1);
    return std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

}  // namespace

int hold_folder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) ::flock(fd, LOCK_EX);
  return fd;
}

void clear_update_leftovers(const fs::path& program_dir) {
  const fs::path parent = program_dir.parent_path();
  const std::string program = program_dir.filename().string();
  std::vector<std::string> names;
  if (DIR* d = ::opendir(parent.empty() ? "." : parent.c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (is_working_name(e->d_name, program)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  for (const auto& name : names) {
    const fs::path dir = parent / name;
    Held held{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (held.fd < 0 || ::flock(held.fd, LOCK_EX | LOCK_NB) != 0) continue;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

Result<std::vector<std::string>> checked_entries(std::string_view archive) {
  auto skip = [](struct archive*, const Entry&) -> Status { return {}; };
  VTRY_ASSIGN(auto entries, walk(archive, skip));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name.generic_string());
  return names;
}

Status install_package(std::string_view archive, const fs::path& program_dir, const std::string& program_file) {
  // Every name first: a refused package writes nothing at all.
  VTRY_ASSIGN(auto names, checked_entries(archive));
  if (names.empty()) return fail(ErrorKind::Corrupt, "The update is empty.");
  const fs::path staging = beside(program_dir, "update");
  const fs::path old = beside(program_dir, "old");
  std::error_code ec;
  fs::remove_all(staging, ec);
  fs::remove_all(old, ec);
  if (!fs::create_directory(staging, ec) || ec) return fail(os_error_text(ec));
  // Both folders are held until the swap is over: the one being unpacked, and
  // the running version's, which becomes the old one and may have to be put back.
  const Held staging_held{hold_folder(staging)};
  const Held running_held{hold_folder(program_dir)};
  auto drop_staging = [&] {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  };
  if (auto st = unpack(archive, staging); !st) {
    drop_staging();
    return st;
  }
  struct stat sb{};
  const fs::path exe = staging / program_file;
  if (::lstat(exe.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || (sb.st_mode & S_IXUSR) == 0) {
    drop_staging();
    return fail(ErrorKind::Corrupt, "The update does not hold the program.");
  }
  ::chmod(staging.c_str(), 0755);
  if (::rename(program_dir.c_str(), old.c_str()) != 0) {
    int err = errno;
    drop_staging();
    return fail(os_error_text(err));
  }
  if (::rename(staging.c_str(), program_dir.c_str()) != 0) {
    int err = errno;
    // Put the running version back where it was.
    ::rename(old.c_str(), program_dir.c_str());
    drop_staging();
    return fail(os_error_text(err));
  }
  // The running program keeps its open files; the old folder can go.
  fs::remove_all(old, ec);
  return {};
}

}  // namespace vernaco::update
