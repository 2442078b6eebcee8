#pragma once
// What a cloud backup reads of the library: the files of one book (and of
// the series folders it shares) under their snapshot paths, the change
// marks of earlier backups, and the library's book folders and ids.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "commands/manifest.hpp"
#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace vernaco::cloud::backup {

namespace fs = std::filesystem;

// Files over this size stay out of a cloud backup.
inline constexpr std::uint64_t kMaxFileBytes = 52'428'800;

struct FileEntry {
  std::string rel;  // "book/…" or "series/<kind>/…"
  fs::path abs;
  std::uint64_t size = 0;
};

struct Collected {
  commands::BookManifest manifest;
  std::vector<FileEntry> files;
  std::vector<std::string> skipped;  // over the size limit
};

inline constexpr std::string_view kSampleRefusal = "The tutorial book isn't backed up.";

Result<Collected> collect_files(const fs::path& root, const commands::BookFolder& folder_name, bool include_history);

// ---- change marks ---------------------------------------------------------

std::optional<fs::path> marks_path(AppHandle& app);
std::map<std::string, std::int64_t> read_marks(AppHandle& app);
void set_mark(AppHandle& app, const std::string& book_id, std::int64_t ms);
bool needs_backup(AppHandle& app, const fs::path& root, const std::string& folder_name);

// ---- the library ----------------------------------------------------------

// Folder names ending in the book extension (with a name before it), byte
// order.
std::vector<std::string> book_folders(const fs::path& root);
std::set<std::string> local_book_ids(const fs::path& root);

}  // namespace vernaco::cloud::backup
