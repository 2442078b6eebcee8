/*
 * Collects existing cloud folders by trying candidates in a fixed order: environment variables,
 * names in the home folder, paths recorded in Dropbox's info files, then well-known locations. The
 * candidates go through push_folder, which shares one result list and one set of lower-cased paths
 * for the whole run. The first candidate to reach a folder therefore fixes its kind and label, so
 * moving a probe can change what is shown. The command at the end supplies the home folder.
 */
#include "commands/sync_folders.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "commands/backup_archive.hpp"
#include "commands/project_names.hpp"
#include "core/app_handle.hpp"
#include "core/fs_util.hpp"
#include "ipc/modules.hpp"

namespace vernaco::commands::backup {

namespace fs = std::filesystem;

const json::RecordDef<SyncFolder>& SyncFolder::record_def() {
  using json::field;
  static const json::RecordDef<SyncFolder> def{"SyncFolder",
                                               {
                                                   field("kind", &SyncFolder::kind),
                                                   field("label", &SyncFolder::label),
                                                   field("path", &SyncFolder::path),
                                               }};
  return def;
}

namespace {

// An environment variable that is set and valid Unicode.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  std::string s(v);
  if (!is_valid_utf8(s)) return std::nullopt;
  return s;
}

// Entry names of a folder in listing order; nothing when it cannot be listed.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> out;
  // opendir fails on an empty string, while an empty path here means the working folder, hence the
  // dot.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return out;
  while (struct dirent* e = ::readdir(d)) {
    // Copied at once, because the next readdir may overwrite the entry.
    std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(std::move(n));
  }
  ::closedir(d);
  return out;
}

}  // namespace

void push_folder(std::vector<SyncFolder>& list, std::set<std::string>& keys, const std::string& kind,
                 const std::string& label, const fs::path& path) {
  if (!is_dir(path)) return;
  const std::string text = path_text(path);
  // insert reports false for a path already taken, which ends the call. Folders that don't exist
  // have returned before this, so they claim no key. For example, /home/u/Dropbox named by
  // info.json is added, and the later fixed probe of the same path is dropped.
  if (!keys.insert(unicode_lower(text)).second) return;
  list.push_back({kind, label, text});
}

std::vector<fs::path> dropbox_paths(const json::Json& info) {
  std::vector<fs::path> out;
  if (!info.is_object()) return out;
  // An account whose entry is missing or has no string path is skipped without losing the other
  // one.
  for (const char* key : {"personal", "business"}) {
    auto it = info.find(key);
    if (it == info.end() || !it->is_object()) continue;
    auto p = it->find("path");
    if (p != it->end() && p->is_string()) out.emplace_back(p->get<std::string>());
  }
  return out;
}

std::vector<SyncFolder> detect_sync_folders(const fs::path& home) {
  std::vector<SyncFolder> list;
  std::set<std::string> keys;
  auto push = [&](const char* kind, const std::string& label, const fs::path& p) {
    push_folder(list, keys, kind, label, p);
  };
  // These come first: with OneDrive set to "/home/u/OneDrive - Work", the folder is labelled plain
  // "OneDrive", and the home listing below, which would use the full folder name, finds it already
  // taken.
  for (const char* var : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"})
    if (auto v = env(var)) push("onedrive", "OneDrive", fs::path(*v));
  // The home listing is skipped when no home is known.
  if (!home.empty())
    for (const auto& name : entries(home)) {
      // The decoded text serves only for the prefix test and the label; the path is built from the
      // raw name, so a folder whose name isn't valid UTF-8 is still looked up by its real bytes.
      const std::string text = lossy_utf8(name, Lossy::MaximalSubpart);
      if (text.starts_with("OneDrive")) push("onedrive", text, home / name);
    }
  std::vector<fs::path> infos;
  if (auto v = env("APPDATA")) infos.push_back(fs::path(*v) / "Dropbox" / "info.json");
  if (auto v = env("LOCALAPPDATA")) infos.push_back(fs::path(*v) / "Dropbox" / "info.json");
  infos.push_back(home / ".dropbox" / "info.json");
  for (const auto& file : infos) {
    auto text = read_file(file);
    if (!text) continue;
    auto parsed = json::parse(*text);
    if (!parsed) continue;
    for (const auto& p : dropbox_paths(*parsed)) push("dropbox", "Dropbox", p);
  }
  push("dropbox", "Dropbox", home / "Dropbox");
  push("googledrive", "Google Drive", home / "Google Drive");
  push("googledrive", "Google Drive", home / "My Drive");
  push("icloud", "iCloud Drive", home / "iCloudDrive");
  push("icloud", "iCloud Drive", home / "Library" / "Mobile Documents" / "com~apple~CloudDocs");
  const fs::path cloud_storage = home / "Library" / "CloudStorage";
  for (const auto& name : entries(cloud_storage)) {
    const std::string text = lossy_utf8(name, Lossy::MaximalSubpart);
    const fs::path p = cloud_storage / name;
    if (text.starts_with("OneDrive")) {
      push("onedrive", text, p);
    } else if (text.starts_with("Dropbox")) {
      push("dropbox", "Dropbox", p);
    } else if (text.starts_with("GoogleDrive")) {
      // Offers the inner "My Drive" folder when it exists, else the outer one, so one entry gives
      // at most one destination.
      const fs::path my = p / "My Drive";
      push("googledrive", "Google Drive", is_dir(my) ? my : p);
    }
  }
  push("other", "Nextcloud", home / "Nextcloud");
  push("other", "MEGA", home / "MEGA");
  push("other", "pCloud", home / "pCloudDrive");
  push("other", "Sync", home / "Sync");
  return list;
}

namespace {

// The home folder comes from the desktop resolver (HOME, else the user
// database), as for every other folder of the shell.
Result<std::vector<SyncFolder>> detect_sync_folders_command(AppHandle&) {
  auto home = XdgPaths::home();
  return detect_sync_folders(home ? *home : fs::path());
}

const ipc::ModuleRegistrar sync_folders_registrar([](std::vector<ipc::Command>& t) {
  using namespace vernaco::ipc;
  t.push_back(command("detect_sync_folders", Mode::Blocking, &detect_sync_folders_command, App{}));
});

}  // namespace

}  // namespace vernaco::commands::backup
