#include "commands/projects.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <unordered_map>
#include <string_view>
#include <system_error>
#include <thread>

#include "commands/covers.hpp"
#include "commands/library_order.hpp"
#include "commands/picture_book.hpp"
#include "commands/project_names.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/processors.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

const json::RecordDef<ProjectSummary>& ProjectSummary::record_def() {
  using json::field;
  using S = ProjectSummary;
  static const json::RecordDef<S> def{"ProjectSummary",
                                      {field("id", &S::id), field("folderName", &S::folderName),
                                       field("title", &S::title), field("revaro", &S::revaro),
                                       field("coverImage", &S::coverImage), field("createdAt", &S::createdAt),
                                       field("updatedAt", &S::updatedAt), field("bookType", &S::bookType),
                                       field("seriesId", &S::seriesId), field("coverAspect", &S::coverAspect),
                                       field("wordCount", &S::wordCount), field("wordGoal", &S::wordGoal),
                                       field("archived", &S::archived)},
                                      nullptr};
  return def;
}

bool is_book_folder_name(std::string_view name) {
  return name.size() > kBookExtension.size() && name.ends_with(kBookExtension);
}

namespace {

// Shrinks an uploaded cover above the size limit into "cover.jpg". The old
// picture goes only once manifest.json names the new one.
void shrink_oversized_cover(const fs::path& book, BookManifest& m) {
  if (m.coverImage.kind != "uploaded" || !m.coverImage.path) return;
  const std::string rel = *m.coverImage.path;  // m changes below
  if (!is_safe_relative(rel)) return;
  fs::path picture = book / rel;
  struct stat st;
  if (::stat(picture.c_str(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) <= kCoverShrinkAbove) return;
  auto bytes = read_file(picture);
  if (!bytes) return;
  std::string small = optimize_cover_bytes(*bytes);
  if (small.size() >= bytes->size()) return;
  if (!atomic_write(book / kCoverFile, small)) return;
  BookManifest updated = m;
  updated.coverImage.path = std::string(kCoverFile);
  if (!atomic_write(book / kManifestFile, manifest_to_pretty(updated))) return;
  m = std::move(updated);
  // An uploaded cover lies directly in the book's folder; a path into a
  // sub-folder names a picture that belongs to something else (a portrait, a
  // lore image) and stays.
  const fs::path old = fs::path(rel).lexically_normal();
  const bool own_cover = old.has_filename() && old == old.filename() && old != fs::path(kCoverFile) &&
                         old.extension() != kItemExtension;
  if (own_cover) ::unlink(picture.c_str());
}

// A picture book's page document as stored, when it reads; its trim and its words are the
// shelf's (the words of a picture book are on its pages, not in scenes).
std::optional<json::Json> picture_book_doc(const fs::path& book, const BookManifest& m) {
  if (m.bookType != "children") return std::nullopt;
  auto bytes = read_file(book / kPictureBookFile);
  if (!bytes) return std::nullopt;
  auto doc = json::parse(*bytes);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::optional<double> cover_aspect(const std::optional<json::Json>& doc) {
  if (!doc) return std::nullopt;
  auto number_at = [&](const char* ptr) -> std::optional<double> {
    json::Json::json_pointer p(ptr);
    if (!doc->contains(p)) return std::nullopt;
    const auto& v = (*doc)[p];
    if (!v.is_number()) return std::nullopt;
    return v.get<double>();
  };
  auto w = number_at("/format/widthIn");
  auto h = number_at("/format/heightIn");
  if (!w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
  double a = *w / *h;
  if (!std::isfinite(a)) return std::nullopt;
  return a;
}

// What a scene file adds to its book's word count: its top-level
// "wordCount" when the file is one JSON object and that member (the last one
// of that name) is a non-negative integer; nothing otherwise.
std::optional<std::uint64_t> scene_word_count_parsed(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto it = doc->find("wordCount");
  if (it == doc->end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// The same answer without building the document: one pass that reads the
// top-level members and checks the rest of the text as the parser would.
// The listing reads every scene of every book, and most of a scene is its
// document. Wherever this pass fails, the full parse decides, so odd files
// get exactly the answer above.
std::optional<std::uint64_t> scene_word_count(std::string_view text) {
  json::TextDecoder d(text);
  auto quick = [&]() -> tl::expected<std::optional<std::uint64_t>, bool> {
    auto shape = d.begin_record("a scene");
    if (!shape || *shape != json::Shape::Object) return tl::unexpected(false);
    std::optional<std::uint64_t> count;
    std::string key;
    for (;;) {
      auto more = d.map_next_key(key);
      if (!more) return tl::unexpected(false);
      if (!*more) break;
      if (key != "wordCount") {
        if (!d.check_value()) return tl::unexpected(false);
        continue;
      }
      json::Json v;
      if (!d.read_any(v)) return tl::unexpected(false);
      count = v.is_number_unsigned() ? std::optional(v.get<std::uint64_t>()) : std::nullopt;
    }
    if (!d.map_end() || !d.finish()) return tl::unexpected(false);
    return count;
  };
  auto r = quick();
  return r ? *r : scene_word_count_parsed(text);
}

// The scene files a book's word count is read from.
void listed_scene_files(const fs::path& book, const BookManifest& m, std::vector<fs::path>& out) {
  for (const auto& ch : m.structure)
    for (const auto& sc : ch.scenes) {
      // A scene id that is not one plain name never names a file here.
      if (is_plain_name(sc.id)) out.push_back(book / scene_entry(sc.id));
    }
}

// What identifies one version of a scene file: every save replaces the file
// (a new inode), and its size and times go with it.
struct FileStamp {
  std::uint64_t ino = 0, size = 0;
  std::int64_t mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

struct CachedCount {
  FileStamp stamp;
  std::uint32_t count = 0;
};

// The word counts of scene files as last read, by path, kept in the
// program's own data folder (never in a book): the listing reads again
// only the scenes that changed since.
using CountCache = std::unordered_map<std::string, CachedCount>;
constexpr std::string_view kCountCacheFile = "scene-word-counts.txt";
constexpr std::string_view kCountCacheHeader = "vernaco scene word counts 1\n";

std::optional<FileStamp> stamp_of_file(const fs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileStamp f;
  f.ino = static_cast<std::uint64_t>(st.st_ino);
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  f.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return f;
}

// One line a file: inode, size, both times, count, then the path to the
// end of the line. A file that does not read as such is an empty cache.
CountCache read_count_cache(const fs::path& file) {
  CountCache cache;
  auto text = read_file(file);
  if (!text || !text->starts_with(kCountCacheHeader)) return cache;
  std::string_view rest = std::string_view(*text).substr(kCountCacheHeader.size());
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    if (nl == std::string_view::npos) break;
    const std::string line(rest.substr(0, nl));
    rest.remove_prefix(nl + 1);
    CachedCount c;
    unsigned long long ino = 0, size = 0;
    long long mt = 0, ct = 0;
    unsigned count = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "%llu %llu %lld %lld %u %n", &ino, &size, &mt, &ct, &count, &used) != 5 || used <= 0)
      return {};
    c.stamp = FileStamp{ino, size, mt, ct};
    c.count = count;
    cache.emplace(line.substr(static_cast<std::size_t>(used)), c);
  }
  return cache;
}

std::string count_cache_text(const CountCache& cache) {
  std::string out(kCountCacheHeader);
  char head[128];
  for (const auto& [path, c] : cache) {
    std::snprintf(head, sizeof head, "%llu %llu %lld %lld %u ", static_cast<unsigned long long>(c.stamp.ino),
                  static_cast<unsigned long long>(c.stamp.size), static_cast<long long>(c.stamp.mtime_ns),
                  static_cast<long long>(c.stamp.ctime_ns), c.count);
    out += head;
    out += path;
    out += '\n';
  }
  return out;
}

// What each file adds (nothing for one that cannot be read). A large library
// has thousands of scene files and the listing blocks the window, so a few
// threads read them side by side; a small one is read here. A file whose
// stamp matches the cache is not read again. One changed in the last two
// seconds is not kept: a second save within the clock's step could leave
// size and times as they were.
std::vector<std::uint32_t> scene_counts(const std::vector<fs::path>& files, const CountCache& cache,
                                        CountCache& fresh) {
  std::vector<std::uint32_t> counts(files.size(), 0);
  std::vector<std::optional<FileStamp>> stamps(files.size());
  std::vector<char> keep(files.size(), 0);
  struct timespec now_ts;
  ::clock_gettime(CLOCK_REALTIME, &now_ts);
  const std::int64_t settled = (static_cast<std::int64_t>(now_ts.tv_sec) - 2) * 1'000'000'000;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < files.size();) {
      stamps[i] = stamp_of_file(files[i]);
      if (!stamps[i]) continue;
      if (auto it = cache.find(files[i].native()); it != cache.end() && it->second.stamp == *stamps[i]) {
        counts[i] = it->second.count;
        keep[i] = 1;
        continue;
      }
      auto bytes = read_file(files[i]);
      if (!bytes) continue;
      if (auto n = scene_word_count(*bytes)) counts[i] = static_cast<std::uint32_t>(*n);
      // Kept only when nothing changed it while it was read.
      if (std::max(stamps[i]->mtime_ns, stamps[i]->ctime_ns) < settled && stamp_of_file(files[i]) == stamps[i])
        keep[i] = 1;
    }
  };
  constexpr std::size_t kFilesPerThread = 64;
  const std::size_t threads =
      std::min<std::size_t>({4, usable_processors(), files.size() / kFilesPerThread});
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others share the work
    }
  }
  work();
  helpers.clear();  // every count is written before the vector moves on
  for (std::size_t i = 0; i < files.size(); ++i)
    if (keep[i]) fresh[files[i].native()] = CachedCount{*stamps[i], counts[i]};
  return counts;
}

bool same_cache(const CountCache& a, const CountCache& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end() || it->second.count != v.count || !(it->second.stamp == v.stamp)) return false;
  }
  return true;
}

}  // namespace

Result<std::vector<ProjectSummary>> list_projects(AppHandle& app) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  const auto archived = read_library_archive(app);
  std::vector<ProjectSummary> out;
  std::vector<fs::path> scene_files;
  std::vector<std::size_t> files_end;  // per book: the end of its scene files
  std::vector<std::uint32_t> page_words;  // per book: the words on a picture book's pages
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return fail(os_error_text(ec));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string raw = it->path().filename().native();
    std::error_code dec;
    if (!is_book_folder_name(raw) || !it->is_directory(dec)) continue;
    fs::path book = it->path();
    auto bytes = read_file(book / kManifestFile);
    if (!bytes) continue;
    auto parsed = manifest_from_bytes(*bytes);
    if (!parsed) continue;
    BookManifest m = std::move(*parsed);
    if (m.isSample) continue;
    shrink_oversized_cover(book, m);
    ProjectSummary s;
    s.id = m.id;
    s.folderName = file_name_text(book);
    s.title = m.title;
    s.revaro = m.revaro;
    s.coverImage = m.coverImage;
    s.createdAt = m.createdAt;
    s.updatedAt = m.updatedAt;
    s.bookType = m.bookType;
    if (m.series) s.seriesId = m.series->seriesId;
    const auto pages = picture_book_doc(book, m);
    s.coverAspect = cover_aspect(pages);
    page_words.push_back(pages ? picture_book_words(*pages) : 0);
    s.wordGoal = m.wordGoal;
    s.archived = std::find(archived.begin(), archived.end(), m.id) != archived.end();
    out.push_back(std::move(s));
    listed_scene_files(book, m, scene_files);
    files_end.push_back(scene_files.size());
  }
  {
    // Each book's count is the sum of its scenes' counts, kept to 32 bits.
    const auto data = app.app_data_dir();
    const CountCache cache = data ? read_count_cache(*data / std::string(kCountCacheFile)) : CountCache{};
    CountCache fresh;
    const auto counts = scene_counts(scene_files, cache, fresh);
    // Only the scenes listed now are kept; written when anything changed.
    if (data && !same_cache(cache, fresh) && create_dirs(*data))
      (void)atomic_write_text(*data / std::string(kCountCacheFile), count_cache_text(fresh));
    std::size_t k = 0;
    for (std::size_t b = 0; b < out.size(); ++b) {
      std::uint32_t total = page_words[b];
      for (; k < files_end[b]; ++k) total += counts[k];
      out[b].wordCount = total;
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ProjectSummary& a, const ProjectSummary& b) { return a.createdAt < b.createdAt; });
  const auto order = read_library_order(app);
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
  auto pos = [&](const ProjectSummary& s) {
    auto f = position.find(s.id);
    return f == position.end() ? order.size() : f->second;
  };
  std::stable_sort(out.begin(), out.end(),
                   [&](const ProjectSummary& a, const ProjectSummary& b) { return pos(a) < pos(b); });
  std::vector<std::string> ids;
  ids.reserve(out.size());
  for (const auto& s : out) ids.push_back(s.id);
  if (ids != order) (void)write_library_order(app, ids);
  return out;
}

Result<CreatedProject> create_project(AppHandle& app, const std::string& title, const std::string& subtitle,
                                      const std::string& revaro, const std::string& synopsis,
                                      const std::string& bookType) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  const bool nonfiction = bookType == "nonfiction";
  fs::path dir = unique_project_dir(root, title);
  VTRY(create_dirs(dir / kScenesFolder));
  VTRY(create_dirs(dir / (nonfiction ? kResearchFolder : kCharactersFolder)));

  const std::string now = now_rfc3339();
  const std::string chapterId = uuid_v4();
  const std::string sceneId = uuid_v4();
  BookManifest m;
  m.schemaVersion = 1;
  m.id = uuid_v4();
  m.title = title;
  m.subtitle = subtitle;
  m.revaro = revaro;
  m.synopsis = synopsis;
  m.coverImage.kind = "generated";
  m.coverImage.generatedSeed = random_gradient_seed();
  m.createdAt = now;
  m.updatedAt = now;
  m.lastEditPosition.chapterId = chapterId;
  m.lastEditPosition.sceneId = sceneId;
  m.structure.push_back(ChapterNode{chapterId, "Chapter 1", {SceneNode{sceneId, nonfiction ? "Chapter 1" : "Scene 1"}}});
  m.isSample = false;
  m.bookType = bookType;
  VTRY(atomic_write_text(dir / kManifestFile, manifest_to_pretty(m)));

  json::Json scene = {{"doc", {{"content", json::Json::array({{{"type", "paragraph"}}})}, {"type", "doc"}}},
                      {"id", sceneId},
                      {"schemaVersion", 1},
                      {"updatedAt", now},
                      {"wordCount", 0}};
  VTRY(atomic_write_text(dir / scene_entry(sceneId), json::write_pretty(scene)));
  if (!nonfiction) VTRY(atomic_write_text(dir / "lore.md", ""));
  return CreatedProject{std::move(m), file_name_text(dir)};
}

// ---- trash, restore, rename ------------------------------------------------

namespace {

// "+1000", "-5", "123": a signed 64-bit decimal, nothing else.
std::optional<std::int64_t> parse_stamp(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // Accumulate negatively so that INT64_MIN fits.
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    if (v < (INT64_MIN + d) / 10) return std::nullopt;
    v = v * 10 - d;
  }
  if (!neg) {
    if (v == INT64_MIN) return std::nullopt;
    v = -v;
  }
  return v;
}

// A book moved to or from the trash never lands on anything there.
Status move_book(const fs::path& from, const fs::path& to) {
  auto moved = rename_no_replace(from, to);
  if (!moved) return fail(os_error_text(moved.error()));
  return {};
}

}  // namespace

void purge_old_trash(const fs::path& trash, std::int64_t now_ms) {
  const std::int64_t cutoff = now_ms - 2'592'000'000LL;
  std::error_code ec;
  fs::directory_iterator it(trash, ec);
  if (ec) return;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = file_name_text(it->path());
    auto sep = name.find("__");
    auto stamp = parse_stamp(sep == std::string::npos ? std::string_view(name) : std::string_view(name).substr(0, sep));
    if (!stamp || *stamp >= cutoff) continue;
    std::error_code rm;
    fs::remove_all(it->path(), rm);  // a link is removed itself, never followed
  }
}

Result<std::string> delete_project(AppHandle& app, const BookFolder& folderName) {
  VTRY_ASSIGN(auto book, folderName.dir(app));
  // The trash and the series stores are not books.
  if (folderName == kTrashFolder) return fail(std::string(kInvalidProjectPath));
  fs::path trash = book.parent_path() / kTrashFolder;
  VTRY(create_dirs(trash));
  const std::int64_t now = now_millis();
  purge_old_trash(trash, now);
  std::string entry = std::to_string(now) + "__" + folderName.name();
  VTRY(move_book(book, trash / entry));
  return entry;
}

Result<std::string> restore_project(AppHandle& app, const std::string& trashEntry) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  // One entry directly inside the trash; "" or "." would name the trash itself.
  if (!is_plain_name(trashEntry)) return fail("Invalid trash entry");
  fs::path source = root / kTrashFolder / trashEntry;
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0) return fail("That book is no longer in the trash.");
  auto sep = trashEntry.find("__");
  std::string name = sep == std::string::npos ? std::string() : trashEntry.substr(sep + 2);
  if (!is_plain_name(name)) name = "Restored Book.tamsuproj";
  fs::path target = root / name;
  if (path_exists(target)) {
    std::string stem = name;
    while (stem.ends_with(kBookExtension)) stem.resize(stem.size() - kBookExtension.size());
    for (unsigned long long n = 2;; ++n) {
      target = root / (stem + " (restored " + std::to_string(n) + ")" + std::string(kBookExtension));
      if (!path_exists(target)) break;
    }
  }
  VTRY(move_book(source, target));
  return file_name_text(target);
}

Result<std::string> rename_project_folder(AppHandle& app, const BookFolder& folderName, const std::string& newTitle) {
  VTRY_ASSIGN(auto current, folderName.dir(app));
  fs::path target = unique_project_dir(current.parent_path(), newTitle);
  // The target is an empty folder reserved for us; rename replaces it.
  if (::rename(current.c_str(), target.c_str()) != 0) {
    release_project_dir(target);
    return folderName.name();
  }
  return file_name_text(target);
}

namespace {
const ipc::ModuleRegistrar projects_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("list_projects", Mode::Blocking, &list_projects, App{}));
  t.push_back(command("create_project", Mode::Blocking, &create_project, App{}, Arg<std::string>("title"),
                      Arg<std::string>("subtitle"), Arg<std::string>("revaro"), Arg<std::string>("synopsis"),
                      Arg<std::string>("bookType")));
  t.push_back(command("delete_project", Mode::Blocking, &delete_project, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("restore_project", Mode::Blocking, &restore_project, App{}, Arg<std::string>("trashEntry")));
  t.push_back(command("rename_project_folder", Mode::Blocking, &rename_project_folder, App{},
                      Arg<BookFolder>("folderName"), Arg<std::string>("newTitle")));
});
}  // namespace

}  // namespace vernaco::commands
