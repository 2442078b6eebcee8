#include "commands/projects.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <functional>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <unordered_set>
#include <memory>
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
  if (!write_manifest_file(book, updated, Stamp::Keep)) return;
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

// A folder held open while the names below it are looked at (-1: not open,
// and the full paths are used).
struct OpenFolder {
  int fd = -1;
  OpenFolder() = default;
  OpenFolder(int at, const char* rel) : fd(::openat(at, rel, O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
  OpenFolder(OpenFolder&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  OpenFolder& operator=(OpenFolder&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~OpenFolder() {
    if (fd >= 0) ::close(fd);
  }
};

// One listed scene file: its full path (the kept counts' key, and what is
// read) and where its name starts (it is looked up from its scenes folder).
struct SceneFile {
  std::string path;  // a plain string: thousands of paths split into parts cost more than the look-ups
  std::size_t book = 0;  // index of its folder's OpenFolder
  std::size_t rel_at = 0;  // where the part below the scenes folder starts in `path`
};

// The scene files a book's word count is read from, and for each whether
// the book lists it for the second time (a scene id listed twice counts
// twice, but is one file).
void listed_scene_files(const fs::path& book, std::size_t book_index, const BookManifest& m,
                        std::vector<SceneFile>& out, std::vector<char>& again) {
  std::vector<std::string_view> ids;
  std::unordered_set<std::string_view> seen;
  constexpr std::size_t kScanned = 32;  // fewer ids than this are compared one by one
  for (const auto& ch : m.structure)
    for (const auto& sc : ch.scenes) {
      // A scene id that is not one plain name never names a file here.
      if (!is_plain_name(sc.id)) continue;
      bool repeated = false;
      if (ids.size() < kScanned) {
        repeated = std::find(ids.begin(), ids.end(), sc.id) != ids.end();
        ids.push_back(sc.id);
        if (ids.size() == kScanned) seen.insert(ids.begin(), ids.end());
      } else {
        repeated = !seen.insert(sc.id).second;
      }
      const std::string rel = scene_entry(sc.id);
      std::string path = (book / rel).native();
      // Looked up from the scenes folder: one name for the kernel to walk.
      const std::size_t rel_at = path.size() - (rel.size() - kScenesFolder.size() - 1);
      out.push_back(SceneFile{std::move(path), book_index, rel_at});
      again.push_back(repeated);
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
  bool operator==(const CachedCount&) const = default;
};

// The word counts of scene files as last read, by path, kept in the
// program's own data folder (never in a book): the listing reads again
// only the scenes that changed since. The paths are views into `text`.
struct CountCache {
  std::unique_ptr<const std::string> text;  // where it stays put while the views last
  std::vector<std::pair<std::string_view, CachedCount>> entries;  // in the file's order

  // The entry for `path`, looked for first at `hint`: the listing keeps
  // the files in the order it wrote them, so a path is looked up by name
  // only once the library has changed. Safe from several threads.
  const CachedCount* find(std::string_view path, std::size_t hint) const {
    if (hint < entries.size() && entries[hint].first == path) return &entries[hint].second;
    std::call_once(indexed_, [this] {
      by_path_.reserve(entries.size());
      for (const auto& [p, c] : entries) by_path_.emplace(p, &c);
    });
    auto it = by_path_.find(path);
    return it == by_path_.end() ? nullptr : it->second;
  }

 private:
  mutable std::once_flag indexed_;
  mutable std::unordered_map<std::string_view, const CachedCount*> by_path_;
};
constexpr std::string_view kCountCacheFile = "scene-word-counts.txt";
constexpr std::string_view kCountCacheHeader = "vernaco scene word counts 1\n";

// `rel` is looked up from the folder `dir` (a descriptor); the kernel then
// walks two names, not the whole path, for each of thousands of scenes.
std::optional<FileStamp> stamp_of_file(int dir, const char* rel) {
  struct stat st;
  if (::fstatat(dir, rel, &st, 0) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileStamp f;
  f.ino = static_cast<std::uint64_t>(st.st_ino);
  f.size = static_cast<std::uint64_t>(st.st_size);
  f.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  f.ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return f;
}

// One decimal number and the single space after it, taken off the front.
template <class T>
bool take_number(std::string_view& line, T& v) {
  const char* end = line.data() + line.size();
  auto [at, ec] = std::from_chars(line.data(), end, v);
  if (ec != std::errc{} || at == end || *at != ' ') return false;
  line.remove_prefix(static_cast<std::size_t>(at + 1 - line.data()));
  return true;
}

// One line a file: inode, size, both times, count, then the path to the
// end of the line. A file that does not read as such is an empty cache.
void read_count_cache(const fs::path& file, CountCache& cache) {
  auto text = read_file(file);
  if (!text || !text->starts_with(kCountCacheHeader)) return;
  cache.text = std::make_unique<const std::string>(std::move(*text));
  std::string_view rest = std::string_view(*cache.text).substr(kCountCacheHeader.size());
  cache.entries.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')));
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    if (nl == std::string_view::npos) break;
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    CachedCount c;
    if (!take_number(line, c.stamp.ino) || !take_number(line, c.stamp.size) || !take_number(line, c.stamp.mtime_ns) ||
        !take_number(line, c.stamp.ctime_ns) || !take_number(line, c.count) || line.empty())
    {
      cache.entries.clear();
      return;
    }
    cache.entries.emplace_back(line, c);
  }
}

// The counts kept after a listing, in the order of its files.
using FreshCounts = std::vector<std::pair<std::string_view, CachedCount>>;

std::string count_cache_text(const FreshCounts& fresh) {
  std::string out(kCountCacheHeader);
  char head[128];
  for (const auto& [path, c] : fresh) {
    std::snprintf(head, sizeof head, "%llu %llu %lld %lld %u ", static_cast<unsigned long long>(c.stamp.ino),
                  static_cast<unsigned long long>(c.stamp.size), static_cast<long long>(c.stamp.mtime_ns),
                  static_cast<long long>(c.stamp.ctime_ns), c.count);
    out += head;
    out += path;
    out += '\n';
  }
  return out;
}

// Runs work(i) for every i below n on a few threads (this one among them)
// when there are at least `per_thread` items for each; a small listing stays
// on this thread. Every call has returned when this does.
void for_each_index(std::size_t n, std::size_t per_thread, const std::function<void(std::size_t)>& work) {
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) work(i);
  };
  const std::size_t threads = std::min<std::size_t>({4, usable_processors(), n / per_thread});
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the others share the work
    }
  }
  run();
}

// What each file adds (nothing for one that cannot be read). A large library
// has thousands of scene files and the listing blocks the window, so a few
// threads read them side by side. A file whose stamp matches the cache is
// not read again. One changed in the last two seconds is not kept: a second
// save within the clock's step could leave size and times as they were.
std::optional<FileStamp> stamp_of(const SceneFile& f, const std::vector<OpenFolder>& dirs) {
  const int dir = dirs[f.book].fd;
  return dir >= 0 ? stamp_of_file(dir, f.path.c_str() + f.rel_at) : stamp_of_file(AT_FDCWD, f.path.c_str());
}

std::vector<std::uint32_t> scene_counts(const std::vector<SceneFile>& files, const std::vector<OpenFolder>& dirs,
                                        const std::vector<char>& again, const CountCache& cache,
                                        FreshCounts& fresh, bool& as_kept) {
  std::vector<std::uint32_t> counts(files.size(), 0);
  std::vector<std::optional<FileStamp>> stamps(files.size());
  enum : char { kNotKept, kReadAgain, kAsKept };
  std::vector<char> keep(files.size(), kNotKept);
  // Where each file stood in the cache if every file was kept last time.
  std::vector<std::size_t> hint(files.size());
  for (std::size_t i = 0, k = 0; i < files.size(); ++i) {
    hint[i] = k;
    if (!again[i]) ++k;
  }
  struct timespec now_ts;
  ::clock_gettime(CLOCK_REALTIME, &now_ts);
  const std::int64_t settled = (static_cast<std::int64_t>(now_ts.tv_sec) - 2) * 1'000'000'000;
  for_each_index(files.size(), 64, [&](std::size_t i) {
    stamps[i] = stamp_of(files[i], dirs);
    if (!stamps[i]) return;
    const std::string& path = files[i].path;
    if (const CachedCount* c = cache.find(path, hint[i]); c && c->stamp == *stamps[i]) {
      counts[i] = c->count;
      keep[i] = kAsKept;
      return;
    }
    auto bytes = read_file(fs::path(files[i].path));
    if (!bytes) return;
    if (auto n = scene_word_count(*bytes)) counts[i] = static_cast<std::uint32_t>(*n);
    // Kept only when nothing changed it while it was read.
    if (std::max(stamps[i]->mtime_ns, stamps[i]->ctime_ns) < settled && stamp_of(files[i], dirs) == stamps[i])
      keep[i] = kReadAgain;
  });
  // What is kept now equals the cache when each of its entries came from
  // the cache and there are as many (one file's path is kept once).
  fresh.reserve(files.size());
  as_kept = true;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (keep[i] != kNotKept && !again[i]) {
      fresh.emplace_back(files[i].path, CachedCount{*stamps[i], counts[i]});
      as_kept = as_kept && keep[i] == kAsKept;
    }
  as_kept = as_kept && fresh.size() == cache.entries.size();
  return counts;
}

// A book folder of the listing, read on whichever thread takes it: its
// summary (none: not listed) and the scene files its count is read from.
struct ScannedBook {
  fs::path dir;
  std::optional<ProjectSummary> summary;
  OpenFolder open;
  std::uint32_t page_words = 0;  // the words on a picture book's pages
  std::vector<SceneFile> scenes;
  std::vector<char> again;  // per scene file: listed before in its book
};

// Everything of one book but its scenes' counts (which are shared out by
// scene, so one long book is not left to a single thread).
void scan_book(ScannedBook& b, std::size_t index, int root, const std::vector<std::string>& archived) {
  // Named from the library's folder, which is held open (the kernel walks
  // two names, not the whole path, for each of a thousand books).
  const std::string name = b.dir.filename().native();
  const auto under = [&](std::string_view rel) { return root >= 0 ? name + "/" + std::string(rel) : (b.dir / rel).native(); };
  auto parsed = read_manifest_at(root >= 0 ? root : AT_FDCWD, root >= 0 ? name : b.dir.native());
  if (!parsed || parsed->isSample) return;
  BookManifest& m = *parsed;
  b.open = OpenFolder(root >= 0 ? root : AT_FDCWD, under(kScenesFolder).c_str());
  shrink_oversized_cover(b.dir, m);
  ProjectSummary s;
  s.id = m.id;
  s.folderName = file_name_text(b.dir);
  s.title = m.title;
  s.revaro = m.revaro;
  s.coverImage = m.coverImage;
  s.createdAt = m.createdAt;
  s.updatedAt = m.updatedAt;
  s.bookType = m.bookType;
  if (m.series) s.seriesId = m.series->seriesId;
  const auto pages = picture_book_doc(b.dir, m);
  s.coverAspect = cover_aspect(pages);
  b.page_words = pages ? picture_book_words(*pages) : 0;
  s.wordGoal = m.wordGoal;
  s.archived = std::find(archived.begin(), archived.end(), m.id) != archived.end();
  listed_scene_files(b.dir, index, m, b.scenes, b.again);
  b.summary = std::move(s);
}

}  // namespace

Result<std::vector<ProjectSummary>> list_projects(AppHandle& app) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  const auto archived = read_library_archive(app);
  std::vector<ScannedBook> books;
  const OpenFolder library(AT_FDCWD, root.c_str());
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return fail(os_error_text(ec));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code dec;
    if (!is_book_folder_name(it->path().filename().native()) || !it->is_directory(dec)) continue;
    books.push_back(ScannedBook{it->path(), std::nullopt, OpenFolder{}, 0, {}, {}});
  }
  // The kept counts are read beside the books' manifests, which are most of
  // a warm listing's work: a few threads share those, and the books keep the
  // folder listing's order.
  const auto data = app.app_data_dir();
  CountCache cache;
  {
    auto read_cache = [&] {
      if (data) read_count_cache(*data / std::string(kCountCacheFile), cache);
    };
    std::jthread reader;
    try {
      reader = std::jthread(read_cache);
    } catch (const std::system_error&) {
      read_cache();  // no thread to be had: read it here first
    }
    for_each_index(books.size(), 16, [&](std::size_t i) { scan_book(books[i], i, library.fd, archived); });
  }
  std::vector<ProjectSummary> out;
  std::vector<SceneFile> scene_files;
  std::vector<OpenFolder> dirs;  // per book of the folder listing (SceneFile::book)
  std::vector<char> listed_again;
  std::vector<std::size_t> files_end;  // per listed book: the end of its scene files
  std::vector<std::uint32_t> page_words;  // per listed book
  dirs.reserve(books.size());
  for (auto& b : books) {
    dirs.push_back(std::move(b.open));
    if (!b.summary) continue;
    out.push_back(std::move(*b.summary));
    page_words.push_back(b.page_words);
    std::move(b.scenes.begin(), b.scenes.end(), std::back_inserter(scene_files));
    listed_again.insert(listed_again.end(), b.again.begin(), b.again.end());
    files_end.push_back(scene_files.size());
  }
  {
    // Each book's count is the sum of its scenes' counts, kept to 32 bits.
    FreshCounts fresh;
    bool as_kept = false;
    const auto counts = scene_counts(scene_files, dirs, listed_again, cache, fresh, as_kept);
    // Only the scenes listed now are kept; written when anything changed.
    if (data && !as_kept && create_dirs(*data))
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
  VTRY(write_manifest_file(dir, m, Stamp::Keep));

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
