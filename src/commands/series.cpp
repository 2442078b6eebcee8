#include "commands/series.hpp"

#include <algorithm>
#include <map>

#include "commands/project_names.hpp"
#include "core/book_path.hpp"
#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

bool is_series_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<BookManifest> read_book(const fs::path& root, std::string_view folderName) {
  if (!is_plain_name(folderName)) return std::nullopt;
  auto bytes = read_file(root / std::string(folderName) / "manifest.json");
  if (!bytes) return std::nullopt;
  auto m = manifest_from_bytes(*bytes);
  if (!m) return std::nullopt;
  return std::move(*m);
}

fs::path store_dir(const fs::path& root, std::string_view seriesId, std::string_view kind) {
  return root / std::string(kSeriesFolder) / std::string(seriesId) / std::string(kind);
}

namespace {

const bool* link_of(const SeriesLinks& links, std::string_view kind) {
  if (kind == "characters") return &links.characters;
  if (kind == "lore") return &links.lore;
  if (kind == "research") return &links.research;
  return nullptr;
}

}  // namespace

std::optional<fs::path> linked_store_in(const fs::path& root, std::string_view folderName, std::string_view kind) {
  auto m = read_book(root, folderName);
  if (!m || !m->series) return std::nullopt;
  const bool* link = link_of(m->series->links, kind);
  if (!link || !*link) return std::nullopt;
  if (!is_series_id(m->series->seriesId)) return std::nullopt;
  return store_dir(root, m->series->seriesId, kind);
}

std::optional<fs::path> linked_store(AppHandle& app, std::string_view folderName, std::string_view kind) {
  auto root = tamsu_root_dir(app);
  if (!root) return std::nullopt;
  return linked_store_in(*root, folderName, kind);
}

Result<fs::path> local_dir(AppHandle& app, std::string_view folderName, std::string_view kind) {
  VTRY_ASSIGN(auto book, book_dir(app, folderName));
  if (!is_plain_name(kind)) return fail(std::string(kInvalidProjectPath));
  return book / std::string(kind);
}

Result<fs::path> kind_dir(AppHandle& app, std::string_view folderName, std::string_view kind) {
  VTRY_ASSIGN(auto local, local_dir(app, folderName, kind));
  // local_dir resolved the root, so this finds the same root again.
  if (auto store = linked_store(app, folderName, kind)) return *store;
  return local;
}

Result<fs::path> resolve_rel(AppHandle& app, std::string_view folderName, std::string_view rel) {
  VTRY_ASSIGN(auto book, book_dir(app, folderName));
  if (!is_safe_relative(rel)) return fail("Invalid file path");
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

// ---- series listing --------------------------------------------------------

const json::RecordDef<SeriesFile>& SeriesFile::record_def() {
  using json::field;
  static const json::RecordDef<SeriesFile> def{
      "SeriesFile", {field("id", &SeriesFile::id), field("name", &SeriesFile::name)}, nullptr};
  return def;
}

const json::RecordDef<SeriesBook>& SeriesBook::record_def() {
  using json::field;
  static const json::RecordDef<SeriesBook> def{"SeriesBook",
                                               {field("folderName", &SeriesBook::folderName),
                                                field("title", &SeriesBook::title), field("number", &SeriesBook::number),
                                                field("bookType", &SeriesBook::bookType),
                                                field("links", &SeriesBook::links)},
                                               nullptr};
  return def;
}

const json::RecordDef<SeriesInfo>& SeriesInfo::record_def() {
  using json::field;
  static const json::RecordDef<SeriesInfo> def{
      "SeriesInfo",
      {field("id", &SeriesInfo::id), field("name", &SeriesInfo::name), field("books", &SeriesInfo::books)},
      nullptr};
  return def;
}

namespace {

// "<something>.tamsuproj": the extension after the last dot, exactly, with
// at least one character before that dot.
bool has_book_extension(std::string_view name) {
  return name.size() > kBookExtension.size() && name.ends_with(kBookExtension);
}

}  // namespace

Result<std::vector<SeriesInfo>> list_series(AppHandle& app) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  std::map<std::string, SeriesInfo> by_id;
  std::error_code ec;
  for (fs::directory_iterator it(root / std::string(kSeriesFolder), ec), end; !ec && it != end; it.increment(ec)) {
    std::string id = file_name_text(it->path());
    auto bytes = read_file(it->path() / "series.json");
    if (!bytes) continue;
    auto file = json::from_text<SeriesFile>(*bytes);
    if (!file) continue;
    by_id[id] = SeriesInfo{id, file->name, {}};
  }
  ec.clear();
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string raw = it->path().filename().native();
    if (!has_book_extension(raw)) continue;
    auto m = read_book(root, raw);
    if (!m || m->isSample || !m->series) continue;
    auto found = by_id.find(m->series->seriesId);
    if (found == by_id.end()) continue;
    found->second.books.push_back(
        SeriesBook{file_name_text(it->path()), m->title, m->series->number, m->bookType, m->series->links});
  }
  std::vector<SeriesInfo> out;
  for (auto& [id, info] : by_id) {
    std::stable_sort(info.books.begin(), info.books.end(), [](const SeriesBook& a, const SeriesBook& b) {
      return std::pair(a.number == 0, a.number) < std::pair(b.number == 0, b.number);
    });
    out.push_back(std::move(info));
  }
  std::stable_sort(out.begin(), out.end(), [](const SeriesInfo& a, const SeriesInfo& b) {
    return unicode_lower(a.name) < unicode_lower(b.name);
  });
  return out;
}

namespace {
const ipc::ModuleRegistrar reg([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("list_series", Mode::Blocking, &list_series, App{}));
});
}  // namespace

}  // namespace vernaco::commands
