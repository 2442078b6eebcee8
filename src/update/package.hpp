#pragma once
// A downloaded update package: a file in a working folder of its own beside
// the program folder, read through a read-only mapping, so a package of a
// gigabyte never sits whole in the program's memory. The folder goes when
// the package does; one a killed program left goes at the next start
// (clear_update_leftovers).
#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace vernaco::update {

namespace fs = std::filesystem;

class Package {
 public:
  // A fresh, empty working folder beside `program_dir` and the file to
  // download into; any earlier download of this process goes first.
  static Result<Package> create(const fs::path& program_dir);

  Package(Package&& other) noexcept;
  Package& operator=(Package&& other) noexcept;
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;
  ~Package();

  // The file being written, while it is being downloaded.
  int fd() const { return fd_; }
  const fs::path& file() const { return file_; }
  // Ends writing and maps what was written.
  Status finish();
  // The bytes, once finished.
  std::string_view bytes() const;

 private:
  Package() = default;
  void release();

  fs::path folder_, file_;
  int fd_ = -1;
  int hold_ = -1;  // the folder, locked while it is in use
  void* map_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vernaco::update
