#pragma once
// Where installed speech files are looked for: fixed candidate folders in
// order, the first that holds the wanted files wins.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"

namespace vernaco::commands::speech {

// The source tree of a development build, searched last; none in a
// release build, so an installed program never looks outside itself.
std::optional<std::filesystem::path> development_root();

// resource/leaf, resource/"resources"/leaf, development root/"resources"/leaf.
std::vector<std::filesystem::path> resource_candidates(AppHandle& app, std::string_view leaf);
// The executable's folder, the resource folder, resource/"resources"/"dlls",
// development root/"resources"/"dlls".
std::vector<std::filesystem::path> library_candidates(AppHandle& app);

bool is_file(const std::filesystem::path& p);

}  // namespace vernaco::commands::speech
