#pragma once
// What a book folder holds and where each part lies. Every file and folder
// name of a book is named here once; every path into a book is made here,
// from a book folder whose name was checked when it was decoded.
//
//   <library root>/<title>.tamsuproj/     one book (`BookFolder`)
//     manifest.json                       the book record (structure, series)
//     scenes/<scene id>.json              one file per scene
//     history/<scene id>/<ms>.json        earlier versions of a scene
//     characters/ lore/ research/         one "<id>.json" per item; shared
//                                         kinds live in the series store
//     lore/<entry>.fmgmap, .tmap, ...      map files beside their lore entry
//     beats/ arguments/                   one card file per beat / argument
//     cover.jpg, cover/<kind>.tcc         the cover and its designs
//     book-matter.json book-notes.json comments.json audiobook-cast.json
//     relationships.json freeform.json outline.json picturebook.json
//     manuscript/                         picture-book pages
//   <library root>/_series/<id>/series.json and /<kind>/   a series store
//   <library root>/.trash/                books moved out of the library
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_handle.hpp"
#include "core/fs_util.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

namespace fs = std::filesystem;

// ---- names inside a book folder ---------------------------------------------

inline constexpr std::string_view kBookExtension = ".tamsuproj";
inline constexpr std::string_view kManifestFile = "manifest.json";
inline constexpr std::string_view kScenesFolder = "scenes";
inline constexpr std::string_view kHistoryFolder = "history";
// Inside the history folder: copies of files a remote change removed.
inline constexpr std::string_view kRemovedCopiesFolder = ".removed";
inline constexpr std::string_view kCharactersFolder = "characters";
inline constexpr std::string_view kLoreFolder = "lore";
inline constexpr std::string_view kResearchFolder = "research";
// The kinds a book may share with its series, in this order.
inline constexpr std::string_view kKinds[] = {kCharactersFolder, kLoreFolder, kResearchFolder};
inline constexpr std::string_view kBeatsFolder = "beats";
inline constexpr std::string_view kArgumentsFolder = "arguments";
inline constexpr std::string_view kCoverFile = "cover.jpg";
inline constexpr std::string_view kCoverDesignsFolder = "cover";
inline constexpr std::string_view kBookMatterFile = "book-matter.json";
inline constexpr std::string_view kBookNotesFile = "book-notes.json";
inline constexpr std::string_view kBookCommentsFile = "comments.json";
inline constexpr std::string_view kAudiobookCastFile = "audiobook-cast.json";
inline constexpr std::string_view kRelationshipsFile = "relationships.json";
inline constexpr std::string_view kFreeformFile = "freeform.json";
inline constexpr std::string_view kOutlineFile = "outline.json";
inline constexpr std::string_view kPictureBookFile = "picturebook.json";
inline constexpr std::string_view kManuscriptFolder = "manuscript";
// Every item of a kind folder, every scene and every snapshot.
inline constexpr std::string_view kItemExtension = ".json";

// ---- names in the library root ---------------------------------------------

inline constexpr std::string_view kSeriesFolder = "_series";
inline constexpr std::string_view kSeriesFile = "series.json";
inline constexpr std::string_view kTrashFolder = ".trash";

// The refusal of a folder name that is not one plain name.
inline constexpr std::string_view kInvalidProjectPath = "Invalid project path";
// The refusal of a folder name that is not shareable().
inline constexpr std::string_view kInvalidBookFolder = "Invalid book folder";

// ---- the checked book folder -----------------------------------------------

// A `folderName` from the interface, checked once when it is made: usable as
// a path only when it is one plain folder name. Building one never fails, so
// each command still reports its own checks in its own order; the first use
// as a path fails with "Invalid project path".
class BookFolder {
 public:
  BookFolder() = default;
  BookFolder(std::string name) : name_(std::move(name)), plain_(is_plain_name(name_)) {}
  BookFolder(std::string_view name) : BookFolder(std::string(name)) {}
  BookFolder(const char* name) : BookFolder(std::string(name)) {}

  const std::string& name() const { return name_; }
  operator std::string_view() const { return name_; }
  bool plain() const { return plain_; }
  // The rule of the shared-book, exchange and cloud-backup commands,
  // stricter than plain(): not empty and no "..", "/", "\\" or NUL anywhere,
  // so a title with an ellipsis is refused there as well.
  bool shareable() const;
  friend bool operator==(const BookFolder& a, std::string_view b) { return a.name_ == b; }

  Status check() const;
  // root / name, once the name is checked.
  Result<fs::path> in(const fs::path& root) const;
  // The book folder in the library root (the root is created on first use).
  Result<fs::path> dir(AppHandle& app) const;

 private:
  std::string name_;
  bool plain_ = false;
};

// ---- paths inside a book -----------------------------------------------------

// <book>/manifest.json: commands/manifest.hpp, its one reader and writer.
// <book>/scenes/<scene id>.json: the scene id is checked before the folder.
Result<fs::path> scene_path(AppHandle& app, const BookFolder& folderName, std::string_view sceneId);
// <book>/history/<scene id>: the scene id is checked before the folder.
Result<fs::path> history_dir(AppHandle& app, const BookFolder& folderName, std::string_view sceneId);
// "scenes/<scene id>.json": a scene's path relative to its book folder.
std::string scene_entry(std::string_view sceneId);
// Whether a book-relative path names a scene file: "scenes/" ... ".json"
// (what lies between is the caller's to check).
bool is_scene_entry(std::string_view path);
// <book>/cover/<kind>.tcc (the kind is checked by the caller).
Result<fs::path> cover_design_path(AppHandle& app, const BookFolder& folderName, std::string_view kind);

// ---- folders made by writers ---------------------------------------------------

// Creates `dir` and the folders between it and `base`, which must already be
// a folder: writers fill in the sub-folders of a book (or a series store, or
// the library root), never bring back a book folder that was renamed or
// removed meanwhile, which the shelf would not show. A missing `base` fails
// with its I/O error, as a scene written there does; `dir` must lie at or
// below `base`.
Status create_dirs_within(const fs::path& base, const fs::path& dir);
// The same for a folder of items: `dir` is one folder inside its owner (a
// kind folder, "cover", "notes" ...), and that owner must exist. A series
// store ("_series/<id>/<kind>") is the exception: every book of the series
// reads through it, so it is made again from the library root when missing.
Status create_item_dir(const fs::path& dir);

// ---- kind folders and the series store (paths only) --------------------------

// Whether a name is one of the three kinds.
bool is_kind(std::string_view name);

// root/"_series"/seriesId/kind: a pure path computation, no checks.
fs::path store_dir(const fs::path& root, std::string_view seriesId, std::string_view kind);
// root/"_series"/seriesId/"series.json".
fs::path series_file(const fs::path& root, std::string_view seriesId);

// root/folderName/kind. Fails with the library root's text, or with
// "Invalid project path" for a folder name (or kind) that is not one plain
// name.
Result<fs::path> local_dir(AppHandle& app, const BookFolder& folderName, std::string_view kind);

// Which kind folder a book uses now (its own or its series store's) reads
// the book's manifest: commands/kind_folders.hpp.

}  // namespace vernaco::commands

namespace vernaco::json {

// Decoded like any text; the check travels with the value.
template <>
struct Codec<commands::BookFolder> {
  static DStatus decode(Decoder& d, commands::BookFolder& out) {
    std::string name;
    if (auto r = Codec<std::string>::decode(d, name); !r) return r;
    out = commands::BookFolder(std::move(name));
    return {};
  }
  static void encode(Writer& w, const commands::BookFolder& v) { Codec<std::string>::encode(w, v.name()); }
};
template <>
struct ShapeOf<commands::BookFolder> {
  static Json get() { return "string"; }
};

}  // namespace vernaco::json
