// Joining, changing and leaving a series: moving a book's kind folders into
// its series store and back.
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "commands/book_files.hpp"
#include "commands/kind_folders.hpp"
#include "commands/project_names.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

const json::RecordDef<SeriesRequest>& SeriesRequest::record_def() {
  using json::field;
  using R = SeriesRequest;
  static const json::RecordDef<R> def{"SeriesRequest",
                                      {field("seriesId", &R::seriesId), field("newSeriesName", &R::newSeriesName),
                                       field("number", &R::number), field("links", &R::links),
                                       field("importFrom", &R::importFrom), field("importKinds", &R::importKinds)},
                                      nullptr};
  return def;
}

const json::RecordDef<SeriesChange>& SeriesChange::record_def() {
  using json::field;
  using C = SeriesChange;
  static const json::RecordDef<C> def{
      "SeriesChange",
      {field("manifest", &C::manifest), field("copied", &C::copied), field("duplicateNames", &C::duplicateNames)},
      nullptr};
  return def;
}

// set_series_in moves, copies and links only the kinds given here, and clears the other links when
// it writes the manifest. Any type but the exact text "nonfiction", an empty one included, gets
// characters and lore.
std::vector<std::string_view> shareable_kinds(std::string_view bookType) {
  if (bookType == "nonfiction") return {kResearchFolder};
  return {kCharactersFolder, kLoreFolder};
}

namespace {

// A kind without a link field gives a null pointer, which counts as not shared.
bool link_value(const SeriesLinks& links, std::string_view kind) {
  const bool* link = kind_link(links, kind);
  return link && *link;
}

// lstat looks at the entry itself, so a link whose target is gone still counts as a taken name.
bool lexists(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

// A real folder, not a link to one: a link to "/" inside a book must never
// be copied from.
bool is_real_dir(const fs::path& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Regular files directly in a folder (links to files followed, links to
// folders and sub-folders left out); an unlistable folder gives none.
std::vector<fs::path> regular_files(const fs::path& dir) {
  std::vector<fs::path> out;
  // This covers a missing folder too: the result is empty, not an error.
  if (!is_real_dir(dir)) return out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    if (it->is_regular_file(e2)) out.push_back(it->path());
  }
  return out;
}

// The result is a snapshot: names of items copied in later are not added to it.
std::set<std::string> item_names_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return names;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    if (auto n = item_name(it->path())) names.insert(std::move(*n));
  }
  return names;
}

// The comparison is case-sensitive, so a file ending in ".JSON" is still copied but not counted or
// checked for a duplicate name.
bool is_item(const fs::path& p) { return p.extension() == ".json"; }

// With copy_options::none an existing target is an error, so a file that turned up after the
// caller's lexists check is not overwritten.
Status copy_one(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::none, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

// The first free name wins: "<kind>.before-series", then "<kind>.before-series-2", "-3" and so on.
// Folders set aside by earlier joins are thus kept.
fs::path set_aside_name(const fs::path& book, std::string_view kind) {
  fs::path candidate = book / (std::string(kind) + ".before-series");
  for (unsigned long long n = 2; lexists(candidate); ++n)
    candidate = book / (std::string(kind) + ".before-series-" + std::to_string(n));
  return candidate;
}

}  // namespace

std::optional<std::string> item_name(const fs::path& file) {
  auto bytes = read_file(file);
  if (!bytes) return std::nullopt;
  auto doc = json::parse(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  // "title" is consulted only when "name" is absent. A "name" that is present but not a string
  // gives none, even beside a usable title.
  auto it = doc->find("name");
  if (it == doc->end()) it = doc->find("title");
  if (it == doc->end() || !it->is_string()) return std::nullopt;
  return unicode_lower(trim_unicode(it->get<std::string>()));
}

Result<std::uint32_t> copy_files_missing(const std::vector<fs::path>& files, const fs::path& dest,
                                         std::vector<std::string>& duplicateNames) {
  VTRY(create_dirs(dest));
  // The names are read once, before the first copy, so duplicates are judged against what the
  // destination held at the start, not between the incoming files.
  const auto names = item_names_in(dest);
  std::uint32_t count = 0;
  for (const auto& file : files) {
    if (file.filename().empty()) continue;
    fs::path target = dest / file.filename();
    // The file name decides here: a file already present is neither replaced nor counted, so
    // repeating a copy adds only what is missing.
    if (lexists(target)) continue;
    if (is_item(file)) {
      // A matching item name under a different file name doesn't stop the copy; it is only
      // reported to the caller.
      if (auto n = item_name(file); n && names.count(*n)) duplicateNames.push_back(*n);
      ++count;
    }
    VTRY(copy_one(file, target));
  }
  return count;
}

std::vector<fs::path> effective_files(const fs::path& root, const BookFolder& folderName, std::string_view kind) {
  std::vector<fs::path> out;
  if (!is_plain_name(folderName)) return out;
  // The book's own folder comes first, so when both places hold the same file name, the local file
  // is the one returned.
  std::vector<fs::path> dirs{root / std::string(folderName) / std::string(kind)};
  if (auto store = linked_store_in(root, folderName, kind)) dirs.push_back(*store);
  std::set<fs::path> taken;
  for (const auto& dir : dirs)
    for (auto& f : regular_files(dir))
      if (taken.insert(f.filename()).second) out.push_back(std::move(f));
  return out;
}

// Works in a fixed order: check the names, settle the target series, bring back items from a
// series being left, handle each kind for the target, then write the manifest. No request, or one
// that is absent, means leaving. Files are copied out of stores, never moved, because other books
// may still use them.
Result<SeriesChange> set_series_in(const fs::path& root, const BookFolder& folderName,
                                   const std::optional<SeriesRequest>& request) {
  // Both folder names are checked before any path is built from them.
  VTRY(folderName.check());
  std::optional<BookFolder> importFrom;
  if (request && request->importFrom && !request->importFrom->empty()) {
    importFrom = BookFolder(*request->importFrom);
    VTRY(importFrom->check());
  }
  auto read = read_manifest_in(root, folderName);
  if (!read) return fail("Couldn't read this book");
  BookManifest m = std::move(*read);
  const fs::path book = root / std::string(folderName);
  const auto kinds = shareable_kinds(m.bookType);
  const std::optional<SeriesMembership> old = m.series;
  SeriesLinks oldLinks = old ? old->links : SeriesLinks{};
  SeriesChange change;
  std::vector<std::string> dups;

  std::optional<std::string> target;
  if (request) {
    // A valid seriesId wins over newSeriesName. An invalid one is not an error by itself: a name
    // that is non-empty after trimming still creates a series.
    if (request->seriesId && is_series_id(*request->seriesId)) {
      target = *request->seriesId;
    } else if (std::string name = request->newSeriesName ? trim_unicode(*request->newSeriesName) : std::string();
               !name.empty()) {
      std::string id = uuid_v4();
      // The series folder and its file are written before the book is touched, so they remain if a
      // later step fails.
      VTRY(create_dirs(root / std::string(kSeriesFolder) / id));
      VTRY(atomic_write_text(series_file(root, id),
                             json::to_pretty(SeriesFile{id, name})));
      target = id;
    } else {
      return fail("Choose a series, or give a new one a name.");
    }
  }

  // An invalid series id yields no files to copy, but the book's kind folder is still created by
  // copy_files_missing.
  auto copy_back = [&](const std::string& seriesId, std::string_view kind) -> Status {
    std::vector<fs::path> files;
    if (is_series_id(seriesId)) files = regular_files(store_dir(root, seriesId, kind));
    VTRY_ASSIGN(auto n, copy_files_missing(files, book / std::string(kind), dups));
    change.copied += n;
    return {};
  };

  // Leaving the old series: its shared items come back into the book.
  if (old && (!target || *target != old->seriesId)) {
    for (auto kind : kinds) {
      bool* was = kind_link(oldLinks, kind);
      if (!*was) continue;
      VTRY(copy_back(old->seriesId, kind));
      *was = false;
    }
  }

  if (target) {
    const bool same = old && old->seriesId == *target;
    for (auto kind : kinds) {
      // Links held in a different series don't count as already shared, so each wanted kind goes
      // through the full join below.
      const bool was = same && *kind_link(oldLinks, kind);
      const bool now = link_value(request->links, kind);
      const fs::path local = book / std::string(kind);
      const fs::path store = store_dir(root, *target, kind);
      // Sharing of this kind stops while the series stays the same: the book gets its own copies
      // and the store keeps its files.
      if (was && !now) {
        VTRY(copy_back(*target, kind));
      } else if (now && !was) {
        std::uint32_t count = 0;
        // A local entry that is a link to a folder is not copied from, yet it is still renamed
        // aside further down.
        if (is_real_dir(local)) {
          VTRY(create_dirs(store));
          const auto names = item_names_in(store);
          std::error_code ec;
          fs::directory_iterator it(local, ec);
          if (ec) return fail(os_error_text(ec));
          for (fs::directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            std::error_code e2;
            if (!it->is_regular_file(e2)) continue;
            fs::path dest = store / it->path().filename();
            if (lexists(dest)) continue;
            if (is_item(it->path())) {
              if (auto n = item_name(it->path()); n && names.count(*n)) dups.push_back(*n);
              ++count;
            }
            VTRY(copy_one(it->path(), dest));
          }
        }
        // The store must exist even when the book had no folder of this kind to contribute.
        VTRY(create_dirs(store));
        if (lexists(local)) {
          fs::path aside = set_aside_name(book, kind);
          std::error_code ec;
          // The rename follows the copying, so a failed copy leaves the local folder in place. It
          // also takes the local files out of the way, since they would otherwise come before the
          // store's in effective_files.
          fs::rename(local, aside, ec);
          if (ec) return fail(os_error_text(ec));
        }
        change.copied += count;
      } else if (!now && !was && importFrom && request->importKinds &&
                 link_value(*request->importKinds, kind) && importFrom->name() != folderName.name()) {
        VTRY_ASSIGN(auto n, copy_files_missing(effective_files(root, *importFrom, kind), local, dups));
        change.copied += n;
      }
    }
  }

  if (target) {
    SeriesMembership s;
    s.seriesId = *target;
    s.number = request->number;
    // All kinds are visited, not just the shareable ones, so a link requested for a kind this book
    // type can't share is stored as false.
    for (std::string_view kind : kKinds) {
      bool shareable = std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
      *kind_link(s.links, kind) = shareable && link_value(request->links, kind);
    }
    m.series = s;
  } else {
    m.series.reset();
  }
  // The manifest goes last: until this write succeeds, the membership stored on disk is the old
  // one.
  VTRY(write_manifest_file(book, m, Stamp::Now));
  // Several kinds and both copy directions add to the same list, and unique removes only
  // neighbouring repeats, hence the sort.
  std::sort(dups.begin(), dups.end());
  dups.erase(std::unique(dups.begin(), dups.end()), dups.end());
  change.manifest = std::move(m);
  change.duplicateNames = std::move(dups);
  return change;
}

Result<SeriesChange> set_book_series(AppHandle& app, const BookFolder& folderName,
                                     const std::optional<SeriesRequest>& request) {
  // The book's parent folder is the library root that set_series_in expects.
  VTRY_ASSIGN(auto book, folderName.dir(app));
  return set_series_in(book.parent_path(), folderName, request);
}

namespace {
const ipc::ModuleRegistrar series_membership_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("set_book_series", Mode::Blocking, &set_book_series, App{}, Arg<BookFolder>("folderName"),
                      Arg<std::optional<SeriesRequest>>("request")));
});
}  // namespace

}  // namespace vernaco::commands
