#pragma once
// Writes a backup archive with its entries compressed on worker threads and
// written in order by one writer, the same bytes whatever the number of
// threads: the records and output of core/zip, as ZipWriter writes them,
// except that entries which don't shrink (pictures, sounds) are stored and
// deflated ones are cut into fixed pieces deflated apart (each primed with
// the 32 KiB before it), so one large entry keeps every worker busy. Only classic zips are written this way; books that could need
// ZIP64 fields are left to ZipWriter.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace vernaco::commands::backup {

// One entry in archive order: bytes held in `inline_data` (the description)
// or the file at `path`. `walk_error`, when set, is where the folder walk
// failed: writing stops there with that error, as the serial walk would.
struct PlannedEntry {
  std::string name;
  std::filesystem::path path;
  std::string rel_text;
  std::string inline_data;
  bool is_inline = false;
  std::string walk_error;
  std::uint64_t size_hint = 0;
};

// The files that changed while a writer read them (their size or times
// differ after the read, or fewer bytes came than their size said): what the
// archive holds of them is not the file as it stood at any one moment.
class Unsteady {
 public:
  void add(const std::string& entry_name);
  std::vector<std::string> take();
  bool empty() const;

 private:
  mutable std::mutex m_;
  std::vector<std::string> names_;
};

// Whether the file open at `fd`, read `bytes_read` bytes from its start,
// held still since `before` was taken.
bool held_still(int fd, const struct stat& before, std::uint64_t bytes_read);

// For tests only: called with each file's entry name after its first bytes
// were read (none to stop).
void set_read_hook(std::function<void(const std::string& entry_name)> hook);
void read_hook(const std::string& entry_name);

// Whether every entry fits the classic fields with room to spare, so the
// one-thread writer would not use ZIP64 anywhere.
bool fits_classic_zip(const std::vector<PlannedEntry>& entries);

// Writes the entries to `fd` (at its current offset 0) using `threads`
// workers (with one, the writer does everything). False when a file grew so
// far meanwhile that the archive would need ZIP64 fields after all: the
// caller then starts again with ZipWriter.
// Files that did not hold still while read are added to `unsteady`.
Result<bool> write_parallel_zip(int fd, const std::vector<PlannedEntry>& entries, unsigned threads,
                                Unsteady& unsteady);

}  // namespace vernaco::commands::backup
