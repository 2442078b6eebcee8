#pragma once
// A book's lore: one entry file per lore entry in the book's lore folder
// (the series store's when the book shares its lore), the collections file
// and three configuration documents beside them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/book_files.hpp"
#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

struct LoreField {
  std::string key;
  std::string label;
  std::string value;
  static const json::RecordDef<LoreField>& record_def();
};

// A fact: like a field, but its value may be left out.
struct LoreFact {
  std::string key;
  std::string label;
  std::string value;
  static const json::RecordDef<LoreFact>& record_def();
};

struct LoreDenomination {
  std::string id;
  std::string name;
  double value = 0;
  static const json::RecordDef<LoreDenomination>& record_def();
};

struct LorePrice {
  std::string id;
  std::string item;
  double price = 0;
  std::optional<std::string> denom;
  static const json::RecordDef<LorePrice>& record_def();
};

struct LoreEntry {
  std::uint32_t schemaVersion = 0;
  std::string id;
  std::string category;
  std::optional<std::string> mapKind;
  std::string title;
  std::string updatedAt;
  std::string notes;
  std::optional<std::string> displayDate;
  std::optional<std::string> sortKey;
  std::optional<std::string> track;
  std::optional<std::string> claimedAccount;
  std::optional<std::string> actualAccount;
  std::vector<LoreField> fields;
  std::vector<std::string> images;
  // From here on, keys are written only when they hold something.
  std::optional<json::Json> body;
  std::optional<std::int64_t> order;
  std::optional<std::string> sectionType;
  std::optional<std::string> icon;
  std::optional<std::string> coverImage;
  std::optional<std::string> tagline;
  std::vector<std::string> tags;
  std::vector<std::string> aliases;
  std::vector<LoreFact> facts;
  std::optional<bool> pinned;
  std::vector<std::string> related;
  std::optional<std::string> collection;
  std::optional<std::string> parentId;
  std::optional<std::string> scale;
  std::optional<double> dateStart;
  std::optional<double> dateEnd;
  std::optional<std::string> timelineId;
  std::optional<std::string> calendarId;
  std::vector<std::string> alsoOn;
  std::optional<bool> secret;
  std::vector<LoreDenomination> denominations;
  std::vector<LorePrice> prices;
  std::optional<std::string> section;
  static const json::RecordDef<LoreEntry>& record_def();
};

struct LoreCollection {
  std::string id;
  std::string name;
  std::string category;
  std::optional<std::string> templateId;
  std::optional<std::string> section;
  static const json::RecordDef<LoreCollection>& record_def();
};

// The files that belong to an entry and go with it: map files, painted
// layers "marks" and "features", and the snapshot picture.
inline constexpr const char* kLoreCompanionSuffixes[] = {".fmgmap", ".tmap", ".marks.png", ".features.png",
                                                         "-snapshot.png"};

// The book's lore folder now (resolved through its series links).
Result<std::filesystem::path> lore_dir(AppHandle& app, const BookFolder& folderName);

Result<std::vector<LoreEntry>> list_lore_entries(AppHandle& app, const BookFolder& folderName);
// Stamps `updatedAt` and replaces the entry's file.
Status write_lore_entry(AppHandle& app, const BookFolder& folderName, LoreEntry entry);
// Removes the entry file, then its companion files (their absence is fine).
Status delete_lore_entry(AppHandle& app, const BookFolder& folderName, const std::string& entryId);

Result<std::vector<LoreCollection>> read_lore_collections(AppHandle& app, const BookFolder& folderName);
Status write_lore_collections(AppHandle& app, const BookFolder& folderName,
                              const std::vector<LoreCollection>& collections);

// The configuration documents "_layout.cfg", "_sections.cfg", "_timeline.cfg":
// any JSON value, null when missing or unparsable.
Result<json::Json> read_lore_document(AppHandle& app, const BookFolder& folderName, const char* file);
Status write_lore_document(AppHandle& app, const BookFolder& folderName, const char* file,
                           const json::Json& value);

}  // namespace vernaco::commands
