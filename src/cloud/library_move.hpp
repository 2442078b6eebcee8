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
// and processes. An exclusive lock on a file in the program's data folder,
// released when the value goes. Not the library folder: the lock that keeps
// one program per library (core/library_lock.hpp) holds that folder for the
// program's whole run, so a second lock there would wait for ever.
class ReceiveLock {
 public:
  static api::CloudResult<ReceiveLock> take(const std::filesystem::path& data);
  ReceiveLock(ReceiveLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  ReceiveLock& operator=(ReceiveLock&&) = delete;
  ReceiveLock(const ReceiveLock&) = delete;
  ~ReceiveLock();

 private:
  explicit ReceiveLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The new folder's name; failures as "error" with the system's text.
api::CloudResult<std::string> move_into_library(const std::filesystem::path& library,
                                                const std::filesystem::path& staged, const std::string& title);

}  // namespace vernaco::cloud
