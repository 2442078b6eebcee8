/*
 * Turns a book folder into its shared set and takes received files back into the folder.
 * Collecting builds "book.json" from the manifest and book matter, then adds the stored files,
 * noting those it had to leave out. write_shared is the way back: it checks the path, writes
 * ordinary files as they are, and splits "book.json" between the manifest and the matter file. The
 * history functions keep copies from bytes handed to them, not from disk, so callers must have
 * read a file before it is replaced or removed. The listing readers turn a snapshot's JSON into a
 * map from path to blob.
 */
#include "cloud/shared/shared_files.hpp"

#include <sys/stat.h>

#include <optional>

#include "cloud/api.hpp"
#include "commands/covers.hpp"
#include "commands/manifest.hpp"
#include "commands/scenes.hpp"
#include "core/folder_walk.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "core/utf8.hpp"
#include "core/zip.hpp"

namespace vernaco::cloud::shared {

namespace {

constexpr const char* kPageKeys[] = {"bookPage", "advanced", "partsAlways", "parts", "inserts"};
// "bookType" is missing here although build_book_json sends it: an existing book keeps its own
// type, and only received_manifest takes the type that came.
constexpr const char* kWrittenBack[] = {"title", "subtitle", "revaro", "synopsis", "structure", "document"};

using json::member;

// A null member counts as absent, the same as a missing one.
bool present(const Json& v, const char* key) {
  const Json* m = member(v, key);
  return m && !m->is_null();
}

bool is_true(const Json& v, const char* key) {
  const Json* m = member(v, key);
  return m && m->is_boolean() && m->get<bool>();
}

// Whether a shared path lies below one folder of the book (the scenes, say).
bool below(std::string_view path, std::string_view folder) {
  // The size test makes the index valid, and the slash test keeps out a sibling folder whose name
  // merely starts with `folder`.
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The scene id of a scene entry: what stands between the scenes folder's
// slash and the item extension.
std::string scene_id_of(std::string_view entry) {
  // Call this only after commands::is_scene_entry has said yes: on a shorter path the unsigned
  // subtraction would wrap. With a folder name of 6 characters and an extension of 5, an entry of
  // 15 gives from = 7 and an id of 15 - 7 - 5 = 3 characters.
  const std::size_t from = commands::kScenesFolder.size() + 1;
  return std::string(entry.substr(from, entry.size() - from - commands::kItemExtension.size()));
}

// Whether something stands at `p` (a file we could not read still counts).
bool exists_at(const fs::path& p) {
  // lstat doesn't follow links, so a link whose target is gone still counts as something standing
  // there.
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

void collect_folder(const fs::path& book, std::string_view folder, bool json_only, SharedCollection& out) {
  const std::string prefix = std::string(folder) + "/";
  (void)walk_files(
      book / folder,
      [&](const fs::path& abs, const fs::path& rel) -> Status {
        const std::string name = lossy_utf8(abs.filename().native(), Lossy::MaximalSubpart);
        // Hidden and ".part" files are passed over without a note in `left_out`. That covers the
        // temporary files of a write in progress, whose names start with a dot.
        if (name.starts_with(".") || name.ends_with(".part")) return {};
        if (json_only && !name.ends_with(commands::kItemExtension)) return {};
        const std::string path = prefix + zip_name(rel);
        std::error_code ec;
        const auto size = fs::file_size(abs, ec);
        // The size is checked before reading, so an oversized file is never loaded. The limit
        // itself still travels: 52,428,800 bytes go in, one more is left out. When the size can't
        // be had, the read below decides.
        if (!ec && size > kSharedFileLimit) {
          out.left_out.insert(path);
          return {};
        }
        auto bytes = read_file(abs);
        if (!bytes) {
          out.left_out.insert(path);
          return {};
        }
        out.files.emplace(path, std::move(*bytes));
        return {};
      },
      true);
}

}  // namespace

CloudError error_text(Error error) { return api::from_text(std::move(error)); }

CloudResult<Json> read_manifest_value(const fs::path& book) {
  return commands::read_manifest_value(book).map_error(error_text);
}

std::string book_title(const fs::path& book) {
  // A manifest that can't be read gives "Untitled" too, so the error is not passed on. An empty
  // title is text and comes back empty.
  auto m = read_manifest_value(book);
  if (m) {
    const Json* t = member(*m, "title");
    if (t && t->is_string()) return t->get<std::string>();
  }
  return "Untitled";
}

std::string build_book_json(const Json& manifest, const Json* matter) {
  Json out = Json::object();
  for (const char* key : {"revaro", "bookType", "structure", "subtitle", "synopsis", "title"}) {
    const Json* m = member(manifest, key);
    // A missing key is written as null, so all six keys are there and a manifest lacking a key
    // gives the same bytes as one holding null.
    out[key] = m ? *m : Json(nullptr);
  }
  if (const Json* d = member(manifest, "document"); d && d->is_object()) out["document"] = *d;
  if (matter) {
    Json page = Json::object();
    const Json* bp = member(*matter, "bookPage");
    // "bookPage" travels even when false, so switching the page off reaches the others. "advanced"
    // goes along only while it is true, and the parts and inserts only while "partsAlways" is
    // true.
    if (bp && bp->is_boolean()) page["bookPage"] = *bp;
    if (is_true(*matter, "bookPage") && present(*matter, "advanced")) page["advanced"] = (*matter)["advanced"];
    if (is_true(*matter, "partsAlways")) {
      for (const char* key : {"partsAlways", "parts", "inserts"})
        if (present(*matter, key)) page[key] = (*matter)[key];
    }
    if (!page.empty()) out["page"] = std::move(page);
  }
  return json::write_compact(out);
}

CloudResult<SharedCollection> collect_shared_full(const fs::path& book) {
  // Without a manifest there is no set, so this failure ends the collection. Book matter that
  // can't be read or parsed only costs "book.json" its "page".
  VTRY_ASSIGN(Json manifest, read_manifest_value(book));
  std::optional<Json> matter;
  if (auto bytes = read_file(book / commands::kBookMatterFile))
    if (auto v = json::parse(*bytes)) matter = std::move(*v);
  SharedCollection out;
  out.files.emplace(std::string(kBookJson), build_book_json(manifest, matter ? &*matter : nullptr));
  collect_folder(book, commands::kScenesFolder, true, out);
  collect_folder(book, commands::kManuscriptFolder, false, out);
  for (std::string_view name : {commands::kBookCommentsFile, commands::kPictureBookFile}) {
    const fs::path p = book / std::string(name);
    // A file that isn't there is simply absent from the set; one that stands there but can't be
    // read goes to `left_out`, so it isn't taken for deleted.
    if (auto bytes = read_file(p)) out.files.emplace(std::string(name), std::move(*bytes));
    else if (exists_at(p)) out.left_out.insert(std::string(name));
  }
  return out;
}

CloudResult<SharedSet> collect_shared(const fs::path& book) {
  VTRY_ASSIGN(auto c, collect_shared_full(book));
  // The left-out paths are dropped here. Code that looks for deletions by comparing sets needs
  // collect_shared_full.
  return std::move(c.files);
}

Json manifest_with_book_json(const Json& manifest, const Json& book_json) {
  // A null manifest starts as an empty object. Any other value that isn't an object comes back
  // unchanged; write_shared refuses those before calling.
  Json out = manifest.is_null() ? Json::object() : manifest;
  if (!out.is_object()) return out;
  for (const char* key : kWrittenBack)
    if (present(book_json, key)) out[key] = book_json[key];
  // The date is set on each call, even when no value differs, so two results for the same input
  // need not be equal.
  out["updatedAt"] = now_rfc3339();
  return out;
}

Result<commands::BookManifest> received_manifest(const Json& book_json, const std::string& id,
                                                 const std::string& title, const std::string& stamp) {
  auto text = [&](const char* key) {
    const Json* v = member(book_json, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
  };
  commands::BookManifest m;
  m.schemaVersion = 1;
  m.id = id;
  m.title = title;
  m.subtitle = text("subtitle");
  m.revaro = text("revaro");
  m.synopsis = text("synopsis");
  m.coverImage.kind = "generated";
  // "book.json" carries no cover, so the arriving book gets a generated one with its own random
  // seed.
  m.coverImage.generatedSeed = commands::random_gradient_seed();
  m.createdAt = stamp;
  m.updatedAt = stamp;
  if (const Json* s = member(book_json, "structure"); s && s->is_array()) {
    // The value reader throws for nothing, but a failure must never escape.
    try {
      // On failure the macro returns from the whole function, and nothing has been written by
      // then. A structure that is missing or not an array never gets here and leaves the
      // manifest's default.
      VTRY_ASSIGN(m.structure, json::from_value<std::vector<commands::ChapterNode>>(*s));
    } catch (...) {
      return fail(ErrorKind::Corrupt, "unreadable structure");
    }
  }
  // A book without a type reads as the default type.
  if (const Json* t = member(book_json, "bookType"); t && t->is_string()) m.bookType = t->get<std::string>();
  // The document settings travel as they are (null when none came).
  const Json* document = member(book_json, "document");
  m.extraKeys["document"] = document ? *document : Json(nullptr);
  return m;
}

bool reads_as_manifest(const Json& manifest) {
  // The value reader throws for nothing, but a failure must never escape.
  try {
    return static_cast<bool>(commands::manifest_from_value(manifest));
  } catch (...) {
    return false;
  }
}

CloudResult<void> write_page(const fs::path& book, const Json& book_json) {
  const Json* page = member(book_json, "page");
  if (!page || !page->is_object()) return {};
  Json doc;
  const fs::path path = book / commands::kBookMatterFile;
  if (auto bytes = read_file(path)) {
    auto v = json::parse(*bytes);
    // Matter that doesn't parse to an object is left alone and the call still succeeds: the page
    // settings are given up, not the file.
    if (!v || !v->is_object()) return {};
    doc = std::move(*v);
  } else {
    doc = Json{{"version", 1}};
  }
  for (const char* key : kPageKeys)
    if (page->contains(key)) doc[key] = (*page)[key];
  if (auto w = atomic_write_text(path, json::write_compact(doc)); !w) return tl::unexpected(error_text(w.error()));
  return {};
}

CloudResult<void> write_shared(const fs::path& book, std::string_view path, std::string_view bytes) {
  // This check must stay ahead of everything else, because the path is joined to the book folder
  // and its folders are created below.
  if (!path_is_safe(path)) return tl::unexpected(error_text(std::string(kUnsafeSharedName)));
  if (path != kBookJson) {
    const fs::path target = book / std::string(path);
    if (auto made = create_dirs(target.parent_path()); !made) return tl::unexpected(error_text(made.error()));
    if (auto w = atomic_write_text(target, bytes); !w) return tl::unexpected(error_text(w.error()));
    return {};
  }
  // "book.json" is never stored under that name. It is parsed, merged and tested in memory first,
  // so refused details leave both the manifest and the matter file untouched.
  auto received = json::parse(bytes);
  if (!received) return tl::unexpected(error_text(received.error()));
  VTRY_ASSIGN(Json manifest, read_manifest_value(book));
  if (!manifest.is_null() && !manifest.is_object())
    return tl::unexpected(error_text("This book's details can't take the shared changes."));
  Json next = manifest_with_book_json(manifest, *received);
  // A book whose manifest no longer reads would vanish from the library:
  // such details are refused, and the book keeps its own.
  if (!reads_as_manifest(next))
    return tl::unexpected(error_text("The book details that came in can't be read as a book, so they weren't used."));
  // The manifest is written last, so when the page settings can't be written it stays as it was.
  VTRY(write_page(book, *received));
  if (auto w = commands::write_manifest_value(book, next); !w)
    return tl::unexpected(error_text(w.error()));
  return {};
}

bool name_fits_disk(std::string_view path) {
  constexpr std::size_t kMaxName = 255;
  constexpr std::size_t kTemporaryName = 42;  // "." + name + ".tmp-" + 36-character id
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    const std::size_t len = (slash == std::string_view::npos ? path.size() : slash) - start;
    // The last piece is the file name, with room kept for the temporary name: 255 - 42 = 213 bytes
    // fit, 214 don't. The pieces before it are folders and may use the full 255.
    if (slash == std::string_view::npos) return len + kTemporaryName <= kMaxName;
    if (len > kMaxName) return false;
    start = slash + 1;
  }
}

bool path_is_safe(std::string_view path) {
  const bool allowed = path == kBookJson || path == commands::kBookCommentsFile || path == commands::kPictureBookFile ||
                       (below(path, commands::kScenesFolder) && path.size() >= 9) || below(path, commands::kManuscriptFolder);
  // Both tests are needed: `below` compares only the start of the path, so a scenes path
  // continuing with "/../x" gets past it, and entry_name_stays_inside has to judge the whole.
  return allowed && entry_name_stays_inside(path);
}

std::string scene_title(const Json* book_json, std::string_view path) {
  std::string id(path);
  if (commands::is_scene_entry(path)) id = scene_id_of(path);
  if (book_json) {
    const Json* structure = member(*book_json, "structure");
    if (structure && structure->is_array())
      for (const auto& chapter : *structure) {
        const Json* scenes = member(chapter, "scenes");
        if (!scenes || !scenes->is_array()) continue;
        for (const auto& s : *scenes) {
          const Json* sid = member(s, "id");
          if (!sid || !sid->is_string() || sid->get_ref<const std::string&>() != id) continue;
          const Json* title = member(s, "title");
          // The first scene with this id decides. When its title is missing or not text the id is
          // returned at once, without searching further chapters.
          return title && title->is_string() ? title->get<std::string>() : id;
        }
      }
  }
  return id;
}

namespace {

// The id of a scene entry, when the entry is one and its id is valid.
std::optional<std::string> scene_entry_id(std::string_view path) {
  if (!commands::is_scene_entry(path)) return std::nullopt;
  std::string id = scene_id_of(path);
  // The id becomes a folder name under the history folder, so an id that isn't valid must not get
  // through.
  if (!commands::is_valid_scene_id(id)) return std::nullopt;
  return id;
}

bool keep_scene_version(const fs::path& book, const std::string& id, std::string_view bytes) {
  const fs::path dir = book / commands::kHistoryFolder / id;
  if (!create_dirs(dir)) return false;
  // Two versions kept within one millisecond (ours and theirs after a
  // conflict) must both survive: the later one takes the next free stamp.
  const std::string ext(commands::kItemExtension);
  std::int64_t stamp = now_millis();
  // With stamps 5000 and 5001 taken, a version kept at 5000 is written as 5002. The loop gives up
  // searching after 1000 steps.
  for (int tries = 0; tries < 1000 && exists_at(dir / (std::to_string(stamp) + ext)); ++tries) ++stamp;
  return static_cast<bool>(atomic_write_text(dir / (std::to_string(stamp) + ext), bytes));
}

}  // namespace

void archive_scene(const fs::path& book, std::string_view path, std::string_view bytes) {
  // Paths that aren't scene entries with a valid id are ignored, and a failed write goes
  // unreported. Where the copy must exist before going on, keep_removed gives the answer.
  if (auto id = scene_entry_id(path)) (void)keep_scene_version(book, *id, bytes);
}

bool keep_removed(const fs::path& book, std::string_view path, std::string_view bytes) {
  if (auto id = scene_entry_id(path)) return keep_scene_version(book, *id, bytes);
  // A scene entry whose id isn't valid also ends up here and is kept by path like other files. The
  // check is needed because the path is joined to the folder of removed copies.
  if (!path_is_safe(path)) return false;
  // A folder of its own per removal, so a later removal of the same path
  // never replaces the earlier copy.
  const fs::path removed = book / commands::kHistoryFolder / commands::kRemovedCopiesFolder;
  std::int64_t stamp = now_millis();
  // The whole copy path is tested, not just the stamp folder: different files removed in the same
  // millisecond share a folder, and only a repeat of the same path moves on to the next stamp.
  for (int tries = 0; tries < 1000 && exists_at(removed / std::to_string(stamp) / std::string(path)); ++tries) ++stamp;
  const fs::path copy = removed / std::to_string(stamp) / std::string(path);
  if (!create_dirs(copy.parent_path())) return false;
  return static_cast<bool>(atomic_write_text(copy, bytes));
}

std::map<std::string, std::string> parse_files(const Json& listing) {
  std::map<std::string, std::string> out;
  const Json* files = member(listing, "files");
  if (!files || !files->is_array()) return out;
  for (const auto& f : *files) {
    const Json* p = member(f, "path");
    const Json* b = member(f, "blob");
    // When a path is listed twice, the later blob wins.
    if (p && p->is_string() && b && b->is_string()) out[p->get<std::string>()] = b->get<std::string>();
  }
  return out;
}

CloudResult<std::map<std::string, std::string>> read_file_list(const Json& listing) {
  const std::string damaged = "A shared version's list of files is damaged: ";
  const Json* files = member(listing, "files");
  // An empty list is accepted and gives an empty map; only a missing list, or a value that isn't
  // an array, is refused here.
  if (!files || !files->is_array()) return tl::unexpected(error_text(damaged + "it holds no list of files."));
  std::map<std::string, std::string> out;
  for (const auto& f : *files) {
    const Json* p = member(f, "path");
    const Json* b = member(f, "blob");
    // One bad entry refuses the whole listing, where parse_files would skip it and leave its path
    // looking removed.
    if (!p || !p->is_string() || !b || !b->is_string())
      return tl::unexpected(error_text(damaged + "an entry isn't a file's name and content."));
    out[p->get<std::string>()] = b->get<std::string>();
  }
  return out;
}

}  // namespace vernaco::cloud::shared
