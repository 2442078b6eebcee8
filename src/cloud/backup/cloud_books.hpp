#pragma once
// Encrypted snapshots of books in Vernaco Cloud: backing up one book or all
// of them, restoring a snapshot into the library, and listing and deleting
// the books the account keeps.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cloud/api.hpp"
#include "cloud/account/session.hpp"
#include "core/app_handle.hpp"
#include "core/record.hpp"

namespace vernaco::cloud::backup {

using api::CloudResult;
using json::Json;
using account::CloudState;

struct BackupOutcome {
  std::string folderName;
  std::string bookId;
  std::string title;
  std::string snapshotId;
  std::uint64_t files = 0;
  std::uint64_t uploaded = 0;
  std::uint64_t uploadedBytes = 0;
  std::vector<std::string> skipped;
  static const json::RecordDef<BackupOutcome>& record_def();
};

struct Progress {
  std::string folderName;
  std::string title;
  std::string phase;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  static const json::RecordDef<Progress>& record_def();
};

struct RestoreOutcome {
  std::string folderName;
  std::string title;
  std::uint64_t files = 0;
  bool asCopy = false;
  static const json::RecordDef<RestoreOutcome>& record_def();
};

struct CloudSnapshot {
  std::string id;
  std::int64_t createdAt = 0;
  std::int64_t fileCount = 0;
  std::int64_t totalSize = 0;
  static const json::RecordDef<CloudSnapshot>& record_def();
};

struct CloudBook {
  std::string bookId;
  std::string title;
  std::optional<std::int64_t> lastSnapshotAt;
  std::vector<CloudSnapshot> snapshots;
  bool onThisComputer = false;
  static const json::RecordDef<CloudBook>& record_def();
};

void progress(AppHandle& app, const std::string& folder, const std::string& title, const std::string& phase,
              std::uint64_t done, std::uint64_t total);

// The snapshot id form: milliseconds (13 digits at least), "-", 8 hex digits.
std::string snapshot_id();

CloudResult<BackupOutcome> backup_book(AppHandle& app, CloudState& state, const std::string& folder_name);
CloudResult<Json> backup_all(AppHandle& app, CloudState& state, bool only_if_changed);

// A listed path that may be written inside the restore folder, or none.
std::optional<std::string> safe_relative(std::string_view path);
CloudResult<Json> read_listing(const std::string& token, std::string_view book_key, const std::string& book_id,
                               const std::string& snapshot_id);
CloudResult<RestoreOutcome> restore_book(AppHandle& app, CloudState& state, const std::string& book_id,
                                         const std::optional<std::string>& snapshot_id);

CloudResult<std::vector<CloudBook>> list_cloud_books(AppHandle& app, CloudState& state);
CloudResult<void> delete_cloud_book(AppHandle& app, CloudState& state, const std::string& book_id);

}  // namespace vernaco::cloud::backup
