#pragma once
// Book folder names: the folder-name rule and the choice of a free folder in
// the library root, and the text of a file name.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "commands/book_files.hpp"
#include "core/result.hpp"
#include "core/utf8.hpp"

namespace vernaco::commands {

namespace fs = std::filesystem;

// The longest name, in bytes, that `sanitize_folder_name` gives: the file
// system's 255 bytes less the longest suffix put after it, a backup archive's
// hidden temporary name (".<name> - <stamp>.vernacobackup.zip.tmp", 43 bytes
// more). Book folders (" 12.tamsuproj", " (restored 3).tamsuproj") fit too, and
// every name that could hold a backup before keeps its name.
inline constexpr std::size_t kMaxFolderNameBytes = 212;

// The one rule that makes a folder name from a title: every unsafe character
// (\ / : * ? " < > |) becomes "_", the result is trimmed of Unicode white
// space, every control character left (NUL, line breaks inside, DEL, C1)
// becomes "_", the name is cut on a character boundary to
// `kMaxFolderNameBytes`, and an empty result is "Untitled Book".
std::string sanitize_folder_name(std::string_view name);

// A book folder name made from a sanitized name: "<safe>.tamsuproj" for
// n = 1, "<safe> <n>.tamsuproj" after.
std::string book_folder_candidate(std::string_view safe, unsigned long long n);

// A free book folder for `title` in `root`: "<safe>.tamsuproj", then
// "<safe> 2.tamsuproj", "<safe> 3.tamsuproj", ... The folder is reserved by
// creating it (empty) under one process-wide lock, so two callers on
// different threads never receive the same name. Callers create their
// contents inside it, or rename a folder onto it (rename replaces an empty
// folder); a caller that gives up calls `release_project_dir`.
// Never fails: when the folder cannot be created for another reason than
// "exists", the first candidate nothing exists at is returned uncreated and
// the caller's own creation reports the error. The name tested is the very
// name returned: it never holds a NUL that would cut the path short.
fs::path unique_project_dir(const fs::path& root, std::string_view title);

// The same, telling whether the folder was created (reserved) by this call.
struct ReservedDir {
  fs::path path;
  bool created = false;
};
ReservedDir reserve_project_dir(const fs::path& root, std::string_view title);

// Moves the finished book folder `staged` (a restore's or a received book's,
// filled under a hidden name) onto the first free book name of `title` in
// `root`, counted as `unique_project_dir` counts, never over anything there.
// Returns the book folder it became.
Result<fs::path> move_book_into_library(const fs::path& root, const fs::path& staged, std::string_view title);

// Removes a folder that `unique_project_dir` reserved, only while it is
// still empty.
void release_project_dir(const fs::path& dir);

// The last component of a path as text, invalid UTF-8 replaced by U+FFFD.
std::string file_name_text(const fs::path& p);

// Whether a book-relative path stays inside its folder: not empty, not
// absolute, no ".." component and no NUL.
bool is_safe_relative(std::string_view rel);

}  // namespace vernaco::commands
