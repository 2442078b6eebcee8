/*
 * Wraps the POSIX file calls so that stores get whole writes, replacement in one step, renames
 * that do not overwrite, and errors as results. The lower functions return error codes and the
 * text variants turn these into display texts. atomic_write and remove_unheld_temporary work
 * together through a file lock: the writer holds it on its temporary, and the clean-up deletes
 * only what it can lock itself.
 */
#include "core/fs_util.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/app_handle.hpp"
#include "core/ids.hpp"
#include "core/utf8.hpp"

namespace vernaco {

std::string os_error_text(int errnum) {
  char buf[256];
  // The GNU form of strerror_r may return a fixed string and leave buf untouched, so the returned
  // pointer is what counts.
  const char* msg = strerror_r(errnum, buf, sizeof buf);
  return std::string(msg) + " (os error " + std::to_string(errnum) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  // Only in these two categories is the value an errno number. A short write carries the value 1
  // in its own category and would otherwise read as "Operation not permitted".
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return os_error_text(ec.value());
  return ec.message();
}

namespace {

// A write that took no byte although some were asked for.
struct ShortWriteCategory : std::error_category {
  const char* name() const noexcept override { return "short write"; }
  std::string message(int) const override { return "failed to write whole buffer"; }
};
// Error categories are compared by address and error codes keep a pointer to theirs, so there is
// one object that lives as long as the program.
const ShortWriteCategory kShortWrite;

}  // namespace

Result<void, std::error_code> write_all(int fd, std::string_view bytes, Descriptor kind) {
  // A call may take only part of the bytes, so each round drops what was taken and offers the
  // rest. Empty input succeeds without any call.
  while (!bytes.empty()) {
    const ssize_t n = kind == Descriptor::Socket ? ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                                 : ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(std::error_code(errno, std::generic_category()));
    }
    // Trying again after zero bytes could loop forever.
    if (n == 0) return tl::unexpected(std::error_code(1, kShortWrite));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status write_all_text(int fd, std::string_view bytes, Descriptor kind) {
  auto r = write_all(fd, bytes, kind);
  if (!r) return fail(os_error_text(r.error()));
  return {};
}

Result<void, std::error_code> atomic_write(const fs::path& path, std::string_view bytes) {
  fs::path dir = path.parent_path();
  // A bare file name has no parent. The temporary must lie in the target's own folder, because
  // rename does not work across file systems.
  if (dir.empty()) dir = ".";
  std::string base;
  auto fname = path.filename();
  if (fname.empty() || fname == ".." || fname == ".") base = "file";
  else base = lossy_utf8(fname.string(), Lossy::EachByte);
  // The start-up clean-up knows this name (commands/staging.cpp).
  fs::path tmp = dir / ("." + base + ".tmp-" + uuid_v4());

  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return tl::unexpected(std::error_code(errno, std::generic_category()));
  // Held until the rename is done: a clean-up, in this process or another,
  // leaves a temporary alone while its writer holds it.
  (void)::flock(fd, LOCK_EX);
  // From here on every failure takes the temporary away again, so a full
  // disk or a refused rename leaves no stray file beside the target.
  auto fail_with = [&](int err, bool close_fd) {
    if (close_fd) ::close(fd);
    ::unlink(tmp.c_str());
    return tl::unexpected(std::error_code(err, std::generic_category()));
  };
  if (auto w = write_all(fd, bytes); !w) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return tl::unexpected(w.error());
  }
  // The sync must come before the rename, or a crash could leave the target's name on incomplete
  // data. errno is copied as an argument here, so the close and unlink in fail_with cannot change
  // the reported error.
  if (::fsync(fd) != 0) return fail_with(errno, true);
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail_with(errno, true);
  // The data reached the disk before the rename; a late close error says
  // nothing about it.
  (void)::close(fd);
  return {};
}

bool remove_unheld_temporary(const fs::path& path, std::chrono::seconds min_age) {
  // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO from waiting for a
  // writer; the regular-file test below then turns the FIFO away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  bool removed = false;
  struct stat st;
  // The age test covers the moment in atomic_write between creating the file and locking it. With
  // min_age 60, a file changed 59 seconds ago stays. LOCK_NB makes a held lock an immediate
  // refusal instead of a wait.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::time(nullptr) - st.st_mtime >= min_age.count() &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0)
    removed = ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

Status atomic_write_text(const fs::path& path, std::string_view bytes) {
  auto r = atomic_write(path, bytes);
  if (!r) return fail(os_error_text(r.error()));
  return {};
}

namespace {

tl::unexpected<std::error_code> os_error(int e) { return tl::unexpected(std::error_code(e, std::generic_category())); }

}  // namespace

Result<void, std::error_code> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int e = errno;
  // These errors mean that the file system or the kernel does not offer the flag; others, such as
  // EEXIST, are final answers.
  if (e == EINVAL || e == ENOSYS) return rename_no_replace_emulated(from, to);
  return os_error(e);
}

Result<void, std::error_code> rename_no_replace_emulated(const fs::path& from, const fs::path& to) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return os_error(errno);
  // Folders cannot be hard-linked, so they go straight to the check and rename below.
  if (!S_ISDIR(st.st_mode)) {
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return {};
      // Both names hold the file: take the new one back, so nothing moved.
      const int e = errno;
      ::unlink(to.c_str());
      return os_error(e);
    }
    const int e = errno;
    // Only errors that can mean links are refused here lead on to the plain rename. EEXIST from
    // link returns at once, which keeps an existing target untouched.
    if (e != EPERM && e != EOPNOTSUPP && e != EMLINK) return os_error(e);
  }
  // lstat also finds a dangling link at the target, which stat would report as absent.
  if (::lstat(to.c_str(), &st) == 0) return os_error(EEXIST);
  if (errno != ENOENT) return os_error(errno);
  if (::rename(from.c_str(), to.c_str()) != 0) return os_error(errno);
  return {};
}

Result<fs::path> tamsu_root_dir(AppHandle& app) {
  auto docs = app.documents_dir();
  if (!docs) return docs;
  fs::path root = *docs / "Tamsu Revaro";
  struct stat st;
  // Anything already at this path, even a dangling link, is taken as it stands; folders are
  // created only when lstat fails.
  if (::lstat(root.c_str(), &st) != 0) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return fail(os_error_text(ec));
  }
  return root;
}

// The backslash is refused although Linux allows it in names. A NUL would cut the path short once
// it is passed as a C string. Names that merely start with dots, such as "..a", are accepted.
bool is_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

Result<std::string> read_file(const fs::path& path) { return read_file_at(AT_FDCWD, path.c_str()); }

Result<std::string> read_file_at(int dir, const char* rel) {
  int fd = ::openat(dir, rel, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    // Callers can thus tell a missing file from an unreadable one by the error kind.
    return fail(e == ENOENT || e == ENOTDIR ? ErrorKind::NotFound : ErrorKind::Other, os_error_text(e));
  }
  std::string out;
  char buf[65536];
  // Reads until the end is reported and does not rely on a size asked for beforehand, so a file
  // that grows meanwhile is still read to its end.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(os_error_text(e));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

bool is_dir(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Follows links, so a dangling link reads as absent.
bool path_exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A folder that already exists counts as success.
Status create_dirs(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

}  // namespace vernaco
