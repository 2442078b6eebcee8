#pragma once
// City maps made in the interface arrive as ordinary web-view downloads.
// While the interface names a target book, every download of the main
// window is redirected into that book's lore folder under a fresh name, and a
// successful finish is announced with "tamsu://city-map-saved".
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands::downloads {

inline constexpr std::string_view kCityMapSavedEvent = "tamsu://city-map-saved";

// What a captured download reports when it ends.
struct PendingDownload {
  std::string folderName;
  std::string relPath;
  std::string title;
};

// The managed state: the target book and the captured downloads in flight,
// each behind its own lock (never both held at once).
struct CityDownloadState {
  std::mutex target_mu;
  std::optional<std::string> target;
  std::mutex pending_mu;
  // Keyed by the destination path the hook gave the download.
  std::unordered_map<std::string, PendingDownload> pending;
};

// The event payload.
struct CityMapSaved {
  std::string folderName;
  std::string relPath;
  std::string title;
  static const json::RecordDef<CityMapSaved>& record_def();
};

// Sets (or with none, clears) the target book. Never fails.
Status set_city_download_target(CityDownloadState& state, const std::optional<std::string>& folderName);

// Download hook, start: may replace `destination`; returns whether the
// download goes on (always true).
bool on_download_requested(AppHandle& app, const std::string& url, std::filesystem::path& destination);
// Download hook, end: announces a captured download that succeeded. Returns
// true (the answer has no effect).
bool on_download_finished(AppHandle& app, const std::string& url, const std::optional<std::filesystem::path>& saved,
                          bool success);

}  // namespace vernaco::commands::downloads
