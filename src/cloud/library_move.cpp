#include "cloud/library_move.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "commands/project_names.hpp"
#include "core/fs_util.hpp"

namespace vernaco::cloud {

api::CloudResult<LibraryLock> LibraryLock::take(const std::filesystem::path& library) {
  // The lock is on the library folder itself, so it leaves nothing behind.
  const int fd = ::open(library.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return tl::unexpected(api::from_text(os_error_text(errno)));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int e = errno;
    ::close(fd);
    return tl::unexpected(api::from_text(os_error_text(e)));
  }
  return LibraryLock(fd);
}

LibraryLock::~LibraryLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

api::CloudResult<std::string> move_into_library(const std::filesystem::path& library,
                                                const std::filesystem::path& staged, const std::string& title) {
  for (int tries = 0; tries < 100; ++tries) {
    auto reserved = commands::reserve_project_dir(library, title);
    if (reserved.created) commands::release_project_dir(reserved.path);
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, reserved.path.c_str(), RENAME_NOREPLACE) == 0)
      return commands::file_name_text(reserved.path);
    const int e = errno;
    if (e == EEXIST || e == ENOTEMPTY) continue;  // taken meanwhile: next name
    if (e == EINVAL || e == ENOSYS) {
      // File systems without the flag: the name was free a moment ago, and
      // rename never replaces a folder that holds anything.
      if (::rename(staged.c_str(), reserved.path.c_str()) == 0) return commands::file_name_text(reserved.path);
      return tl::unexpected(api::from_text(os_error_text(errno)));
    }
    return tl::unexpected(api::from_text(os_error_text(e)));
  }
  return tl::unexpected(api::from_text(os_error_text(EEXIST)));
}

}  // namespace vernaco::cloud
