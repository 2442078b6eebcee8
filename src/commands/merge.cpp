/*
 * Puts several books together into one new book folder. merge_projects checks the sources, settles
 * the new book's kind and reserves the folder; fill then goes through the books in order, gathers
 * their files, gives clashing ids new values and sends each file to the rule for its kind. The
 * rules collect in MergeState and the remaining files in a path-to-bytes set, and nothing of that
 * is written until the last book is done. Where two books disagree the earlier one mostly wins, so
 * the order of the sources matters. If filling fails, the new folder is removed.
 */
#include "commands/merge.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "commands/project_names.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

using json::Json;

const json::RecordDef<MergedPart>& MergedPart::record_def() {
  using json::field;
  using P = MergedPart;
  static const json::RecordDef<P> def{"MergedPart",
                                      {field("title", &P::title), field("revaro", &P::revaro),
                                       field("chapterIds", &P::chapterIds), field("coverPath", &P::coverPath),
                                       field("coverSeed", &P::coverSeed), field("firstPageId", &P::firstPageId)},
                                      nullptr};
  return def;
}

const json::RecordDef<MergeResult>& MergeResult::record_def() {
  using json::field;
  using R = MergeResult;
  static const json::RecordDef<R> def{"MergeResult",
                                      {field("manifest", &R::manifest), field("folderName", &R::folderName),
                                       field("books", &R::books), field("parts", &R::parts),
                                       field("inserts", &R::inserts)},
                                      nullptr};
  return def;
}

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Tests the 8-4-4-4-12 layout, which puts dashes at positions 8, 13, 18 and 23. Either letter case
// passes, and the version digits aren't looked at.
bool is_uuid_shaped(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

// Slides over the bytes one at a time and jumps 36 after a hit, so the ids found don't overlap. It
// works on file names and file contents alike.
void ids_in(std::string_view bytes, IdSet& ids) {
  std::size_t i = 0;
  // Written as a sum because size() - 36 would wrap round to a huge number for shorter input.
  while (i + 36 <= bytes.size()) {
    if (is_uuid_shaped(bytes.substr(i, 36))) {
      ids.emplace(bytes.substr(i, 36));
      i += 36;
    } else {
      ++i;
    }
  }
}

// One pass over the text: a replacement goes straight to the output and isn't scanned again, so a
// new id can't be renamed a second time. Ids that aren't in the map are copied as they stand.
std::string renamed(std::string_view text, const RenameMap& map) {
  if (map.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::string key(36, '\0');
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + 36 <= text.size() && is_uuid_shaped(text.substr(i, 36))) {
      key.assign(text.substr(i, 36));
      if (auto it = map.find(key); it != map.end()) {
        out += it->second;
        i += 36;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// Fills gaps in target and keeps what it has: {"a":1} joined with {"a":2,"b":3} becomes
// {"a":1,"b":3}. Array elements with the same id are joined with each other, equal ones are kept
// once, and new ones are appended. Values of different types leave target alone, unless it is
// null.
void join_json(Json& target, const Json& incoming) {
  if (target.is_array() && incoming.is_array()) {
    // Keys of the target's elements, worked out once; the first element of
    // a key wins, elements appended here take part in later look-ups.
    auto key_of = [](const Json& e) {
      if (e.is_object()) {
        auto it = e.find("id");
        // The "i" and "v" prefixes keep ids and plain values apart: an object with the id "5" gets
        // "i5", the number 5 gets "v5".
        if (it != e.end() && it->is_string()) return "i" + it->get<std::string>();
      }
      return "v" + json::write_compact(e);
    };
    std::unordered_map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < target.size(); ++i) index.emplace(key_of(target[i]), i);
    for (const auto& e : incoming) {
      // target.size() is the position push_back is about to fill, so the index stays right as the
      // array grows.
      auto [it, fresh] = index.emplace(key_of(e), target.size());
      if (fresh) target.push_back(e);
      else join_json(target[it->second], e);
    }
  } else if (target.is_object() && incoming.is_object()) {
    for (const auto& [k, v] : incoming.items()) {
      auto it = target.find(k);
      if (it != target.end()) join_json(*it, v);
      else target[k] = v;
    }
  } else if (target.is_null()) {
    target = incoming;
  }
}

namespace {

// Names that aren't copied as plain files from a book's top folder. Some are dealt with elsewhere
// in fill: the manifest comes in as a record, the book matter is read by itself, and the kind
// folders come through effective_files.
bool skipped_at_top(const std::string& name) {
  return is_manifest_name(name) || name == kBookMatterFile || name == kHistoryFolder || name == kCoverDesignsFolder ||
         name.starts_with("cover.") || name.find(".before-series") != std::string::npos ||
         name.find(".bak") != std::string::npos || name.starts_with(".") || is_kind(name);
}

std::string couldnt_read(const fs::path& p, const std::string& err) {
  return "Couldn't read " + p.string() + ": " + err;
}

// Collects files under paths relative to the book, such as "folder/file". The skip list applies
// while prefix is empty, so a file deeper down may bear one of those names and is still taken.
Status walk(const fs::path& dir, const std::string& prefix, FileSet& out) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return fail(os_error_text(ec));
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::string name = file_name_text(it->path());
    if (prefix.empty() && skipped_at_top(name)) continue;
    std::string rel = prefix.empty() ? name : prefix + "/" + name;
    struct stat lst, st;
    // lstat looks at the link itself, so a linked folder isn't taken for a real one here. A link
    // to a file goes on to read_file and comes along as its contents.
    const bool known = ::lstat(it->path().c_str(), &lst) == 0;
    if (known && S_ISDIR(lst.st_mode)) {
      VTRY(walk(it->path(), rel, out));
      continue;
    }
    // A link to a folder (a loop, or "/") is never walked into.
    if (known && S_ISLNK(lst.st_mode) && ::stat(it->path().c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    auto bytes = read_file(it->path());
    // One unreadable file stops the merge; otherwise the new book would lack it without a word.
    if (!bytes) return fail(couldnt_read(it->path(), bytes.error()));
    out[rel] = std::move(*bytes);
  }
  return {};
}

// Empty paragraphs are passed over when looking for a scene's last block.
bool is_empty_paragraph(const Json& e) {
  // A paragraph with no content list counts as empty too; one that holds a single space doesn't.
  if (!e.is_object()) return false;
  auto t = e.find("type");
  if (t == e.end() || !t->is_string() || *t != "paragraph") return false;
  auto c = e.find("content");
  return c == e.end() || !c->is_array() || c->empty();
}

// Ends every scene but the last of a chapter with a scene break, for fiction that goes into a
// nonfiction book. With three scenes the first two get one. Scenes whose file is absent, doesn't
// parse or has no content list are left as they are.
void add_scene_breaks(FileSet& files, const BookManifest& m) {
  for (const auto& ch : m.structure) {
    if (ch.scenes.size() < 2) continue;
    for (std::size_t k = 0; k + 1 < ch.scenes.size(); ++k) {
      auto f = files.find(scene_entry(ch.scenes[k].id));
      if (f == files.end()) continue;
      auto doc = json::parse(f->second);
      if (!doc) continue;
      Json::json_pointer ptr("/doc/content");
      if (!doc->contains(ptr) || !(*doc)[ptr].is_array()) continue;
      auto& content = (*doc)[ptr];
      std::size_t n = content.size();
      while (n > 0 && is_empty_paragraph(content[n - 1])) --n;
      // A scene of nothing but empty paragraphs gets no break.
      if (n == 0) continue;
      const auto& last = content[n - 1];
      if (last.is_object() && last.contains("type") && last["type"] == "sceneBreak") continue;
      // Goes after trailing empty paragraphs, which were passed over for the test but stay in the
      // scene.
      content.push_back(Json{{"type", "sceneBreak"}});
      f->second = json::write_pretty(*doc);
    }
  }
}

// What the combination rules gather across the source books.
struct MergeState {
  std::vector<ChapterNode> chapters;
  std::vector<MergedPart> books;
  std::vector<Json> parts;
  std::vector<Json> inserts;
  // A book's chapters beside its own chapterTitles settings, null when it has none;
  // finish_document needs the two together.
  std::vector<std::pair<std::vector<ChapterNode>, Json>> titleLooks;
  std::string loreNotes;
  std::optional<Json> outline;
  std::optional<Json> pictureBook;
  // Starts as null, so join_json takes the first book's value whole.
  Json document;
  Json other = Json::object();
  // The first book's manifest, after renaming. Still empty after the loop means that no book was
  // handled.
  std::optional<BookManifest> base;
};

// Puts the book's title as a level 1 heading before its outline, so the joined outline shows where
// a book begins. Text that doesn't parse adds nothing, not even the heading.
void outline_rule(MergeState& s, std::string_view bytes, const std::string& title) {
  auto doc = json::parse(bytes);
  if (!doc) return;
  Json heading = {{"type", "heading"},
                  {"attrs", {{"level", 1}}},
                  {"content", Json::array({{{"type", "text"}, {"text", title}}})}};
  if (!s.outline) s.outline = Json{{"schemaVersion", 1}, {"doc", {{"type", "doc"}, {"content", Json::array()}}}};
  auto& content = (*s.outline)["doc"]["content"];
  content.push_back(std::move(heading));
  Json::json_pointer ptr("/doc/content");
  if (doc->contains(ptr) && (*doc)[ptr].is_array())
    for (const auto& e : (*doc)[ptr]) content.push_back(e);
}

// Returns the id of the book's own first page, which ends up in MergedPart::firstPageId. Unlike
// the outline, pages that don't parse stop the merge.
Result<std::optional<std::string>> picture_book_rule(MergeState& s, std::string_view bytes, const std::string& title) {
  auto doc = json::parse(bytes);
  if (!doc) return fail("The pages of \"" + title + "\" couldn't be read.");
  std::optional<std::string> first;
  Json::json_pointer ptr("/pages/0/id");
  // Has to be read before *doc is moved into the state below.
  if (doc->contains(ptr) && (*doc)[ptr].is_string()) first = (*doc)[ptr].get<std::string>();
  // The first book's document is taken over whole; later books add just their "pages" and
  // "sections" to it.
  if (!s.pictureBook) {
    s.pictureBook = std::move(*doc);
    return first;
  }
  Json& pb = *s.pictureBook;
  for (const char* key : {"pages", "sections"}) {
    std::vector<Json> elems;
    if (doc->is_object() && doc->contains(key) && (*doc)[key].is_array())
      for (const auto& e : (*doc)[key]) elems.push_back(e);
    if (pb.is_null() && !elems.empty()) pb = Json::object();
    if (!pb.is_object()) continue;
    if (pb.contains(key) && pb[key].is_array()) {
      for (auto& e : elems) pb[key].push_back(std::move(e));
    } else if (!elems.empty()) {
      pb[key] = Json(std::move(elems));
    }
  }
  return first;
}

// Bytes that aren't UTF-8 are replaced rather than refused, and a blank line separates one book's
// notes from the next.
void lore_notes_rule(MergeState& s, std::string_view bytes) {
  std::string text = trim_unicode(lossy_utf8(bytes, Lossy::EachByte));
  if (text.empty()) return;
  if (!s.loreNotes.empty()) s.loreNotes += "\n\n";
  s.loreNotes += text;
}

// Must run before this book is pushed onto s.books, since an empty s.books is how it knows the
// first book. Suppose book one has an insert with beforeChapterId "" and book two starts with
// chapter c7: the insert then gets "c7". The last book's inserts keep "" and stay at the end.
void book_matter_rule(MergeState& s, const std::string& text, const BookManifest& m) {
  // Counted before this book's inserts are added, so the loop below reaches those of earlier books
  // alone.
  const std::size_t earlier = s.inserts.size();
  if (!text.empty()) {
    if (auto doc = json::parse(text); doc && doc->is_object()) {
      if (doc->contains("parts") && (*doc)["parts"].is_array())
        for (const auto& e : (*doc)["parts"]) s.parts.push_back(e);
      if (doc->contains("inserts") && (*doc)["inserts"].is_array())
        for (const auto& e : (*doc)["inserts"]) s.inserts.push_back(e);
    }
  }
  // An earlier book's insert "at its end" now stands before this book's
  // first chapter; this book's own such inserts wait for the next book.
  if (m.structure.empty() || s.books.empty()) return;
  for (std::size_t i = 0; i < earlier; ++i) {
    auto& ins = s.inserts[i];
    if (ins.is_object() && ins.contains("beforeChapterId") && ins["beforeChapterId"] == "")
      ins["beforeChapterId"] = m.structure.front().id;
  }
}

// Expects the manifest after renaming, so that the chapter ids and the keys inside the settings
// still match.
void chapter_rule(MergeState& s, const BookManifest& m) {
  for (const auto& ch : m.structure) s.chapters.push_back(ch);
  Json settings;
  auto doc = m.extraKeys.find("document");
  if (doc != m.extraKeys.end() && doc->second.is_object() && doc->second.contains("chapterTitles"))
    settings = doc->second["chapterTitles"];
  s.titleLooks.emplace_back(m.structure, std::move(settings));
}

// "document" is kept apart from the other extra keys because finish_document still has to rework
// it once the last book is in.
void document_rule(MergeState& s, const BookManifest& m) {
  Json others = Json::object();
  for (const auto& [k, v] : m.extraKeys) {
    if (k == "document") join_json(s.document, v);
    else others[k] = v;
  }
  join_json(s.other, others);
}

// Compares with base as it grows, so an id that occurs twice in more is also added once.
template <class T>
void append_by_id(std::vector<T>& base, const std::vector<T>& more) {
  for (const auto& e : more)
    if (std::none_of(base.begin(), base.end(), [&](const T& b) { return b.id == e.id; })) base.push_back(e);
}

// The first book supplies the subtitle, synopsis and other single values. Later books add
// characters and board columns, and the lore flag is set if one of them has lore.
void manifest_rule(MergeState& s, const BookManifest& m) {
  if (!s.base) {
    s.base = m;
    return;
  }
  append_by_id(s.base->characters, m.characters);
  append_by_id(s.base->boardColumns, m.boardColumns);
  append_by_id(s.base->argumentBoardColumns, m.argumentBoardColumns);
  s.base->lore.hasContent = s.base->lore.hasContent || m.lore.hasContent;
}

void finish_document(MergeState& s) {
  Json& doc = s.document;
  if (!doc.is_object()) return;
  if (doc.contains("glossary") && doc["glossary"].is_array()) {
    std::set<std::string> seen;
    Json kept = Json::array();
    for (const auto& term : doc["glossary"]) {
      std::string key;
      if (term.is_object() && term.contains("term") && term["term"].is_string())
        key = unicode_lower(trim_unicode(term["term"].get<std::string>()));
      // Terms are compared trimmed and in lower case, so " Elf" and "elf" are one term and the
      // earlier entry stays.
      if (seen.insert(key).second) kept.push_back(term);
    }
    doc["glossary"] = std::move(kept);
  }
  // The first look found becomes the look of the whole book. The pointer leads into titleLooks,
  // which isn't changed here, so it stays valid while doc is rewritten.
  const Json* look = nullptr;
  for (const auto& [chapters, settings] : s.titleLooks)
    if (settings.is_object() && settings.contains("look")) {
      look = &settings["look"];
      break;
    }
  // With no look in the books, chapterTitles stays as document_rule joined it.
  if (!look) return;
  // One shared look would restyle the chapters of the other books. So a chapter without an entry
  // of its own gets one, made from its own book's look and its title; existing entries are kept.
  Json own = Json::object();
  for (const auto& [chapters, settings] : s.titleLooks) {
    for (const auto& ch : chapters) {
      if (settings.is_object() && settings.contains("own") && settings["own"].is_object() &&
          settings["own"].contains(ch.id)) {
        own[ch.id] = settings["own"][ch.id];
        continue;
      }
      Json attrs = Json::object(), marks = Json::array();
      if (settings.is_object()) {
        Json::json_pointer pa("/look/attrs"), pm("/look/marks");
        if (settings.contains(pa)) attrs = settings[pa];
        if (settings.contains(pm)) marks = settings[pm];
      }
      Json content = Json::array();
      if (!ch.title.empty()) content.push_back({{"type", "text"}, {"text", ch.title}, {"marks", marks}});
      own[ch.id] = {{"attrs", attrs}, {"content", content}};
    }
  }
  Json titles = {{"look", *look}, {"own", std::move(own)}};
  doc["chapterTitles"] = std::move(titles);
}

// "Art.PNG" gives "png"; "art" and "art." give "jpg".
std::string lower_extension(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  if (ext.empty() || ext == ".") return "jpg";
  return unicode_lower(lossy_utf8(ext.substr(1), Lossy::EachByte));
}

}  // namespace

Result<FileSet> files_of(const fs::path& book) {
  FileSet out;
  VTRY(walk(book, "", out));
  return out;
}

// sources and manifests run in parallel: manifests[i] belongs to the folder sources[i]. newBook
// should be a folder the caller may delete, because a failure can leave it half written.
Result<MergeResult> fill(const fs::path& root, const fs::path& newBook, const std::string& title,
                         const std::string& kind, const std::vector<std::string>& sources,
                         const std::vector<BookManifest>& manifests, const RedrawnChapters& redrawn) {
  IdSet used;
  FileSet merged;
  MergeState state;
  for (std::size_t i = 0; i < sources.size() && i < manifests.size(); ++i) {
    const std::string& folder = sources[i];
    // A copy, since the structure of a children's book may be replaced below.
    BookManifest m = manifests[i];
    const fs::path src = root / folder;

    VTRY_ASSIGN(FileSet files, files_of(src));
    // effective_files may take these from outside the book folder, but they are filed under kind
    // and name as if they lay in it. The new book thus holds its own copies and can do without a
    // series link.
    for (std::string_view k : kKinds)
      for (const auto& f : effective_files(root, folder, k)) {
        auto bytes = read_file(f);
        if (!bytes) return fail(couldnt_read(f, bytes.error()));
        files[std::string(k) + "/" + file_name_text(f)] = std::move(*bytes);
      }

    // A children's book joining another kind loses its pages and scene files, and the redrawn
    // chapters take the place of its structure.
    if (m.bookType == "children" && kind != "children") {
      files.erase(std::string(kPictureBookFile));
      const std::string scenes = std::string(kScenesFolder) + "/";
      // Sorted paths keep the scene files side by side, so the loop starts at the prefix and stops
      // at the first path without it.
      for (auto it = files.lower_bound(scenes); it != files.end() && it->first.starts_with(scenes);)
        it = files.erase(it);
      auto r = redrawn.find(folder);
      m.structure = r == redrawn.end() ? std::vector<ChapterNode>{} : r->second;
    } else if (m.bookType == "fiction" && kind == "nonfiction") {
      add_scene_breaks(files, m);
    }

    auto matter = read_file(src / kBookMatterFile);
    std::string matterText = matter ? std::move(*matter) : std::string();

    // This text serves both the search for ids and the renaming, so the manifest and the files
    // change by the same map.
    const std::string manifestText = manifest_to_compact(m);
    IdSet sourceIds, shared, structure;
    ids_in(manifestText, sourceIds);
    for (const auto& [path, bytes] : files) {
      ids_in(path, sourceIds);
      auto prev = merged.find(path);
      // The same path with the same bytes means that both books hold the same item, for example
      // one from a common series; its ids are no clash.
      const bool same = prev != merged.end() && prev->second == bytes;
      if (is_valid_utf8(bytes)) {
        ids_in(bytes, sourceIds);
        if (same) ids_in(bytes, shared);
      }
      if (same) ids_in(path, shared);
    }
    for (const auto& ch : m.structure) {
      structure.insert(ch.id);
      for (const auto& sc : ch.scenes) structure.insert(sc.id);
    }

    RenameMap map;
    // An id already used by an earlier book is replaced, unless it comes from an identical file.
    // Chapter and scene ids are replaced even then: if a book and its copy are merged, their
    // scenes must remain two scenes, while a character file equal in both stays one.
    for (const auto& id : sourceIds)
      if (used.count(id) && (structure.count(id) || !shared.count(id))) map.emplace(id, uuid_v4());
    // Records the ids as they stand after renaming, for the comparison with the next book.
    for (const auto& id : sourceIds) {
      auto r = map.find(id);
      used.insert(r == map.end() ? id : r->second);
    }

    // Renaming in the text and parsing afterwards also reaches ids inside extra keys, which the
    // record's fields don't name.
    VTRY_ASSIGN(BookManifest rm, manifest_from_text(renamed(manifestText, map)));

    std::optional<std::string> firstPage;
    for (const auto& [path, bytes] : files) {
      // Path and contents go through one map, so a renamed file and the references to it still
      // agree. Bytes that aren't UTF-8, such as pictures, are copied unchanged.
      std::string newPath = renamed(path, map);
      std::string newBytes = !map.empty() && is_valid_utf8(bytes) ? renamed(bytes, map) : bytes;
      if (newPath == kOutlineFile) {
        outline_rule(state, newBytes, rm.title);
      } else if (newPath == kPictureBookFile) {
        VTRY_ASSIGN(firstPage, picture_book_rule(state, newBytes, rm.title));
      } else if (newPath == "lore.md") {
        lore_notes_rule(state, newBytes);
      } else if (auto prev = merged.find(newPath); prev == merged.end()) {
        merged.emplace(std::move(newPath), std::move(newBytes));
      } else if (prev->second != newBytes) {
        // Same path, different contents: two JSON files are joined with the earlier one's values
        // in front; otherwise the earlier file stays.
        auto a = json::parse(prev->second);
        auto b = json::parse(newBytes);
        if (a && b) {
          join_json(*a, *b);
          prev->second = json::write_pretty(*a);
        }
      }
    }

    std::optional<std::string> coverPath;
    if (rm.coverImage.kind == "uploaded" && rm.coverImage.path && is_safe_relative(*rm.coverImage.path)) {
      if (auto bytes = read_file(src / *rm.coverImage.path)) {
        // The cover goes under a name with a fresh id, so the covers of several books can lie side
        // by side.
        coverPath = "manuscript/volume-cover-" + uuid_v4() + "." + lower_extension(*rm.coverImage.path);
        merged[*coverPath] = std::move(*bytes);
      }
    }

    // Needs to stand before the push_back onto state.books below, which book_matter_rule uses to
    // recognise the first book.
    book_matter_rule(state, renamed(matterText, map), rm);
    MergedPart part;
    part.title = rm.title;
    part.revaro = rm.revaro;
    for (const auto& ch : rm.structure) part.chapterIds.push_back(ch.id);
    part.coverPath = coverPath;
    part.coverSeed = rm.coverImage.generatedSeed ? generated_seed_to_value(*rm.coverImage.generatedSeed) : Json();
    part.firstPageId = firstPage;
    state.books.push_back(std::move(part));
    chapter_rule(state, rm);
    document_rule(state, rm);
    manifest_rule(state, rm);
  }
  // Has to come before the move out of base, which would be undefined on an empty optional.
  if (!state.base) return fail("No books to put together.");

  BookManifest out = std::move(*state.base);
  out.id = uuid_v4();
  out.title = title;
  out.bookType = kind;
  out.createdAt = out.updatedAt = now_rfc3339();
  out.structure = state.chapters;
  // The new book opens at its first chapter and that chapter's first scene, where there are any.
  out.lastEditPosition = {};
  if (!out.structure.empty()) {
    out.lastEditPosition.chapterId = out.structure.front().id;
    if (!out.structure.front().scenes.empty()) out.lastEditPosition.sceneId = out.structure.front().scenes.front().id;
  }
  out.series.reset();
  out.wordGoal.reset();
  out.isSample = false;
  // Must run before state.document is copied into the extra keys below.
  finish_document(state);
  // The first book's extra keys are dropped here because state.other and state.document already
  // hold them, joined with those of the other books.
  out.extraKeys.clear();
  for (const auto& [k, v] : state.other.items()) out.extraKeys[k] = v;
  if (!state.document.is_null()) out.extraKeys["document"] = state.document;

  if (state.outline) merged[std::string(kOutlineFile)] = json::write_pretty(*state.outline);
  if (state.pictureBook) merged[std::string(kPictureBookFile)] = json::write_pretty(*state.pictureBook);
  if (!state.loreNotes.empty()) merged["lore.md"] = state.loreNotes;

  for (const auto& [path, bytes] : merged) {
    fs::path target = newBook / path;
    VTRY(create_dirs(target.parent_path()));
    VTRY(atomic_write_text(target, bytes));
  }
  // The manifest comes last, so has_manifest turns true for the new folder after its other files
  // are in place. Stamp::Keep leaves updatedAt equal to createdAt.
  VTRY(write_manifest_file(newBook, out, Stamp::Keep));

  MergeResult result;
  result.manifest = std::move(out);
  result.folderName = file_name_text(newBook);
  result.books = std::move(state.books);
  result.parts = std::move(state.parts);
  result.inserts = std::move(state.inserts);
  return result;
}

// The checks on names, manifests and redrawn chapters all come before a folder is reserved, so a
// refused request leaves nothing on disk.
Result<MergeResult> merge_projects(AppHandle& app, const std::string& title, const std::vector<std::string>& sources,
                                   const std::optional<RedrawnChapters>& redrawnArg) {
  VTRY_ASSIGN(auto root, tamsu_root_dir(app));
  const RedrawnChapters redrawn = redrawnArg.value_or(RedrawnChapters{});
  if (sources.size() < 2) return fail("Choose at least two books to put together.");
  std::vector<BookManifest> manifests;
  for (const auto& s : sources) {
    // Checked before the name is joined to the library root, so a source can't lead to another
    // folder.
    if (!is_plain_name(s)) return fail(std::string(kInvalidProjectPath));
    auto m = read_manifest_file(root / s);
    // A book renamed or removed since the list was shown is simply not there.
    if (!m && m.error().is(ErrorKind::NotFound))
      return fail(ErrorKind::NotFound,
                  "Couldn't read " + s + ": there is no such book in the library (it may have been renamed or removed).");
    if (!m) return fail("Couldn't read " + s + ": " + m.error());
    manifests.push_back(std::move(*m));
  }
  // Books of one kind keep that kind; a mixture, such as fiction with children, becomes
  // nonfiction.
  std::string kind = manifests.front().bookType;
  for (const auto& m : manifests)
    if (m.bookType != kind) kind = "nonfiction";
  if (kind != "children")
    for (std::size_t i = 0; i < sources.size(); ++i)
      if (manifests[i].bookType == "children" && !redrawn.count(sources[i]))
        return fail("A children's book needs its pages redrawn before it can join a book of another kind.");

  auto reserved = reserve_project_dir(root, title);
  const fs::path dir = reserved.path;
  if (auto made = create_dirs(dir / kScenesFolder); !made) {
    // Deletes the folder just when the reservation made it; otherwise something found at that path
    // might not belong to this merge.
    if (reserved.created) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
    return fail(made.error());
  }
  // From here the folder is ours (reserved, or made just now where nothing was).
  auto result = fill(root, dir, title, kind, sources, manifests, redrawn);
  if (!result) {
    // A failed clean-up is ignored so that the caller sees the error from fill.
    std::error_code ec;
    fs::remove_all(dir, ec);
    return fail(result.error());
  }
  return result;
}

namespace {
const ipc::ModuleRegistrar merge_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("merge_projects", Mode::Blocking, &merge_projects, App{}, Arg<std::string>("title"),
                      Arg<std::vector<std::string>>("sources"), Arg<std::optional<RedrawnChapters>>("redrawn")));
});
}  // namespace

}  // namespace vernaco::commands
