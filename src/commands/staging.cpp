#include "commands/staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "commands/backup.hpp"
#include "commands/book_files.hpp"
#include "core/folder_walk.hpp"
#include "core/fs_util.hpp"

namespace vernaco::commands {

namespace {

int open_dir(const std::filesystem::path& dir) {
  return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool is_uuid_text(std::string_view id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// One of atomic_write's hidden temporaries: ".<name>.tmp-<UUID>".
bool is_atomic_temp_name(std::string_view name) {
  constexpr std::string_view kMark = ".tmp-";
  constexpr std::size_t kUuid = 36;
  if (name.size() < 1 + kMark.size() + kUuid + 1 || name.front() != '.') return false;
  const std::string_view mark = name.substr(name.size() - kUuid - kMark.size(), kMark.size());
  if (mark != kMark) return false;
  return is_uuid_text(name.substr(name.size() - kUuid));
}

// The file a temporary was to replace: ".<name>.tmp-<UUID>" → "<name>".
std::string_view temp_target(std::string_view temp) { return temp.substr(1, temp.size() - 1 - 5 - 36); }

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

namespace {

// A save still writing its temporary holds it and is seconds old; one a
// killed save left is held by nobody.
void remove_if_left(const std::filesystem::path& abs) {
  (void)remove_unheld_temporary(abs, std::chrono::hours(1));
}

// The temporaries of `dir` itself whose target name `is_ours` accepts.
template <class Ours>
void clear_folder_temporaries(const std::filesystem::path& dir, Ours&& is_ours) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (is_atomic_temp_name(e->d_name) && is_ours(temp_target(e->d_name))) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  for (const auto& name : names) remove_if_left(dir / name);
}

bool ends_with(std::string_view name, std::string_view tail) { return name.size() > tail.size() && name.ends_with(tail); }

// "<id>-<UUID>.<ext>": a picture the program stored under a name of its own.
bool is_stored_picture_name(std::string_view name) {
  constexpr std::size_t kUuid = 36;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < kUuid) return false;
  return is_uuid_text(name.substr(dot - kUuid, kUuid));
}

// A book folder, or a series store: the program saves into its root, its
// item folders and its history, under names of its own making; a file of
// another name there, and any other folder, is the author's.
void clear_book_temporaries(const std::filesystem::path& book) {
  const auto record = [](std::string_view t) { return ends_with(t, kItemExtension); };
  clear_folder_temporaries(book, [](std::string_view t) {
    return ends_with(t, ".json") || t == kCoverFile || t == "lore.md";
  });
  for (std::string_view f : {kBeatsFolder, kArgumentsFolder}) clear_folder_temporaries(book / std::string(f), record);
  clear_folder_temporaries(book / std::string(kCoverDesignsFolder), [](std::string_view t) { return ends_with(t, ".tcc"); });
  clear_folder_temporaries(book / std::string(kResearchFolder),
                           [&](std::string_view t) { return record(t) || is_stored_picture_name(t); });
  clear_folder_temporaries(book / std::string(kCharactersFolder), [&](std::string_view t) {
    return record(t) || is_stored_picture_name(t) || t.find("-portrait.") != std::string_view::npos;
  });
  clear_folder_temporaries(book / std::string(kLoreFolder), [&](std::string_view t) {
    return record(t) || is_stored_picture_name(t) || ends_with(t, ".fmgmap") || ends_with(t, ".tmap") ||
           ends_with(t, ".png");
  });
  // Scenes and manuscript pages come from collaborators under their own
  // names; the history is the program's own.
  for (std::string_view f : {kScenesFolder, kManuscriptFolder, kHistoryFolder})
    clear_temporary_leftovers(book / std::string(f), Depth::Tree);
}

}  // namespace

void clear_temporary_leftovers(const std::filesystem::path& dir, Depth depth) {
  if (depth == Depth::Folder) {
    clear_folder_temporaries(dir, [](std::string_view) { return true; });
    return;
  }
  // Links are not followed: only what lies in the folder itself goes.
  (void)walk_files(
      dir,
      [&](const std::filesystem::path& abs, const std::filesystem::path&) -> Status {
        if (is_atomic_temp_name(abs.filename().native())) remove_if_left(abs);
        return {};
      },
      true);
}

void clear_library_temporaries(const std::filesystem::path& root) {
  // The program saves into the root itself, into its books and into its
  // series stores, and nowhere else: what other programs keep beside them
  // is theirs, whatever its name.
  clear_temporary_leftovers(root, Depth::Folder);
  const auto own_folders = [](const std::filesystem::path& dir, auto&& is_own) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (struct dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != ".." && is_own(name)) names.emplace_back(name);
      }
      ::closedir(d);
    }
    std::vector<std::filesystem::path> out;
    for (const auto& name : names) {
      struct stat st;
      const std::filesystem::path p = dir / name;
      if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) out.push_back(p);
    }
    return out;
  };
  for (const auto& book : own_folders(root, [](std::string_view n) { return n.ends_with(kBookExtension); }))
    clear_book_temporaries(book);
  for (const auto& store : own_folders(root / std::string(kSeriesFolder), [](std::string_view) { return true; }))
    clear_book_temporaries(store);
}

void clear_staging_leftovers(AppHandle& app) {
  if (auto root = tamsu_root_dir(app)) {
    clear_staging_leftovers(*root);
    clear_library_temporaries(*root);
  }
  if (auto config = app.app_config_dir()) clear_temporary_leftovers(*config, Depth::Tree);
  if (auto data = app.app_data_dir()) clear_temporary_leftovers(*data, Depth::Tree);
  backup::clear_leftovers_at_start(app);
}

}  // namespace vernaco::commands
