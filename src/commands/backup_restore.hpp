#pragma once
// Restoring a local backup archive as a new book of the library.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vernaco::commands::backup {

// The components of an entry name below `prefix` ("book/" or
// "series/<kind>/"), or none when the entry is not under it or its name is
// unsafe (NUL, a ".." that climbs above the start, nothing left after the
// prefix).
std::optional<std::vector<std::string>> entry_place(std::string_view entry_name, std::string_view prefix);

// Verifies the archive, then writes it into a new book folder of the
// library (and the series folders the library lacks). Gives the new
// folder's name. A failure removes everything this restore created.
// `after_entry`, when given, runs after each file is written (tests look at
// the library there, as a crash at that moment would leave it).
Result<std::string> restore_in(const std::filesystem::path& library_root, const std::filesystem::path& archive,
                               const std::function<void()>& after_entry = {});

}  // namespace vernaco::commands::backup
