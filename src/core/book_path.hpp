#pragma once
// Where a book folder lies. Every command that takes a `folderName` comes
// through here before it touches the disk.
#include <filesystem>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace vernaco {

inline constexpr std::string_view kInvalidProjectPath = "Invalid project path";

// The book folder for `folderName`: "Invalid project path" unless the name is
// one plain folder name (checked before the library root is even created).
Result<std::filesystem::path> book_dir(AppHandle& app, std::string_view folderName);

}  // namespace vernaco
