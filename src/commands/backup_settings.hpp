#pragma once
// Local-backup preferences and each book's last run, kept together in
// backup_settings.json of the per-user data folder.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands::backup {

struct BackupPrefs {
  std::optional<std::string> destination;
  std::vector<std::string> excludedBooks;
  std::uint32_t keep = 10;
  bool includeHistory = true;
  bool onClose = true;
  std::uint32_t intervalMinutes = 30;
  bool cloudAuto = true;
  static const json::RecordDef<BackupPrefs>& record_def();
};

struct LastRun {
  std::string at;
  std::optional<std::string> file;
  bool ok = false;
  std::optional<std::string> error;
  static const json::RecordDef<LastRun>& record_def();
};

struct BackupState {
  BackupPrefs prefs;
  std::map<std::string, LastRun> lastRuns;
  static const json::RecordDef<BackupState>& record_def();
};

inline constexpr std::string_view kSettingsFile = "backup_settings.json";

// The settings file's path; creates the per-user data folder.
Result<std::filesystem::path> state_path(AppHandle& app);
// Never fails: anything wrong with the file reads as the defaults.
BackupState load_state(AppHandle& app);
Status save_state(AppHandle& app, const BackupState& state);
// Replaces the preferences (keep clamped to 1..100), keeping the runs.
Status set_backup_prefs(AppHandle& app, BackupPrefs prefs);

// Held across every load-change-save of the settings file, so a run record
// written by a backup and a preference change never lose each other.
std::mutex& state_mutex();

}  // namespace vernaco::commands::backup
