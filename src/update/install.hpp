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

// Replaces `program_dir` by the archive's contents. `program_file` is the
// name (relative to the folder) that must be an executable file in the new
// version.
Status install_package(std::string_view archive, const fs::path& program_dir, const std::string& program_file);

}  // namespace vernaco::update
