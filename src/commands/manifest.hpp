#pragma once
// The book record kept as manifest.json in every book folder, its nested
// records, and the readers and writers every other store goes through.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/book_files.hpp"
#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

struct SceneNode {
  std::string id;
  std::string title;
  static const json::RecordDef<SceneNode>& record_def();
};

struct ChapterNode {
  std::string id;
  std::string title;
  std::vector<SceneNode> scenes;
  static const json::RecordDef<ChapterNode>& record_def();
};

struct GeneratedSeed {
  std::string gradientFrom;
  std::string gradientTo;
  static const json::RecordDef<GeneratedSeed>& record_def();
};

struct CoverImage {
  std::string kind;
  std::optional<std::string> path;
  std::optional<GeneratedSeed> generatedSeed;
  static const json::RecordDef<CoverImage>& record_def();
};

struct LastEditPosition {
  std::optional<std::string> chapterId;
  std::optional<std::string> sceneId;
  static const json::RecordDef<LastEditPosition>& record_def();
};

struct CharacterSummary {
  std::string id;
  std::string name;
  static const json::RecordDef<CharacterSummary>& record_def();
};

struct LoreMarker {
  bool hasContent = false;
  static const json::RecordDef<LoreMarker>& record_def();
};

struct BoardColumn {
  std::string id;
  std::string title;
  std::optional<std::string> color;  // left out when none
  bool collapsed = false;            // left out when false
  static const json::RecordDef<BoardColumn>& record_def();
};

struct SeriesLinks {
  bool characters = false;
  bool lore = false;
  bool research = false;
  static const json::RecordDef<SeriesLinks>& record_def();
};

struct SeriesMembership {
  std::string seriesId;
  std::uint32_t number = 0;
  SeriesLinks links;
  static const json::RecordDef<SeriesMembership>& record_def();
};

struct BookManifest {
  std::uint32_t schemaVersion = 0;
  std::string id;
  std::string title;
  std::string subtitle;
  std::string revaro;
  std::string synopsis;
  CoverImage coverImage;
  std::string createdAt;
  std::string updatedAt;
  LastEditPosition lastEditPosition;
  std::vector<ChapterNode> structure;
  std::vector<CharacterSummary> characters;
  LoreMarker lore;
  bool isSample = false;
  std::vector<BoardColumn> boardColumns;
  std::vector<BoardColumn> argumentBoardColumns;
  std::string bookType = "fiction";
  std::optional<SeriesMembership> series;  // written only when present
  std::optional<std::uint32_t> wordGoal;   // written only when present
  // Top-level keys the back end does not know; written back after the
  // known ones, sorted by key, so the interface's own keys survive saves.
  json::Json::object_t extraKeys;
  static const json::RecordDef<BookManifest>& record_def();
};

// "fiction": the book type of a manifest that names none.
std::string default_book_type();

// The three readers accept and refuse the same inputs. Text and bytes errors
// end in " at line L column C"; the value reader's carry no position.
Result<BookManifest> manifest_from_text(std::string_view text);
Result<BookManifest> manifest_from_bytes(std::string_view bytes);
Result<BookManifest> manifest_from_value(const json::Json& value);

// The bytes of manifest.json (two-space indent, no trailing newline).
std::string manifest_to_pretty(const BookManifest& m);
std::string manifest_to_compact(const BookManifest& m);
// The manifest as a parsed value (extra keys included).
json::Json manifest_to_value(const BookManifest& m);

// {"gradientFrom":..,"gradientTo":..}, for code that holds a manifest as a
// generic JSON value.
json::Json generated_seed_to_value(const GeneratedSeed& s);

// ---- the file ---------------------------------------------------------------
// Every read and write of manifest.json goes through these.

// Whether a save sets updatedAt: the saves of a record sent by the interface,
// and the changes of a book's content, stamp the current UTC time; every
// other rewrite keeps the stored value.
enum class Stamp { Now, Keep };

// <book>/manifest.json.
std::filesystem::path manifest_file(const std::filesystem::path& book);
// Whether a name inside a book folder is its manifest.
bool is_manifest_name(std::string_view name);
// Whether <book>/manifest.json is there (links followed).
bool has_manifest(const std::filesystem::path& book);

// The manifest of a book folder; read or parse errors as their text.
Result<BookManifest> read_manifest_file(const std::filesystem::path& book);
// The same for root/folderName, after the folder name is checked.
Result<BookManifest> read_manifest_in(const std::filesystem::path& root, const BookFolder& folderName);
// The same relative to an open folder (`book` relative to `dir`, or
// AT_FDCWD and any path), so a library walk resolves two names per book.
Result<BookManifest> read_manifest_at(int dir, const std::string& book);
// Replaces the file atomically (pretty JSON); the book folder must exist.
// A stamp lands in `manifest` too, so the caller holds what was written.
Status write_manifest_file(const std::filesystem::path& book, BookManifest& manifest, Stamp stamp);

// The file as a generic JSON value, for code that keeps keys it does not
// know as they are; the writer takes it as it is (nothing is stamped).
Result<json::Json> read_manifest_value(const std::filesystem::path& book);
Status write_manifest_value(const std::filesystem::path& book, const json::Json& value);

// The manifest of a book folder named by the interface.
Result<BookManifest> read_manifest(AppHandle& app, const BookFolder& folderName);
// Stamps updatedAt with the current UTC time and replaces the file
// atomically. The book folder must exist already.
Status write_manifest(AppHandle& app, const BookFolder& folderName, BookManifest manifest);

}  // namespace vernaco::commands
