#pragma once
// The hidden working folders in the library root in which a restore or a
// received book is assembled (".restoring-…", ".joining-…"). Whoever works
// in one holds it; at start-up the ones nobody holds are what a killed
// restore or join left, and go.
#include <filesystem>

#include "core/app_handle.hpp"

namespace vernaco::commands {

// Held (a shared lock on the folder) from just after the folder is made
// until it is removed. Holding nothing when the folder can't be opened.
class StagingHold {
 public:
  explicit StagingHold(const std::filesystem::path& dir);
  ~StagingHold();
  StagingHold(const StagingHold&) = delete;
  StagingHold& operator=(const StagingHold&) = delete;

 private:
  int fd_ = -1;
};

// Whether a name in the library root is such a working folder's.
bool is_staging_name(std::string_view name);

// Removes every working folder of `root` that nobody holds. Folders made in
// the last minute stay: their maker may not have taken hold of them yet.
void clear_staging_leftovers(const std::filesystem::path& root);

// Removes, in `dir` itself or anywhere below it, the hidden temporaries of
// atomic writes that a killed save left, when they are over an hour old (a
// save still writing one is seconds old).
enum class Depth { Folder, Tree };
void clear_temporary_leftovers(const std::filesystem::path& dir, Depth depth);

// The same for the library: only where the program saves (the root itself,
// and in its books and series stores the folders it saves into), and only
// the temporaries of names it saves there: an author's own files keep theirs.
void clear_library_temporaries(const std::filesystem::path& root);

// Both for the application's library (and the temporaries also in its
// configuration and data folders), and what killed backups left in the
// backup folder, at start-up; silent.
void clear_staging_leftovers(AppHandle& app);

}  // namespace vernaco::commands
