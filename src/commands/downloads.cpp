/*
 * Redirects downloads into a book's lore folder while a target book is set, and announces the ones
 * that succeed. The start hook reads the target, rewrites the destination and records a pending
 * entry under the new path; the finish hook finds the entry by that path, removes it and emits the
 * event. Both hooks fetch their shared state from the app, so the registrar's second callback must
 * have installed it before a download starts.
 */
#include "commands/downloads.hpp"

#include <memory>

#include "commands/kind_folders.hpp"
#include "commands/map_data.hpp"
#include "commands/series.hpp"
#include "core/fs_util.hpp"
#include "core/ids.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands::downloads {

namespace fs = std::filesystem;

const json::RecordDef<CityMapSaved>& CityMapSaved::record_def() {
  static const json::RecordDef<CityMapSaved> def{"CityMapSaved",
                                                 {json::field("folderName", &CityMapSaved::folderName),
                                                  json::field("relPath", &CityMapSaved::relPath),
                                                  json::field("title", &CityMapSaved::title)}};
  return def;
}

Status set_city_download_target(CityDownloadState& state, const std::optional<std::string>& folderName) {
  std::lock_guard lock(state.target_mu);
  state.target = folderName;
  return {};
}

namespace {

// The proposed name comes from the web page: only a short plain extension
// of ASCII letters and digits is taken from it, so it can never shape the
// path beyond the file's suffix.
std::string safe_extension(const fs::path& proposed) {
  // Only the last suffix counts, and letters are lowered: "Map.PNG" gives "png" and "a.tar.gz"
  // gives "gz". A missing suffix, one over 16 characters, or one with any other character falls
  // back to "png".
  std::string ext = proposed.filename().extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  if (ext.empty() || ext.size() > 16) return "png";
  for (char& c : ext) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))) return "png";
    if (u >= 'A' && u <= 'Z') c = static_cast<char>(u - 'A' + 'a');
  }
  return ext;
}

std::string title_of(const fs::path& proposed) {
  std::string stem = proposed.filename().stem().string();
  // The title ends up in a JSON event, so a stem that isn't valid UTF-8 is replaced along with an
  // empty one.
  if (stem.empty() || utf8_error_text(stem)) return "City Map";
  return stem;
}

}  // namespace

bool on_download_requested(AppHandle& app, const std::string& /*url*/, fs::path& destination) {
  auto& state = app.state<CityDownloadState>();
  // Copied out so that the lock is released before the folder work below and before pending_mu is
  // taken.
  std::optional<std::string> target;
  {
    std::lock_guard lock(state.target_mu);
    target = state.target;
  }
  if (!target) return true;
  if (!tamsu_root_dir(app)) return true;
  // Only a book folder name that is one plain name can receive a capture;
  // kind_dir refuses anything else, and then the download is left alone.
  auto lore = kind_dir(app, *target, kLoreFolder);
  if (!lore) return true;

  // Title and extension are read from the proposed name, so both must be taken before destination
  // is overwritten.
  const std::string title = title_of(destination);
  const std::string file_name = "city-" + uuid_v4() + "." + safe_extension(destination);
  const fs::path dest = *lore / file_name;
  (void)create_item_dir(dest.parent_path());
  {
    // Recorded before the new destination is handed back, so the finish hook can find it. The key
    // is the full path, while relPath is relative to the book's folder.
    std::lock_guard lock(state.pending_mu);
    state.pending[dest.string()] = PendingDownload{*target, "lore/" + file_name, title};
  }
  destination = dest;
  return true;
}

bool on_download_finished(AppHandle& app, const std::string& /*url*/, const std::optional<fs::path>& saved,
                          bool success) {
  if (!saved) return true;
  auto& state = app.state<CityDownloadState>();
  std::lock_guard lock(state.pending_mu);
  auto it = state.pending.find(saved->string());
  // Downloads that weren't redirected have no entry and pass through unannounced.
  if (it == state.pending.end()) return true;
  PendingDownload done = std::move(it->second);
  // The entry goes away on failure too; only the event depends on success.
  state.pending.erase(it);
  if (success) app.emit(kCityMapSavedEvent, json::to_value(CityMapSaved{done.folderName, done.relPath, done.title}));
  return true;
}

namespace {
const ipc::ModuleRegistrar downloads_registrar(
    [](std::vector<ipc::Command>& t) {
      using namespace vernaco::ipc;
      t.push_back(command("set_city_download_target", Mode::Blocking, &set_city_download_target,
                          State<CityDownloadState>{}, Arg<std::optional<std::string>>("folderName")));
    },
    [](AppHandle& app) { app.manage(std::make_shared<CityDownloadState>()); });
}  // namespace

}  // namespace vernaco::commands::downloads
