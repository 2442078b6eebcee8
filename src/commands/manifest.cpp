/*
 * Ties the book record and its nested records to JSON through tables of fields, and moves that
 * JSON to and from disk. A read goes from the file's bytes through the BookManifest table to a
 * record; a save may stamp the record, then turns it into pretty text and replaces the file. The
 * functions ending in _value on a book path skip the table and carry plain JSON. The two commands
 * at the end resolve the interface's folder name and then use the same path-based functions as the
 * rest of the program.
 */
#include "commands/manifest.hpp"

#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands {

using json::field;
using json::field_omit_none;
using json::Presence;
using json::RecordDef;

// The table is a function-local static: it is built on the first call, that building is
// thread-safe in C++, and the returned reference stays valid afterwards. Nested records reach each
// other's tables through such calls, so the order in which source files are initialised doesn't
// matter.
const RecordDef<SceneNode>& SceneNode::record_def() {
  static const RecordDef<SceneNode> def{"SceneNode",
                                        {field("id", &SceneNode::id), field("title", &SceneNode::title)}};
  return def;
}

const RecordDef<ChapterNode>& ChapterNode::record_def() {
  static const RecordDef<ChapterNode> def{
      "ChapterNode",
      {field("id", &ChapterNode::id), field("title", &ChapterNode::title), field("scenes", &ChapterNode::scenes)}};
  return def;
}

const RecordDef<GeneratedSeed>& GeneratedSeed::record_def() {
  static const RecordDef<GeneratedSeed> def{
      "GeneratedSeed",
      {field("gradientFrom", &GeneratedSeed::gradientFrom), field("gradientTo", &GeneratedSeed::gradientTo)}};
  return def;
}

// When books are merged, a file is taken from path if kind is "uploaded", while generatedSeed is
// handed on whenever it holds something, whatever the kind.
const RecordDef<CoverImage>& CoverImage::record_def() {
  static const RecordDef<CoverImage> def{"CoverImage",
                                         {field("kind", &CoverImage::kind), field("path", &CoverImage::path),
                                          field("generatedSeed", &CoverImage::generatedSeed)}};
  return def;
}

const RecordDef<LastEditPosition>& LastEditPosition::record_def() {
  static const RecordDef<LastEditPosition> def{
      "LastEditPosition",
      {field("chapterId", &LastEditPosition::chapterId), field("sceneId", &LastEditPosition::sceneId)}};
  return def;
}

const RecordDef<CharacterSummary>& CharacterSummary::record_def() {
  static const RecordDef<CharacterSummary> def{
      "CharacterSummary", {field("id", &CharacterSummary::id), field("name", &CharacterSummary::name)}};
  return def;
}

const RecordDef<LoreMarker>& LoreMarker::record_def() {
  static const RecordDef<LoreMarker> def{"LoreMarker", {field("hasContent", &LoreMarker::hasContent)}};
  return def;
}

const RecordDef<BoardColumn>& BoardColumn::record_def() {
  // Built inside a lambda because the collapsed field needs its omit rule set before it is copied
  // into the table.
  static const RecordDef<BoardColumn> def = [] {
    // A save leaves this key out when it is false, so a load has to accept its absence; hence
    // Presence::Default.
    auto collapsed = field("collapsed", &BoardColumn::collapsed, Presence::Default);
    collapsed.omit = [](const BoardColumn& c) { return !c.collapsed; };
    return RecordDef<BoardColumn>{"BoardColumn",
                                  {field("id", &BoardColumn::id), field("title", &BoardColumn::title),
                                   field_omit_none("color", &BoardColumn::color), collapsed}};
  }();
  return def;
}

const RecordDef<SeriesLinks>& SeriesLinks::record_def() {
  static const RecordDef<SeriesLinks> def{"SeriesLinks",
                                          {field("characters", &SeriesLinks::characters, Presence::Default),
                                           field("lore", &SeriesLinks::lore, Presence::Default),
                                           field("research", &SeriesLinks::research, Presence::Default)}};
  return def;
}

// seriesId has no default here, unlike number and links: a membership that names no series would
// mean nothing.
const RecordDef<SeriesMembership>& SeriesMembership::record_def() {
  static const RecordDef<SeriesMembership> def{"SeriesMembership",
                                               {field("seriesId", &SeriesMembership::seriesId),
                                                field("number", &SeriesMembership::number, Presence::Default),
                                                field("links", &SeriesMembership::links, Presence::Default)}};
  return def;
}

// Keys without a field in this table land in extraKeys, so giving such a key its own field moves
// it out of there, and code that looks it up in extraKeys, as the merge does with "document", must
// change too.
const RecordDef<BookManifest>& BookManifest::record_def() {
  using M = BookManifest;
  static const RecordDef<M> def{
      "BookManifest",
      {
          field("schemaVersion", &M::schemaVersion),
          field("id", &M::id),
          field("title", &M::title),
          field("subtitle", &M::subtitle),
          field("revaro", &M::revaro),
          field("synopsis", &M::synopsis),
          field("coverImage", &M::coverImage),
          field("createdAt", &M::createdAt),
          field("updatedAt", &M::updatedAt),
          field("lastEditPosition", &M::lastEditPosition),
          field("structure", &M::structure),
          field("characters", &M::characters),
          field("lore", &M::lore),
          field("isSample", &M::isSample, Presence::Default),
          field("boardColumns", &M::boardColumns, Presence::Default),
          field("argumentBoardColumns", &M::argumentBoardColumns, Presence::Default),
          json::with_default<M>(field("bookType", &M::bookType), [](M& m) { m.bookType = default_book_type(); }),
          field_omit_none("series", &M::series),
          field_omit_none("wordGoal", &M::wordGoal),
      },
      &M::extraKeys,
      /*object_only=*/true};
  return def;
}

// The member initialiser of BookManifest::bookType spells the same word, so the two have to change
// together.
std::string default_book_type() { return "fiction"; }

Result<BookManifest> manifest_from_text(std::string_view text) { return json::from_text<BookManifest>(text); }
Result<BookManifest> manifest_from_bytes(std::string_view bytes) { return json::from_text<BookManifest>(bytes); }
Result<BookManifest> manifest_from_value(const json::Json& value) { return json::from_value<BookManifest>(value); }

std::string manifest_to_pretty(const BookManifest& m) { return json::to_pretty(m); }
std::string manifest_to_compact(const BookManifest& m) { return json::to_compact(m); }
json::Json manifest_to_value(const BookManifest& m) { return json::to_value(m); }

// The two keys must stay the same as in GeneratedSeed's table, since this value stands beside
// manifests written through it.
json::Json generated_seed_to_value(const GeneratedSeed& s) {
  return json::Json{{"gradientFrom", s.gradientFrom}, {"gradientTo", s.gradientTo}};
}

fs::path manifest_file(const fs::path& book) { return book / kManifestFile; }

bool is_manifest_name(std::string_view name) { return name == kManifestFile; }

// Tells that the file is there, not that it parses; a damaged manifest still counts.
bool has_manifest(const fs::path& book) { return path_exists(manifest_file(book)); }

// The error of read_file goes up unchanged, and merge_projects depends on that: it asks for
// ErrorKind::NotFound to tell a vanished book from a damaged one.
Result<BookManifest> read_manifest_file(const fs::path& book) {
  VTRY_ASSIGN(auto bytes, read_file(manifest_file(book)));
  return manifest_from_bytes(bytes);
}

Result<BookManifest> read_manifest_in(const fs::path& root, const BookFolder& folderName) {
  VTRY_ASSIGN(auto dir, folderName.in(root));
  return read_manifest_file(dir);
}

// With book "Tale" the name opened is "Tale/manifest.json", looked up from the open folder instead
// of from a full path.
Result<BookManifest> read_manifest_at(int dir, const std::string& book) {
  const std::string rel = book + "/" + std::string(kManifestFile);
  VTRY_ASSIGN(auto bytes, read_file_at(dir, rel.c_str()));
  return manifest_from_bytes(bytes);
}

// The stamp has to come before the text is made, or the file would carry the old time. If the
// write then fails, the caller's record already holds the new time although the file doesn't.
Status write_manifest_file(const fs::path& book, BookManifest& manifest, Stamp stamp) {
  if (stamp == Stamp::Now) manifest.updatedAt = now_rfc3339();
  return atomic_write_text(manifest_file(book), manifest_to_pretty(manifest));
}

// Checks JSON syntax alone: an array parses here, though the BookManifest table is marked as
// taking objects only.
Result<json::Json> read_manifest_value(const fs::path& book) {
  VTRY_ASSIGN(auto bytes, read_file(manifest_file(book)));
  return json::parse(bytes);
}

Status write_manifest_value(const fs::path& book, const json::Json& value) {
  return atomic_write_text(manifest_file(book), json::write_pretty(value));
}

Result<BookManifest> read_manifest(AppHandle& app, const BookFolder& folderName) {
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  return read_manifest_file(dir);
}

// The record is taken by value, so the new updatedAt stays in this copy; the caller gets a status
// and has to read the manifest again to see the time.
Status write_manifest(AppHandle& app, const BookFolder& folderName, BookManifest manifest) {
  VTRY_ASSIGN(auto dir, folderName.dir(app));
  return write_manifest_file(dir, manifest, Stamp::Now);
}

namespace {

// A static object whose construction hands over the commands at program start. The quoted argument
// names are the keys the interface sends, so renaming one here breaks its calls.
const ipc::ModuleRegistrar manifest_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("read_manifest", Mode::Blocking, &read_manifest, App{}, Arg<BookFolder>("folderName")));
  t.push_back(command("write_manifest", Mode::Blocking, &write_manifest, App{}, Arg<BookFolder>("folderName"),
                      Arg<BookManifest>("manifest")));
});

}  // namespace
}  // namespace vernaco::commands
