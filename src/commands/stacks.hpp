#pragma once
// Named stacks of books on the library shelf, kept exactly as the interface
// sends them, and the shelf layout (order, archive, stacks) that local
// backups copy and restore.
#include <filesystem>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/record.hpp"
#include "core/result.hpp"

namespace vernaco::commands {

inline constexpr const char* kLibraryStacksFile = "library_stacks.json";

struct LibraryStack {
  std::string id;
  std::vector<std::string> books;
  std::string front;
  std::string name;
  bool followLast = false;
  static const json::RecordDef<LibraryStack>& record_def();
};

struct ShelfLayout {
  std::vector<std::string> order;
  std::vector<std::string> archive;
  std::vector<LibraryStack> stacks;
};

// All or nothing: one invalid stack, or anything but a JSON array of stacks,
// reads as an empty list (as does a missing or unreadable file).
std::vector<LibraryStack> read_stacks_file(const std::filesystem::path& file);
std::vector<LibraryStack> read_stacks_text(std::string_view text);
// The pretty form of a stack list (library_stacks.json, "stacks" of the
// backups' shelf copy).
std::string stacks_to_pretty(const std::vector<LibraryStack>& stacks);

// Never fails: each missing or invalid file gives its empty list.
ShelfLayout read_shelf(const std::filesystem::path& root);
// Writes one list of ids as the named shelf file of the library root.
// `file_name` must be one plain file name.
Status write_shelf(const std::filesystem::path& root, const std::string& file_name,
                   const std::vector<std::string>& list);

Result<std::vector<LibraryStack>> list_library_stacks(AppHandle& app);
Status save_library_stacks(AppHandle& app, const std::vector<LibraryStack>& stacks);

}  // namespace vernaco::commands
