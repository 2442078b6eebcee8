#pragma once
// One program per library. The program holds an advisory lock (flock) on a
// file in the library root while it runs: the kernel lets go however the
// program ends, so no lock outlives a crash. The holder writes who it is into
// that file and opens a door, a listening socket of its own user, where a
// second start knocks to have the running window brought forward instead of
// opening the library twice.
//
// The command harness takes no part in this: it is a development tool that
// tests run beside the window and beside each other.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/result.hpp"

namespace vernaco::library_lock {

namespace fs = std::filesystem;

inline constexpr std::string_view kLockFileName = ".vernaco-library.lock";

// Who holds a library, as the holder recorded it.
struct Holder {
  long pid = 0;
  unsigned uid = 0;
  std::string user;  // login name; empty when the user database has none
  std::string host;
  std::string door;  // the name of the holder's listening socket
};

// This process, with the door it listens at.
Holder self(std::string door);
std::string this_host();

// The lock file of one library, open; held or not.
class LibraryLock {
 public:
  LibraryLock() = default;
  ~LibraryLock();
  LibraryLock(LibraryLock&& o) noexcept;
  LibraryLock& operator=(LibraryLock&& o) noexcept;
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  // Opens (creating when missing) the lock file in `root`; takes nothing.
  static Result<LibraryLock> open(const fs::path& root);
  // Takes the lock when it is free: true when held now, false when another
  // program holds it.
  Result<bool> try_take();
  // Waits until the lock is free and takes it.
  Status take();
  bool held() const { return held_; }
  // Records the holder; only the one who holds the lock writes.
  Status record(const Holder& h);
  // The holder as recorded; none while a new holder has not finished writing.
  std::optional<Holder> holder() const;
  const fs::path& path() const { return path_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  fs::path path_;
};

// The running program's door: requests, one line each, are answered by
// `answer` on the door's own thread. Only the same user is let in.
class Door {
 public:
  using Answer = std::function<std::string(std::string_view request)>;
  static Result<std::unique_ptr<Door>> open(Answer answer);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;
  const std::string& name() const { return name_; }

 private:
  Door() = default;
  void serve();
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::string name_;
  Answer answer_;
  std::thread thread_;
};

// Asks the holder at its door; its one-line answer, or why none came within
// `limit`. Only a door kept by the recorded process itself is believed.
Result<std::string> knock(const Holder& h, std::string_view request, std::chrono::milliseconds limit);

struct Limits {
  // How long a holder may take to record itself, or to let go as it ends.
  std::chrono::milliseconds settle{3000};
  // How long its door may take to answer.
  std::chrono::milliseconds answer{5000};
};

enum class ClaimKind {
  Taken,        // this program holds the library
  Reached,      // the holder answered `request`
  Unreachable,  // another program holds it and cannot be asked
  Unlocked,     // the library cannot be locked here (a file system without locks)
};

struct Claim {
  ClaimKind kind = ClaimKind::Unlocked;
  LibraryLock lock;  // held when Taken; open, to wait on, when Reached or Unreachable
  std::optional<Holder> holder;
  std::string reply;  // the holder's answer (Reached)
  std::string why;    // what went wrong (Unreachable, Unlocked)
};

// Takes the library's lock, or asks the program that holds it.
Claim claim(const fs::path& root, std::string_view request, const Limits& limits = {});

}  // namespace vernaco::library_lock
