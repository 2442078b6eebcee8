#pragma once
// The local backup archive: one zip holding "backup.json", the book folder
// under "book/" and the series folders the book shares under
// "series/<kind>/". Written as a stream under a temporary name, flushed,
// verified, and only then given its final name. Books too large for the
// classic zip fields (entries or offsets past 4 GiB, more than 65,535
// entries) get the ZIP64 fields and end records where needed; the reader
// follows them.
#include <array>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "commands/book_files.hpp"
#include "core/record.hpp"
#include "core/result.hpp"
#include "core/utf8.hpp"
#include "core/zip.hpp"

namespace vernaco::commands::backup {

namespace fs = std::filesystem;

inline constexpr const auto& kSeriesKinds = kKinds;
inline constexpr std::string_view kBackupSuffix = ".vernacobackup.zip";
inline constexpr std::string_view kDescriptionEntry = "backup.json";
inline constexpr std::string_view kManifestEntry = "book/manifest.json";

struct SeriesPart {
  std::string seriesId;
  std::vector<std::string> kinds;
  static const json::RecordDef<SeriesPart>& record_def();
};

// The description "backup.json".
struct BackupInfo {
  std::uint32_t format = 1;
  std::string bookId;
  std::string title;
  std::string folderName;
  std::string createdAt;
  std::string appVersion;
  bool includeHistory = false;
  std::optional<SeriesPart> series;
  static const json::RecordDef<BackupInfo>& record_def();
};

// A path as text, invalid UTF-8 replaced.
std::string path_text(const fs::path& p);

// The names in `dir` that `is_leftover` accepts and that were last changed
// more than an hour ago: what a run that ended before renaming left behind
// (younger ones may belong to a run still going).
std::vector<std::string> stale_entries(const fs::path& dir, const std::function<bool(std::string_view)>& is_leftover);

// Clears what runs that ended before renaming left in an archive folder: an
// archive's temporary that no run is writing, and any other ".….tmp" over
// an hour old.
void clear_stale(const fs::path& target_dir);

// Whether a file, given by its path relative to the folder being collected,
// stays out of a backup: the top-level "history" entry unless history is
// included, the atomic writer's temporaries (".…tmp-…") and partial
// downloads ("….part"). Shared with the cloud book backup.
bool skip_file(const fs::path& rel, bool include_history);

// Writes the archive into `target_dir` under `file_name` and returns its
// final path. Nothing appears under the final name unless the archive was
// completely written, flushed to disk and verified.
// Entries are compressed on `threads` workers (0: up to four, by the
// machine) and written in order, giving the same bytes as one thread.
// Each file is in it whole, as it stood at one moment: one that changed while
// it was read is read again; one that kept changing is left out and named in
// `left_out` (book-relative paths).
Result<fs::path> create_backup(const fs::path& library_root, const fs::path& book_dir, const fs::path& target_dir,
                               const std::string& file_name, const BackupInfo& info, unsigned threads = 0,
                               std::vector<std::string>* left_out = nullptr);

// The number of workers a backup uses by default.
unsigned default_backup_threads();

// Reads every entry of an archive (checking each CRC) and gives back its
// description; the entries are read on `threads` readers (0: as for a
// backup), with the same answer at every count.
Result<BackupInfo> verify_zip(const fs::path& archive, unsigned threads = 0);

// Only the description of an archive, without checking the rest; none when
// it cannot be read.
std::optional<BackupInfo> read_description(const fs::path& archive);

}  // namespace vernaco::commands::backup
