#pragma once
// Local backups of whole books: one run for one book (checks, archive,
// retention, shelf copy, run record), the runs over the whole library with
// their process-wide flag, the change test, and the archive listing.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/backup_archive.hpp"
#include "commands/backup_settings.hpp"
#include "commands/book_files.hpp"
#include "commands/manifest.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"
#include "core/time.hpp"

namespace vernaco::commands::backup {

inline constexpr std::string_view kBackupsFolder = "Vernaco Backups";

// The times backups are named, listed and compared by.
using vernaco::LocalNow;
using vernaco::local_now;
using vernaco::parse_rfc3339;
using vernaco::WallTime;
// A file's modification time, as the file system gives it.
using FileTime = vernaco::Instant;

// The result of one backup run: the reply of run_backup, one element of
// run_backup_all's list, and the book's last run.
struct BackupResult {
  std::string folderName;
  std::string bookId;
  std::string title;
  std::optional<std::string> file;
  std::uint64_t size = 0;
  std::string at;
  std::optional<std::string> error;
  // Files left out because they kept changing while the backup read them
  // (book-relative paths); written only when there are any.
  std::optional<std::vector<std::string>> leftOut;
  static const json::RecordDef<BackupResult>& record_def();
};

// One archive of the listing.
struct BackupEntry {
  std::string path;
  std::string fileName;
  std::string bookTitle;
  std::string createdAt;
  std::uint64_t size = 0;
  static const json::RecordDef<BackupEntry>& record_def();
};


// The time in a backup archive's file name ("<title> - %Y-%m-%d %H%M%S"
// ".vernacobackup.zip"), or none when the name is not a backup's.
std::optional<WallTime> stamp_of(std::string_view file_name);

// Thins out one backup folder: the `keep` newest (at least 1) stay; beyond
// them each ISO week keeps its newest archive while it is younger than 56
// days. With `book_id`, archives whose description names another book (two
// titles that give the same folder) are left alone. Never fails.
void prune(const std::filesystem::path& folder, std::uint32_t keep, const WallTime& reference,
           const std::optional<std::string>& book_id = std::nullopt);

// Stores the result as the book's last run; failures are dropped.
void record(AppHandle& app, const BackupResult& result);

// Backs up one book of the library.
Result<BackupResult> backup_one(AppHandle& app, const std::filesystem::path& library_root, const BookFolder& folder,
                                const BackupPrefs& prefs);

// The newest modification time of the regular files of a book folder and,
// for a book in a series, of all three kind folders of that series' store.
// None when no file could be examined. Shared with the cloud book backup.
std::optional<FileTime> newest_change(const std::filesystem::path& library_root, std::string_view folder_name,
                                      const BookManifest& manifest);

// The process-wide flag that lets one run_backup / run_backup_all job run
// at a time.
std::atomic<bool>& running_flag();

// What killed runs left in the "Vernaco Backups" folder: the shelf copy's
// temporaries and the archives' temporaries no run is writing. Called with
// the running flag held.
void clear_backup_leftovers(const std::filesystem::path& backups_dir);
// The same at start-up, for the chosen destination, unless a backup already runs.
void clear_leftovers_at_start(AppHandle& app);

// The commands' bodies, usable without the dispatcher.
Result<BackupResult> run_backup(AppHandle& app, const BookFolder& folder_name);
Result<std::vector<BackupResult>> run_backup_all(AppHandle& app, bool only_if_changed);
Result<std::vector<BackupEntry>> list_backups(AppHandle& app);

}  // namespace vernaco::commands::backup
