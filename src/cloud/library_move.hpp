#pragma once
// How a book received from elsewhere (an exchange invite, a cloud snapshot)
// enters the library: its finished folder is renamed onto the first free
// book name of its title, never over anything that is there (the same move
// a restored backup makes).
#include <filesystem>
#include <string>

#include "cloud/api.hpp"

namespace vernaco::cloud {

// Held while a received book is looked for and moved in (opening a package,
// joining a shared book): one book id then gives one book, across threads
// and processes. An exclusive lock on the library folder, released when the
// value goes.
class LibraryLock {
 public:
  static api::CloudResult<LibraryLock> take(const std::filesystem::path& library);
  LibraryLock(LibraryLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  LibraryLock& operator=(LibraryLock&&) = delete;
  LibraryLock(const LibraryLock&) = delete;
  ~LibraryLock();

 private:
  explicit LibraryLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The new folder's name; failures as "error" with the system's text.
api::CloudResult<std::string> move_into_library(const std::filesystem::path& library,
                                                const std::filesystem::path& staged, const std::string& title);

}  // namespace vernaco::cloud
