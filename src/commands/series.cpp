/*
 * Builds the list of series in the library, each with the books that belong to it. It works in two
 * passes: list_series first reads the series file in each folder under the series folder, then
 * goes through the book folders in the root and attaches each book to the series its manifest
 * names. Nothing is kept between calls, so the reply reflects the disk at that moment. The record
 * definitions name the JSON fields, and the registrar at the end puts list_series in the command
 * table.
 */
#include "commands/series.hpp"

#include <algorithm>
#include <map>

#include "commands/project_names.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

bool is_series_id(std::string_view id) { return is_word_id(id); }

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
    // The folder name is the id, whatever id the file inside holds, because manifests are matched
    // against it below.
    std::string id = file_name_text(it->path());
    auto bytes = read_file(it->path() / kSeriesFile);
    // A folder whose series file can't be read or parsed is passed over, so one bad entry doesn't
    // fail the whole list.
    if (!bytes) continue;
    auto file = json::from_text<SeriesFile>(*bytes);
    if (!file) continue;
    by_id[id] = SeriesInfo{id, file->name, {}};
  }
  ec.clear();
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::string raw = it->path().filename().native();
    if (!has_book_extension(raw)) continue;
    auto m = read_manifest_in(root, raw);
    // Samples and books outside any series are left out, as are books whose manifest can't be
    // read.
    if (!m || m->isSample || !m->series) continue;
    auto found = by_id.find(m->series->seriesId);
    // A book that names a series not found in the first pass is dropped from the list; no entry is
    // made up for it.
    if (found == by_id.end()) continue;
    found->second.books.push_back(
        SeriesBook{file_name_text(it->path()), m->title, m->series->number, m->bookType, m->series->links});
  }
  std::vector<SeriesInfo> out;
  for (auto& [id, info] : by_id) {
    std::stable_sort(info.books.begin(), info.books.end(), [](const SeriesBook& a, const SeriesBook& b) {
      // Number 0 sorts last: 0, 2, 1 become the pairs (true,0), (false,2), (false,1) and come out
      // as 1, 2, 0. Books with equal numbers keep the order in which the folder listing gave them.
      return std::pair(a.number == 0, a.number) < std::pair(b.number == 0, b.number);
    });
    out.push_back(std::move(info));
  }
  // The map yields series in id order, and the stable sort keeps that order between names that
  // differ only in case.
  std::stable_sort(out.begin(), out.end(), [](const SeriesInfo& a, const SeriesInfo& b) {
    return unicode_lower(a.name) < unicode_lower(b.name);
  });
  return out;
}

namespace {
const ipc::ModuleRegistrar series_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("list_series", Mode::Blocking, &list_series, App{}));
});
}  // namespace

}  // namespace vernaco::commands
