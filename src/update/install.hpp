#pragma once
// Installing an update package (a tar or zip archive of the program's own
// folder): every name is checked before anything is written, the archive is
// unpacked beside the folder, the result is checked, and the two folders
// are swapped by renaming, so a failure at any point leaves the running
// version whole.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vernaco::update {

namespace fs = std::filesystem;

// The entry names of the archive, refused when one would land outside the
// folder it is unpacked into (absolute, "..", links, devices).
Result<std::vector<std::string>> checked_entries(std::string_view archive);

// A working folder beside the program folder, locked for as long as the
// returned descriptor stays open (-1 when it cannot be): the lock tells a
// later start that a running program still uses it.
int hold_folder(const fs::path& dir);

// What killed programs left beside `program_dir` (downloads, half-unpacked
// updates, the old version of an interrupted swap), whoever made them,
// unless a running program still holds them. Called at start-up.
void clear_update_leftovers(const fs::path& program_dir);

// Replaces `program_dir` by the archive's contents. `program_file` is the
// name (relative to the folder) that must be an executable file in the new
// version.
Status install_package(std::string_view archive, const fs::path& program_dir, const std::string& program_file);

}  // namespace vernaco::update
