#pragma once
// Finds the local folders of cloud-storage clients, offered as backup
// destinations. Only looks: creates and remembers nothing.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/record.hpp"

namespace vernaco::commands::backup {

struct SyncFolder {
  std::string kind;
  std::string label;
  std::string path;
  static const json::RecordDef<SyncFolder>& record_def();
};

// Adds an existing folder once (paths compared lower-cased).
void push_folder(std::vector<SyncFolder>& list, std::set<std::string>& keys, const std::string& kind,
                 const std::string& label, const std::filesystem::path& path);
// The personal, then the business "path" of a Dropbox info.json.
std::vector<std::filesystem::path> dropbox_paths(const json::Json& info);
// Probes every known place under `home` (empty: relative to the working
// folder) and the environment.
std::vector<SyncFolder> detect_sync_folders(const std::filesystem::path& home);

}  // namespace vernaco::commands::backup
