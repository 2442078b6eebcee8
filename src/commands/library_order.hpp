#pragma once
// The shelf files that hold book ids: the manual order of the library and
// the archived books. Both are pretty JSON arrays of strings in the library
// root; a file that is missing or not such an array reads as empty.
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

inline constexpr const char* kLibraryOrderFile = "library_order.json";
inline constexpr const char* kLibraryArchiveFile = "library_archive.json";

// A pretty JSON array of strings; empty when missing, unreadable or invalid.
std::vector<std::string> read_string_list(const std::filesystem::path& file);
// Writes the list as a pretty JSON array of strings with atomic_write.
Status write_string_list(const std::filesystem::path& file, const std::vector<std::string>& list);

Status write_library_order(AppHandle& app, const std::vector<std::string>& ids);
// Never fails: empty when the root or the file cannot be had.
std::vector<std::string> read_library_order(AppHandle& app);
std::vector<std::string> read_library_archive(AppHandle& app);

Status reorder_projects(AppHandle& app, const std::vector<std::string>& order);
Status set_project_archived(AppHandle& app, const std::string& id, bool archived);

}  // namespace vernaco::commands
