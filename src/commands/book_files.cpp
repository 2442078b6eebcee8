#include "commands/book_files.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "commands/project_names.hpp"
#include "commands/scene_file.hpp"
#include "commands/series.hpp"

namespace vernaco::commands {

namespace {

std::string item_file(std::string_view id) { return std::string(id) + std::string(kItemExtension); }

}  // namespace

bool is_kind(std::string_view name) {
  for (std::string_view kind : kKinds)
    if (name == kind) return true;
  return false;
}

bool* kind_link(SeriesLinks& links, std::string_view kind) {
  if (kind == kCharactersFolder) return &links.characters;
  if (kind == kLoreFolder) return &links.lore;
  if (kind == kResearchFolder) return &links.research;
  return nullptr;
}

const bool* kind_link(const SeriesLinks& links, std::string_view kind) {
  return kind_link(const_cast<SeriesLinks&>(links), kind);
}

std::vector<std::string> linked_kinds(const SeriesLinks& links) {
  std::vector<std::string> out;
  for (std::string_view kind : kKinds)
    if (*kind_link(links, kind)) out.emplace_back(kind);
  return out;
}

std::string scene_entry(std::string_view sceneId) {
  return std::string(kScenesFolder) + "/" + item_file(sceneId);
}

Status BookFolder::check() const {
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
  const fs::path rel = dir.lexically_normal().lexically_relative(base.lexically_normal());
  if (rel.empty()) return fail(ErrorKind::Invalid, std::string(kInvalidProjectPath));
  // One level at a time, so a base that goes away meanwhile stops the walk
  // with its own error instead of being made again.
  fs::path at = base;
  for (const fs::path& part : rel) {
    if (part == "." || part.empty()) continue;
    if (part == "..") return fail(ErrorKind::Invalid, std::string(kInvalidProjectPath));
    at /= part;
    if (::mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  return {};
}

Status create_item_dir(const fs::path& dir) {
  const fs::path owner = dir.parent_path();
  if (owner.parent_path().filename() == kSeriesFolder)
    return create_dirs_within(owner.parent_path().parent_path(), dir);
  return create_dirs_within(owner, dir);
}

Result<fs::path> manifest_path(AppHandle& app, const BookFolder& folderName) {
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  return dir / kManifestFile;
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

fs::path store_dir(const fs::path& root, std::string_view seriesId, std::string_view kind) {
  return root / kSeriesFolder / std::string(seriesId) / std::string(kind);
}

fs::path series_file(const fs::path& root, std::string_view seriesId) {
  return root / kSeriesFolder / std::string(seriesId) / kSeriesFile;
}

std::optional<fs::path> linked_store_in(const fs::path& root, const BookFolder& folderName, std::string_view kind) {
  auto m = read_book(root, folderName);
  if (!m || !m->series) return std::nullopt;
  const bool* link = kind_link(m->series->links, kind);
  if (!link || !*link) return std::nullopt;
  if (!is_series_id(m->series->seriesId)) return std::nullopt;
  return store_dir(root, m->series->seriesId, kind);
}

std::optional<fs::path> linked_store(AppHandle& app, const BookFolder& folderName, std::string_view kind) {
  auto root = tamsu_root_dir(app);
  if (!root) return std::nullopt;
  return linked_store_in(*root, folderName, kind);
}

Result<fs::path> local_dir(AppHandle& app, const BookFolder& folderName, std::string_view kind) {
  VTRY_ASSIGN(auto book, folderName.dir(app));
  if (!is_plain_name(kind)) return fail(ErrorKind::Invalid, std::string(kInvalidProjectPath));
  return book / std::string(kind);
}

Result<fs::path> kind_dir(AppHandle& app, const BookFolder& folderName, std::string_view kind) {
  VTRY_ASSIGN(auto local, local_dir(app, folderName, kind));
  // local_dir resolved the root, so this finds the same root again.
  if (auto store = linked_store(app, folderName, kind)) return *store;
  return local;
}

Result<fs::path> resolve_rel(AppHandle& app, const BookFolder& folderName, std::string_view rel) {
  VTRY_ASSIGN(auto book, folderName.dir(app));
  if (!is_safe_relative(rel)) return fail(ErrorKind::Invalid, "Invalid file path");
  fs::path plain = book / std::string(rel);
  if (path_exists(plain)) return plain;
  auto root = book.parent_path();
  for (std::string_view kind : kKinds) {
    std::string prefix = std::string(kind) + "/";
    if (rel.substr(0, prefix.size()) != prefix) continue;
    if (auto store = linked_store_in(root, folderName, kind)) return *store / std::string(rel.substr(prefix.size()));
  }
  return plain;
}

}  // namespace vernaco::commands
