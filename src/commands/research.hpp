#pragma once
// Research entries: one `ResearchEntry` per source, "<id>.json" in the
// book's research folder or in the series store when research is shared.
// Unknown top-level keys survive every rewrite.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/book_files.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands::research {

inline constexpr std::string_view kKind = kResearchFolder;

struct ResearchEntry {
  std::uint32_t schemaVersion = 0;
  std::string id;
  std::string sourceType;
  std::string title;
  std::string revaro;
  std::string url;
  std::string publicationDate;
  std::string citation;
  std::string notes;
  std::vector<std::string> tags;
  std::string updatedAt;
  std::optional<json::Json> details;  // left out when none (null reads as none)
  json::Json::object_t extra;         // unknown keys, written last, sorted
  static const json::RecordDef<ResearchEntry>& record_def();
};

// The entries of the book's research folder in listing order; files that
// are not valid entries are skipped.
Result<std::vector<ResearchEntry>> list_research_entries(AppHandle& app, const BookFolder& folderName);
// Stamps `updatedAt` and replaces "<id>.json" whole (creating the folder).
Status write_research_entry(AppHandle& app, const BookFolder& folderName, ResearchEntry entry);
Status delete_research_entry(AppHandle& app, const BookFolder& folderName, const std::string& entryId);

}  // namespace vernaco::commands::research
