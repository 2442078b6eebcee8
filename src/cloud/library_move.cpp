/*
 * Offers an exclusive flock on receive.lock in the data folder and the move of a staged folder
 * into the library; text errors from either become api errors.
 */
#include "cloud/library_move.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "commands/project_names.hpp"
#include "core/fs_util.hpp"

namespace vernaco::cloud {

api::CloudResult<ReceiveLock> ReceiveLock::take(const std::filesystem::path& data) {
  if (auto made = create_dirs(data); !made) return tl::unexpected(api::from_text(made.error()));
  const std::filesystem::path file = data / "receive.lock";
  // A symbolic link under this name makes the open fail, and a program started by exec does not
  // inherit the descriptor, which would keep the lock held.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return tl::unexpected(api::from_text(os_error_text(errno)));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Saved first, since close may overwrite errno.
    const int e = errno;
    ::close(fd);
    return tl::unexpected(api::from_text(os_error_text(e)));
  }
  return ReceiveLock(fd);
}

ReceiveLock::~ReceiveLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

api::CloudResult<std::string> move_into_library(const std::filesystem::path& library,
                                                const std::filesystem::path& staged, const std::string& title) {
  auto moved = commands::move_book_into_library(library, staged, title);
  if (!moved) return tl::unexpected(api::from_text(std::move(moved).error()));
  return commands::file_name_text(*moved);
}

}  // namespace vernaco::cloud
