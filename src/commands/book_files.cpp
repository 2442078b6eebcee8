/*
 * Builds the paths into books and series stores, and makes sub-folders for writers. Paths that
 * start from a BookFolder pass its name check before the library root is asked for; store_dir and
 * series_file take a root and check nothing. A returned path does not mean that the file or folder
 * exists.
 */
#include "commands/book_files.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "commands/scene_file.hpp"

namespace vernaco::commands {

namespace {

std::string item_file(std::string_view id) { return std::string(id) + std::string(kItemExtension); }

}  // namespace

bool is_kind(std::string_view name) {
  for (std::string_view kind : kKinds)
    if (name == kind) return true;
  return false;
}

// The id is not checked here: "a1" gives "scenes/a1.json", but an id with a slash would add a
// folder level.
std::string scene_entry(std::string_view sceneId) {
  return std::string(kScenesFolder) + "/" + item_file(sceneId);
}

bool is_scene_entry(std::string_view path) {
  // The first test guarantees that substr starts within the text, where a shorter path would make
  // it throw. The slash test refuses "scenesold/a.json", whose rest is "old/a.json".
  return path.starts_with(kScenesFolder) && path.substr(kScenesFolder.size()).starts_with('/') &&
         path.ends_with(kItemExtension);
}

bool BookFolder::shareable() const {
  // A plain name (so "." is no book either) without ".." anywhere.
  return plain_ && name_.find("..") == std::string::npos;
}

Status BookFolder::check() const {
  // A default-constructed BookFolder is refused here too, as its plain_ starts out false.
  if (!plain_) return fail(ErrorKind::Invalid, std::string(kInvalidProjectPath));
  return {};
}

Result<fs::path> BookFolder::in(const fs::path& root) const {
  VTRY(check());
  return root / name_;
}

Result<fs::path> BookFolder::dir(AppHandle& app) const {
  // Checked before the library root is even created.
  VTRY(check());
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  return root / name_;
}

Status create_dirs_within(const fs::path& base, const fs::path& dir) {
  struct stat st;
  if (::stat(base.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
  // Compares names only, without touching the disk. For base "/lib/A", "/lib/A/x/../cover" gives
  // "cover" and the base itself gives ".", which the loop skips; the result is empty when one path
  // is absolute and the other relative.
  const fs::path rel = dir.lexically_normal().lexically_relative(base.lexically_normal());
  if (rel.empty()) return fail(ErrorKind::Invalid, std::string(kInvalidProjectPath));
  // One level at a time, so a base that goes away meanwhile stops the walk
  // with its own error instead of being made again.
  fs::path at = base;
  for (const fs::path& part : rel) {
    if (part == "." || part.empty()) continue;
    // In a relative path between normalised paths ".." can only lead, so a `dir` outside `base` is
    // refused before any folder is made.
    if (part == "..") return fail(ErrorKind::Invalid, std::string(kInvalidProjectPath));
    at /= part;
    // EEXIST is passed over, so folders already there, or made by another writer at the same
    // moment, do not stop the walk.
    if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  return {};
}

Status create_item_dir(const fs::path& dir) {
  const fs::path owner = dir.parent_path();
  // For root/_series/s1/lore the owner is s1 and the base becomes root, so all three levels can be
  // made. For <book>/cover the base is the book itself, and only "cover" can be.
  if (owner.parent_path().filename() == kSeriesFolder)
    return create_dirs_within(owner.parent_path().parent_path(), dir);
  return create_dirs_within(owner, dir);
}

Result<fs::path> scene_path(AppHandle& app, const BookFolder& folderName, std::string_view sceneId) {
  if (!is_valid_scene_id(sceneId)) return fail(ErrorKind::Invalid, std::string(kInvalidSceneId));
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  return dir / kScenesFolder / item_file(sceneId);
}

Result<fs::path> history_dir(AppHandle& app, const BookFolder& folderName, std::string_view sceneId) {
  if (!is_valid_scene_id(sceneId)) return fail(ErrorKind::Invalid, std::string(kInvalidSceneId));
  // The same book-folder rule as every other store: one plain name, so a
  // book titled with an ellipsis keeps its history too.
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  return dir / kHistoryFolder / std::string(sceneId);
}

Result<fs::path> cover_design_path(AppHandle& app, const BookFolder& folderName, std::string_view kind) {
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  return dir / kCoverDesignsFolder / (std::string(kind) + ".tcc");
}

// create_item_dir recognises a store by this depth below the root, so a change of layout must be
// made in both.
fs::path store_dir(const fs::path& root, std::string_view seriesId, std::string_view kind) {
  return root / kSeriesFolder / std::string(seriesId) / std::string(kind);
}

fs::path series_file(const fs::path& root, std::string_view seriesId) {
  return root / kSeriesFolder / std::string(seriesId) / kSeriesFile;
}

Result<fs::path> local_dir(AppHandle& app, const BookFolder& folderName, std::string_view kind) {
  VTRY_ASSIGN(auto book, folderName.dir(app));
  // Accepts a plain name outside the three kinds as well. It runs after the folder lookup, so a
  // bad book name is reported first.
  if (!is_plain_name(kind)) return fail(ErrorKind::Invalid, std::string(kInvalidProjectPath));
  return book / std::string(kind);
}

}  // namespace vernaco::commands
