#pragma once
// File helpers every store relies on: atomic replacement, renaming without
// replacing, the library root,
// operating-system error texts and the one check for names that become paths.
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/result.hpp"

namespace vernaco {

namespace fs = std::filesystem;
class AppHandle;

// "No such file or directory (os error 2)".
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& ec);

// Replaces `path` with `bytes`: a hidden temporary beside it, fsync, rename.
// Returns the errno on failure; the target keeps its previous content.
Result<void, std::error_code> atomic_write(const fs::path& path, std::string_view bytes);
// The same, with the error already turned into its display text.
Status atomic_write_text(const fs::path& path, std::string_view bytes);
// Removes one of atomic_write's temporaries that provably has no writer: a
// plain file no writer holds (each holds its own from creating it until it
// is renamed) and at least `min_age` old (a writer takes hold of it at once).
// True when it was removed.
bool remove_unheld_temporary(const fs::path& path, std::chrono::seconds min_age);

// Renames `from` to `to`, never over anything already at `to`: a file, a
// link or a folder there (even an empty one) gives EEXIST, or ENOTEMPTY.
// Where the file system lacks an atomic no-replace rename, the emulated
// form below is used.
Result<void, std::error_code> rename_no_replace(const fs::path& from, const fs::path& to);
// The same without the kernel's flag: a file is linked under its new name
// (which never replaces) and its old name removed; a folder, or a file where
// links are not offered, is renamed only while nothing is at `to`, and
// rename never replaces a folder that holds anything.
Result<void, std::error_code> rename_no_replace_emulated(const fs::path& from, const fs::path& to);

// Writes every byte to `fd`, again after an interruption. A socket is
// written with MSG_NOSIGNAL, so a reader that went away is an error here
// rather than a SIGPIPE.
enum class Descriptor { File, Socket };
Result<void, std::error_code> write_all(int fd, std::string_view bytes, Descriptor kind = Descriptor::File);
// The same, with the error already turned into its display text.
Status write_all_text(int fd, std::string_view bytes, Descriptor kind = Descriptor::File);

// The library root: Documents/"Tamsu Revaro", created on first use.
Result<fs::path> tamsu_root_dir(AppHandle& app);

// One plain name inside a folder: not empty, not "." or "..", no separator
// and no NUL. Everything from the interface or a package that becomes a path
// component goes through this.
bool is_plain_name(std::string_view name);

// Reads a whole file; errors are display texts.
Result<std::string> read_file(const fs::path& path);
// The same for `rel` looked up from the open folder `dir` (or AT_FDCWD):
// the kernel walks only the names below it.
Result<std::string> read_file_at(int dir, const char* rel);
// Whether the status of a path can be obtained (missing documents read as
// absent when it cannot).
bool path_exists(const fs::path& path);
// Whether a path is a folder (a link to one counts); false when its status
// cannot be obtained.
bool is_dir(const fs::path& path);
// Creates a folder with its parents; error as display text.
Status create_dirs(const fs::path& path);

}  // namespace vernaco
