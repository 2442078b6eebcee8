/*
 * Decides whether a book's characters, lore or research come from its own folder or from the store
 * of its series. The manifest is asked on each lookup, so no link state is kept between calls.
 * linked_store_in makes the test; kind_dir and resolve_rel turn its answer into a folder or a
 * file.
 */
#include "commands/kind_folders.hpp"

#include "commands/project_names.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"

namespace vernaco::commands {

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
  // The pointer is dereferenced unchecked, so kind_link needs a branch for each name in kKinds.
  for (std::string_view kind : kKinds)
    if (*kind_link(links, kind)) out.emplace_back(kind);
  return out;
}

std::optional<fs::path> linked_store_in(const fs::path& root, const BookFolder& folderName, std::string_view kind) {
  auto m = read_manifest_in(root, folderName);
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

Result<fs::path> kind_dir(AppHandle& app, const BookFolder& folderName, std::string_view kind) {
  // The local folder is worked out first even when the store wins, so that its error reaches the
  // caller; linked_store would only answer none.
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
    // The store is already the kind's own folder, so the prefix goes: "lore/map-1.png" becomes
    // "map-1.png" there. Whether that file exists is not tested.
    if (auto store = linked_store_in(root, folderName, kind)) return *store / std::string(rel.substr(prefix.size()));
  }
  return plain;
}

}  // namespace vernaco::commands
