#pragma once
// One program per library. The program holds an advisory lock (flock) on the
// library folder itself while it runs: the kernel lets go however the program
// ends, so no lock outlives a crash, and nothing a user or another program
// does to a file in the folder (removing it, replacing it, putting a folder,
// a link or a pipe in its place, a folder the user may not write to) takes
// the guard away. Where the library's file system offers no such lock, a
// lock in the program's own data folder, keyed by the library's real path,
// guards it against a second copy on this computer.
//
// The holder writes who it is into the record file in the library root and
// into one of the data folder's (when either can be written), and opens a
// door, a listening socket of its own user, where a second start knocks to
// have the running window brought forward instead of opening the library
// twice.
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

// Whether two records name the same program.
inline bool same_holder(const Holder& a, const Holder& b) {
  return a.pid == b.pid && a.host == b.host && a.door == b.door;
}

// This process, with the door it listens at.
Holder self(std::string door);
std::string this_host();

// The lock of one library, open; held or not.
class LibraryLock {
 public:
  LibraryLock() = default;
  ~LibraryLock();
  LibraryLock(LibraryLock&& o) noexcept;
  LibraryLock& operator=(LibraryLock&& o) noexcept;
  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  // Opens the library folder `root` and the record files (the one in `root`,
  // created when missing and possible, and the one in `local_dir`, the
  // program's own folder for such records, when one is given); takes
  // nothing. Fails only when the library folder itself cannot be opened.
  static Result<LibraryLock> open(const fs::path& root, const fs::path& local_dir = {});
  // Takes the lock when it is free: true when held now, false when another
  // program holds it; an error when no lock can be had here at all.
  Result<bool> try_take();
  // Waits until the lock is free and takes it.
  Status take();
  bool held() const { return held_; }
  // Records the holder; only the one who holds the lock writes. Succeeds
  // when at least one record could be written.
  Status record(const Holder& h);
  // The holder as recorded; none while a new holder has not finished
  // writing, or when no record can be read.
  std::optional<Holder> holder() const;
  const fs::path& path() const { return path_; }

 private:
  int guard_fd() const { return use_local_ ? local_fd_ : dir_fd_; }
  int dir_fd_ = -1;
  int record_fd_ = -1;  // the record file in the library root
  int local_fd_ = -1;   // the data folder's record file, also the fall-back lock
  bool record_writable_ = false;
  bool use_local_ = false;
  bool held_ = false;
  fs::path path_;
};

// The data folder's record file of the library at `root`, named after the
// library's real path.
fs::path local_record_path(const fs::path& root, const fs::path& local_dir);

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
  Unlocked,     // no lock can be had on the library at all
};

struct Claim {
  ClaimKind kind = ClaimKind::Unlocked;
  LibraryLock lock;  // held when Taken; open, to wait on, when Reached or Unreachable
  std::optional<Holder> holder;
  std::string reply;  // the holder's answer (Reached)
  std::string why;    // what went wrong (Unreachable, Unlocked)
};

// Takes the library's lock, or asks the program that holds it.
Claim claim(const fs::path& root, std::string_view request, const Limits& limits = {},
            const fs::path& local_dir = {});

// One look while waiting on `lock` (open, not held): Taken when it could be
// taken now; otherwise the holder as recorded now, asked `request` when it
// is another than `known` (Reached with its answer, Unreachable when it
// can't be asked), or Unreachable with no reply when it is the same.
Claim look_again(LibraryLock& lock, std::string_view request, const std::optional<Holder>& known,
                 const Limits& limits = {});

}  // namespace vernaco::library_lock
