#pragma once
// How the sample builders hand each record to the module that stores it
// (scenes, characters, lore), filled with the samples' fixed content.
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/manifest.hpp"
#include "core/app_handle.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace vernaco::commands::sample_writers {

Status scene(AppHandle& app, const std::string& folder, const std::string& id, std::uint32_t words,
             const std::string& stamp, json::Json doc);
// The tutorial's character, "Mira Voss", with her portrait at `portraitPath`.
Status character(AppHandle& app, const std::string& folder, const std::string& id, const std::string& portraitPath);
// The tutorial's two lore entries.
Status world_entry(AppHandle& app, const std::string& folder, const std::string& id, const std::string& stamp);
Status history_entry(AppHandle& app, const std::string& folder, const std::string& id, const std::string& stamp);
// The map sample's painted map "tutorial-map".
Status map_entry(AppHandle& app, const std::string& folder, const std::string& stamp);

}  // namespace vernaco::commands::sample_writers
