#pragma once
// Putting two or more books together into a new one. The sources are only
// read; every file of the new book is gathered in memory first and written
// at the end, manifest.json last.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "commands/manifest.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

namespace fs = std::filesystem;

struct MergedPart {
  std::string title;
  std::string revaro;
  std::vector<std::string> chapterIds;
  std::optional<std::string> coverPath;
  json::Json coverSeed;  // {"gradientFrom","gradientTo"} or null
  std::optional<std::string> firstPageId;
  static const json::RecordDef<MergedPart>& record_def();
};

struct MergeResult {
  BookManifest manifest;
  std::string folderName;
  std::vector<MergedPart> books;
  std::vector<json::Json> parts;
  std::vector<json::Json> inserts;
  static const json::RecordDef<MergeResult>& record_def();
};

// Book-relative path ("/" separated) to the file's bytes, in byte order.
using FileSet = std::map<std::string, std::string>;
using IdSet = std::unordered_set<std::string>;
using RenameMap = std::unordered_map<std::string, std::string>;
using RedrawnChapters = std::map<std::string, std::vector<ChapterNode>>;

// 36 characters, "-" at the 9th, 14th, 19th and 24th, hex digits elsewhere.
bool is_uuid_shaped(std::string_view s);
// Adds every UUID-shaped run of the bytes (found left to right, never
// overlapping) to the set.
void ids_in(std::string_view bytes, IdSet& ids);
// Every occurrence of an old id replaced by its new id, in one pass.
std::string renamed(std::string_view text, const RenameMap& map);

// Folds `incoming` into `target`: arrays joined element by element (by a
// string "id", else by the whole value), objects key by key, null filled;
// any other conflict keeps the target.
void join_json(json::Json& target, const json::Json& incoming);

// The files of a book folder, without the manifest, book matter, history,
// covers, set-aside and hidden entries and the three kind folders. Links to
// folders are never followed.
Result<FileSet> files_of(const fs::path& book);

Result<MergeResult> fill(const fs::path& root, const fs::path& newBook, const std::string& title,
                         const std::string& kind, const std::vector<std::string>& sources,
                         const std::vector<BookManifest>& manifests, const RedrawnChapters& redrawn);

Result<MergeResult> merge_projects(AppHandle& app, const std::string& title, const std::vector<std::string>& sources,
                                   const std::optional<RedrawnChapters>& redrawn);

}  // namespace vernaco::commands
