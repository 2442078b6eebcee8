/*
 * Walks a folder tree recursively and hands its regular files to a visitor. Each folder is listed
 * completely, closed and sorted before its entries are visited, so deep trees do not pile up open
 * handles. An error from the visitor ends the walk at every level, even when the walk's own errors
 * are ignored.
 */
#include "core/folder_walk.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/fs_util.hpp"
#include "core/utf8.hpp"

namespace vernaco {

namespace fs = std::filesystem;

namespace {

std::string walk_error(const fs::path& p, int err) {
  return "IO error for operation on " + lossy_utf8(p.native(), Lossy::MaximalSubpart) + ": " + os_error_text(err);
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
  // readdir returns null both at the end and on failure; only errno tells them apart.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    items.push_back({std::string(n), e->d_type});
  }
  // Saved before closedir, which may change errno.
  const int read_err = errno;
  ::closedir(d);
  if (read_err != 0 && !ignore_errors) return fail(walk_error(dir, read_err));
  // Byte order of names, so archives come out the same on every machine.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
  for (const auto& it : items) {
    const fs::path abs = dir / it.name;
    const fs::path sub = rel / it.name;
    unsigned char type = it.type;
    // Some file systems do not report the type. lstat looks at the entry itself, so a link is not
    // taken for its target.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::lstat(abs.c_str(), &st) != 0) {
        // An entry that vanished since the listing is skipped, even in a strict walk.
        if (errno == ENOENT || ignore_errors) continue;
        return fail(walk_error(abs, errno));
      }
      // DT_LNK stands here for everything else too, such as sockets, which the branches below pass
      // over.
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

}  // namespace vernaco
