#include "commands/staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "core/fs_util.hpp"

namespace vernaco::commands {

namespace {

int open_dir(const std::filesystem::path& dir) {
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

StagingHold::StagingHold(const std::filesystem::path& dir) : fd_(open_dir(dir)) {
  if (fd_ >= 0) ::flock(fd_, LOCK_SH);
}

StagingHold::~StagingHold() {
  if (fd_ >= 0) ::close(fd_);
}

bool is_staging_name(std::string_view name) {
  return name.starts_with(".restoring-") || name.starts_with(".joining-");
}

void clear_staging_leftovers(const std::filesystem::path& root) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(root.c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (is_staging_name(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  const std::time_t now = std::time(nullptr);
  for (const auto& name : names) {
    const std::filesystem::path dir = root / name;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || now - st.st_mtime < 60) continue;
    const int fd = open_dir(dir);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
    ::close(fd);
  }
}

void clear_staging_leftovers(AppHandle& app) {
  if (auto root = tamsu_root_dir(app)) clear_staging_leftovers(*root);
}

}  // namespace vernaco::commands
