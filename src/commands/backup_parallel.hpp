#pragma once
// Writes a backup archive with its entries compressed on worker threads and
// written in order by one writer, the same bytes whatever the number of
// threads: the records and output of core/zip, as ZipWriter writes them,
// except that entries which don't shrink (pictures, sounds) are stored and
// deflated ones are cut into fixed pieces deflated apart (each primed with
// the 32 KiB before it), so one large entry keeps every worker busy. Only classic zips are written this way; books that could need
// ZIP64 fields are left to ZipWriter.
#include <cstdint>
#include <filesystem>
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

// Whether every entry fits the classic fields with room to spare, so the
// one-thread writer would not use ZIP64 anywhere.
bool fits_classic_zip(const std::vector<PlannedEntry>& entries);

// Writes the entries to `fd` (at its current offset 0) using `threads`
// workers (with one, the writer does everything). False when a file grew so
// far meanwhile that the archive would need ZIP64 fields after all: the
// caller then starts again with ZipWriter.
Result<bool> write_parallel_zip(int fd, const std::vector<PlannedEntry>& entries, unsigned threads);

}  // namespace vernaco::commands::backup
