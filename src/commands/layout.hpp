#pragma once
// A copy of the library's shelf (order, archive, stacks) kept as
// "home-screen.json" beside the backups, so a restored book can get its old
// place back even after the original left the library.
#include <filesystem>
#include <set>
#include <string>

#include "commands/stacks.hpp"
#include "core/result.hpp"

namespace vernaco::commands::layout {

namespace fs = std::filesystem;

inline constexpr std::string_view kLayoutFile = "home-screen.json";

// Never fails: a missing, unreadable or invalid file is the empty layout.
ShelfLayout read_saved(const fs::path& file);
Status write_saved(const fs::path& file, const ShelfLayout& layout);
// Replaces every occurrence of old_id (order, archive, stack books, fronts).
void renamed(ShelfLayout& layout, const std::string& old_id, const std::string& new_id);
// The ids of the books in the library (folders "*.tamsuproj" with a readable
// manifest). Never fails.
std::set<std::string> book_ids(const fs::path& library_root);
// Refreshes the copy after a backup, keeping the ids of books that have
// left the library.
Status save_into(const fs::path& library_root, const fs::path& backups_dir);
// Puts a restored book where the backed-up book stood in the copy, unless
// that book is still in the library (`ids_before`).
Status restored(const fs::path& library_root, const fs::path& backups_dir, const std::set<std::string>& ids_before,
                const std::string& old_id, const std::string& new_id);

}  // namespace vernaco::commands::layout
