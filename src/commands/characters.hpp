#pragma once
// A book's characters: one `CharacterFile` per file ("<id>.json") in the
// book's characters folder, or in the series store when the book shares its
// characters with its series. Unknown top-level keys of a character survive
// every rewrite.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/book_files.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands::characters {

namespace fs = std::filesystem;

inline constexpr std::string_view kKind = kCharactersFolder;
inline constexpr std::string_view kNotSharing = "This book isn't sharing its characters.";

struct CharacterField {
  std::string key;
  std::string label;
  std::string value;
  std::optional<std::string> section;  // written as null when none
  static const json::RecordDef<CharacterField>& record_def();
};

struct CharacterFile {
  std::uint32_t schemaVersion = 0;
  std::string id;
  std::string name;
  std::vector<CharacterField> fields;
  std::optional<std::string> portraitPath;  // written as null when none
  std::optional<std::string> seriesOrigin;  // left out when none
  bool shared = false;                      // left out when false
  json::Json::object_t extra;               // unknown keys, written last, sorted
  static const json::RecordDef<CharacterFile>& record_def();
};

// The folder a character with this id lives in: the book's own folder when
// it holds "<id>.json", else the series store's when the book shares
// characters, else the book's own. Creates nothing.
Result<fs::path> home_for(AppHandle& app, const BookFolder& folderName, std::string_view id);

// Every readable character of a folder in listing order; never fails.
std::vector<CharacterFile> read_dir_characters(const fs::path& dir);

// The book's characters, then the series' whose ids the book lacks (marked
// shared), sorted stably by name (byte order).
Result<std::vector<CharacterFile>> list_characters(AppHandle& app, const BookFolder& folderName);
// Writes the character into its home folder (creating it); `shared` is
// cleared. Also used by the sample books.
Status write_character(AppHandle& app, const BookFolder& folderName, CharacterFile character);
Status delete_character(AppHandle& app, const BookFolder& folderName, const std::string& characterId);
// inBook: into the book's own folder even when the book shares characters.
Status restore_character(AppHandle& app, const BookFolder& folderName, CharacterFile character, bool inBook);
// Copies a series character (and its portrait) into the book.
Result<CharacterFile> make_character_local(AppHandle& app, const BookFolder& folderName,
                                           const std::string& characterId);

}  // namespace vernaco::commands::characters
