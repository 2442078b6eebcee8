#pragma once
// Series: books that share their characters, lore or research through one
// series store ("_series"/<id>/<kind> in the library root). Where a book's
// kind folder is now is decided in book_files.hpp; every store asks on every
// call and caches nothing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/book_files.hpp"
#include "commands/manifest.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

namespace fs = std::filesystem;

// A series id names a store only when it is non-empty and made of ASCII
// letters, digits, "-" and "_".
bool is_series_id(std::string_view id);

// ---- series listing --------------------------------------------------------

struct SeriesFile {
  std::string id;
  std::string name;
  static const json::RecordDef<SeriesFile>& record_def();
};

struct SeriesBook {
  std::string folderName;
  std::string title;
  std::uint32_t number = 0;
  std::string bookType;
  SeriesLinks links;
  static const json::RecordDef<SeriesBook>& record_def();
};

struct SeriesInfo {
  std::string id;
  std::string name;
  std::vector<SeriesBook> books;
  static const json::RecordDef<SeriesInfo>& record_def();
};

Result<std::vector<SeriesInfo>> list_series(AppHandle& app);

// ---- series membership -----------------------------------------------------

struct SeriesRequest {
  std::optional<std::string> seriesId;
  std::optional<std::string> newSeriesName;
  std::uint32_t number = 0;
  SeriesLinks links;
  std::optional<std::string> importFrom;
  std::optional<SeriesLinks> importKinds;
  static const json::RecordDef<SeriesRequest>& record_def();
};

struct SeriesChange {
  BookManifest manifest;
  std::uint32_t copied = 0;
  std::vector<std::string> duplicateNames;
  static const json::RecordDef<SeriesChange>& record_def();
};

// The kinds a book may share: research for "nonfiction", else characters
// and lore.
std::vector<std::string_view> shareable_kinds(std::string_view bookType);

Result<SeriesChange> set_series_in(const fs::path& root, const BookFolder& folderName,
                                   const std::optional<SeriesRequest>& request);
Result<SeriesChange> set_book_series(AppHandle& app, const BookFolder& folderName,
                                     const std::optional<SeriesRequest>& request);

// Copies each file whose name the destination lacks (contents and permission
// bits); counts the ".json" items and notes the item names the destination
// already had. Creates the destination.
Result<std::uint32_t> copy_files_missing(const std::vector<fs::path>& files, const fs::path& dest,
                                         std::vector<std::string>& duplicateNames);

// The regular files the book sees for a kind now: its own kind folder's,
// then the shared store's whose names the local folder lacks.
std::vector<fs::path> effective_files(const fs::path& root, const BookFolder& folderName, std::string_view kind);

// The trimmed, lower-cased "name" (else "title") of an item file, or none.
std::optional<std::string> item_name(const fs::path& file);

}  // namespace vernaco::commands
