/*
 * Lets one program at a time hold a library folder, and lets others find that program and send it
 * a request. The hold is an flock on the folder, or on a file in a local data folder where the
 * file system cannot lock folders; text records tell who has it. The holder can keep a door, an
 * abstract Unix socket served by its own thread, which answers one-line requests. A claim tries
 * the lock first and, if it is taken, reads the record, knocks at the recorded door and returns
 * the reply. The lock decides; the records only describe and may be out of date.
 */
#include "core/library_lock.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/fs_util.hpp"
#include "core/ids.hpp"

namespace vernaco::library_lock {

namespace {

using Clock = std::chrono::steady_clock;

// Starts each record; read_record takes a file that begins otherwise as no record at all.
constexpr std::string_view kHeader = "vernaco library lock";
// A record is read in one go of this size, so a longer one loses its last line and is not
// accepted.
constexpr std::size_t kMaxRecord = 4096;
constexpr std::size_t kMaxLine = 1024;

// A name in the abstract socket namespace: nothing on disk to leave behind.
socklen_t door_address(std::string_view name, sockaddr_un& addr) {
  // The zeroing also leaves sun_path[0] at 0, which is what marks a name as abstract.
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  // The exact length matters: in an abstract name zero bytes count, so passing the whole structure
  // would make a different name.
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

// The kernel supplies these credentials, not the other program. For a connecting client they are
// those of the process that called listen().
std::optional<ucred> peer_of(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred;
}

int millis_left(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  // Never negative, because poll takes a negative timeout to mean waiting without end.
  return left <= 0 ? 0 : static_cast<int>(left);
}

// One line from a socket, without its newline, within the time left.
Result<std::string> read_line(int fd, Clock::time_point end) {
  std::string line;
  char buf[256];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int left = millis_left(end);
    const int r = ::poll(&p, 1, left);
    // After a signal the time left is worked out afresh, so interruptions do not stretch the
    // limit.
    if (r < 0 && errno == EINTR) continue;
    // Busy stands for a peer that was reached but stayed silent; claim relies on it to tell this
    // from a door that is gone.
    if (r <= 0) return fail(ErrorKind::Busy, "no answer in time");
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ErrorKind::Offline, os_error_text(errno));
    if (n == 0) return fail(ErrorKind::Offline, "the connection closed without an answer");
    line.append(buf, static_cast<std::size_t>(n));
    // One line per connection: whatever came after the newline is dropped.
    if (auto nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
    if (line.size() > kMaxLine) return fail(ErrorKind::Invalid, "an answer too long");
  }
}

std::string field(std::string_view text, std::string_view key) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    // The space after the key is required, so "uid" does not match a line that merely starts with
    // those letters. From "pid 42" the value is "42"; a key that is not there gives an empty
    // string.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ')
      return std::string(line.substr(key.size() + 1));
    pos = nl + 1;
  }
  return {};
}

// Signal 0 only asks whether the process is there, and EPERM means it is but belongs to someone
// else. The test for a positive pid matters because kill takes 0 and negative numbers to mean
// groups of processes.
bool process_exists(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

std::string this_host() {
  char buf[256] = {};
  // One byte is held back so that a name cut short still ends in a zero.
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

Holder self(std::string door) {
  Holder h;
  h.pid = static_cast<long>(::getpid());
  h.uid = static_cast<unsigned>(::geteuid());
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // The name is optional and stays empty when the lookup fails; the checks elsewhere use uid.
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
    h.user = found->pw_name;
  h.host = this_host();
  h.door = std::move(door);
  return h;
}

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  // With the descriptor set to -1, closing again does nothing.
  fd = -1;
}

// A record file, opened without following a link and without waiting on a
// pipe; none unless it is a plain file.
int open_record(const fs::path& path, bool& writable) {
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
  // Another user's record, or a library the user may only read: what is
  // recorded there can still be read.
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | kFlags);
  }
  if (fd < 0) return -1;
  struct stat st;
  // Checked on the open descriptor, not on the path, so it is the very file opened that is tested.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<Holder> read_record(int fd) {
  if (fd < 0) return std::nullopt;
  std::string text(kMaxRecord, '\0');
  ssize_t n;
  // pread starts at offset 0 whatever was read before, so the same descriptor can be read again
  // for each look.
  do n = ::pread(fd, text.data(), text.size(), 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(n));
  // Read whole only: a holder writing its record leaves it cut short.
  if (!text.starts_with(kHeader) || !text.ends_with("\nend\n")) return std::nullopt;
  Holder h;
  // stol and stoul throw on text that is empty or not a number, so a record without pid or uid
  // counts as none.
  try {
    h.pid = std::stol(field(text, "pid"));
    h.uid = static_cast<unsigned>(std::stoul(field(text, "uid")));
  } catch (...) {
    return std::nullopt;
  }
  h.user = field(text, "user");
  h.host = field(text, "host");
  h.door = field(text, "door");
  return h;
}

Status write_record(int fd, std::string_view text) {
  // Emptied first, or the tail of a longer earlier record would stay behind. Until the last line
  // is written a reader finds no complete record and takes it as none.
  if (::ftruncate(fd, 0) != 0) return fail(os_error_text(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(os_error_text(errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Errors that mean this descriptor cannot be locked, not that another has the lock. EBADF is among
// them because NFS turns flock into a byte-range lock, which needs a descriptor open for writing,
// and a folder cannot be opened so.
bool lock_unsupported(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == EINVAL || err == EBADF; }

}  // namespace

fs::path local_record_path(const fs::path& root, const fs::path& local_dir) {
  std::error_code ec;
  // Links and different spellings of one folder are resolved first, so that they all lead to the
  // same record.
  fs::path real = fs::canonical(root, ec);
  if (ec) real = fs::absolute(root, ec).lexically_normal();
  // FNV-1a: a short, stable name for the path.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : real.native()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[40];
  std::snprintf(name, sizeof name, "library-%016llx.lock", static_cast<unsigned long long>(hash));
  return local_dir / name;
}

// Closing the descriptors is also what gives up the lock.
LibraryLock::~LibraryLock() {
  close_fd(dir_fd_);
  close_fd(record_fd_);
  close_fd(local_fd_);
}

LibraryLock::LibraryLock(LibraryLock&& o) noexcept { *this = std::move(o); }

LibraryLock& LibraryLock::operator=(LibraryLock&& o) noexcept {
  if (this != &o) {
    close_fd(dir_fd_);
    close_fd(record_fd_);
    close_fd(local_fd_);
    // The source is left with -1, so its destructor does not close descriptors that now belong
    // here and release the lock with them.
    dir_fd_ = std::exchange(o.dir_fd_, -1);
    record_fd_ = std::exchange(o.record_fd_, -1);
    local_fd_ = std::exchange(o.local_fd_, -1);
    record_writable_ = std::exchange(o.record_writable_, false);
    use_local_ = std::exchange(o.use_local_, false);
    held_ = std::exchange(o.held_, false);
    path_ = std::move(o.path_);
  }
  return *this;
}

// Opens what the lock needs but does not take it. Only a failure to open the library folder is an
// error.
Result<LibraryLock> LibraryLock::open(const fs::path& root, const fs::path& local_dir) {
  LibraryLock lock;
  lock.path_ = root / std::string(kLockFileName);
  // Not inherited by what the program starts: a helper outliving the program
  // must not keep the library held.
  lock.dir_fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock.dir_fd_ < 0) return fail(os_error_text(errno));
  // Either record may be missing (a folder in its place, a library the user
  // may not write to); the lock holds all the same.
  lock.record_fd_ = open_record(lock.path_, lock.record_writable_);
  if (!local_dir.empty()) {
    std::error_code ec;
    fs::create_directories(local_dir, ec);
    bool writable = false;
    lock.local_fd_ = open_record(local_record_path(root, local_dir), writable);
    // A data folder file that can only be read is of no use: record() writes to local_fd_ without
    // asking whether it may.
    if (lock.local_fd_ >= 0 && !writable) close_fd(lock.local_fd_);
  }
  return lock;
}

// Does not wait: true when this object holds the lock, false when someone else does, an error when
// it cannot be tried.
Result<bool> LibraryLock::try_take() {
  if (held_) return true;
  for (;;) {
    if (::flock(guard_fd(), LOCK_EX | LOCK_NB) == 0) return held_ = true;
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EWOULDBLOCK) return false;
    // A file system without locks on folders: the data folder's lock
    // guards the library on this computer.
    if (!use_local_ && local_fd_ >= 0 && lock_unsupported(err)) {
      // The change to the local lock lasts for the life of the object and can happen only once, so
      // the loop ends.
      use_local_ = true;
      continue;
    }
    return fail(os_error_text(err));
  }
}

// Like try_take, with the same fallback, but waits until the lock is free, with no time limit.
Status LibraryLock::take() {
  if (held_) return {};
  for (;;) {
    if (::flock(guard_fd(), LOCK_EX) == 0) {
      held_ = true;
      return {};
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (!use_local_ && local_fd_ >= 0 && lock_unsupported(err)) {
      use_local_ = true;
      continue;
    }
    return fail(os_error_text(err));
  }
}

// Refused without the lock, since writing would replace the real holder's record.
Status LibraryLock::record(const Holder& h) {
  if (!held_) return fail(ErrorKind::Busy, "the lock is not held");
  std::string text(kHeader);
  text += "\npid " + std::to_string(h.pid) + "\nuid " + std::to_string(h.uid) + "\nuser " + h.user + "\nhost " +
          h.host + "\ndoor " + h.door + "\nend\n";
  Status in_library = record_fd_ >= 0 && record_writable_ ? write_record(record_fd_, text)
                                                          : Status(fail("the library's lock file cannot be written"));
  Status local = local_fd_ >= 0 ? write_record(local_fd_, text) : Status(fail("no record in the data folder"));
  // One record written is enough, because holder() looks at both. If both fail, the library's
  // error is returned.
  if (in_library || local) return {};
  return in_library;
}

std::optional<Holder> LibraryLock::holder() const {
  // The data folder's record is this computer's own: when it names a
  // program that runs, that is the holder (the library's may be an earlier
  // one's, left where the new holder could not write).
  auto local = read_record(local_fd_);
  if (local && local->host == this_host() && process_exists(local->pid)) return local;
  if (auto in_library = read_record(record_fd_)) return in_library;
  // Last resort: the local record, even though its program no longer runs here.
  return local;
}

Result<std::unique_ptr<Door>> Door::open(Answer answer) {
  std::unique_ptr<Door> d(new Door());
  d->answer_ = std::move(answer);
  d->name_ = "vernaco-door-" + uuid_v4();
  d->fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (d->fd_ < 0) return fail(os_error_text(errno));
  sockaddr_un addr;
  const socklen_t len = door_address(d->name_, addr);
  if (::bind(d->fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(d->fd_, 8) != 0)
    return fail(os_error_text(errno));
  if (::pipe2(d->wake_, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  // Started last, when all that serve() uses is in place. The plain pointer stays good because the
  // Door sits on the heap and its destructor joins the thread.
  d->thread_ = std::thread([door = d.get()] { door->serve(); });
  return d;
}

Door::~Door() {
  if (thread_.joinable()) {
    // One byte in the pipe wakes the poll in serve(). The thread is joined before the descriptors
    // are closed, so it never polls a closed or reused one.
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
  }
  for (int fd : {fd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

// Takes one connection at a time. answer_ runs on this thread, so whatever it touches has to allow
// for that, and a slow answer holds up the next caller.
void Door::serve() {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    const auto peer = peer_of(c);
    // Other users are cut off without a reply, which knock sees as Offline.
    if (peer && peer->uid == ::geteuid()) {
      // The limit keeps a client that connects and says nothing from holding up the others for
      // long.
      if (auto line = read_line(c, Clock::now() + std::chrono::seconds(2))) {
        std::string reply = answer_(*line);
        reply += '\n';
        (void)write_all(c, reply, Descriptor::Socket);
      }
    }
    ::close(c);
  }
}

// The kind of error tells what happened: Offline for no door or a lost connection, Invalid for the
// wrong process or too long an answer, Busy for no answer in time. limit covers the wait for the
// answer only.
Result<std::string> knock(const Holder& h, std::string_view request, std::chrono::milliseconds limit) {
  if (h.door.empty()) return fail(ErrorKind::Offline, "it keeps no door");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(os_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  sockaddr_un addr;
  const socklen_t len = door_address(h.door, addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) return fail(ErrorKind::Offline, os_error_text(errno));
  // Anyone may open a socket of that name; only the holder's own is believed.
  const auto peer = peer_of(fd);
  if (!peer || peer->pid != static_cast<pid_t>(h.pid) || peer->uid != h.uid)
    return fail(ErrorKind::Invalid, "its door is kept by another process");
  std::string line(request);
  line += '\n';
  if (auto w = write_all(fd, line, Descriptor::Socket); !w) return fail(ErrorKind::Offline, os_error_text(w.error()));
  return read_line(fd, Clock::now() + limit);
}

// Ends with the lock in hand (Taken), a reply from the holder (Reached), or a reason in why. It
// writes no record: until the new holder calls record(), others find an earlier record or none.
Claim claim(const fs::path& root, std::string_view request, const Limits& limits, const fs::path& local_dir) {
  Claim c;
  auto opened = LibraryLock::open(root, local_dir);
  if (!opened) {
    c.why = opened.error();
    return c;
  }
  c.lock = std::move(*opened);
  const auto settle_end = Clock::now() + limits.settle;
  const std::string host = this_host();
  for (;;) {
    // Tried again on each round, since the holder may have ended since the last one.
    auto taken = c.lock.try_take();
    if (!taken) {
      c.why = taken.error();
      return c;
    }
    if (*taken) {
      c.kind = ClaimKind::Taken;
      // Drops a holder noted in an earlier round, which has gone by now.
      c.holder.reset();
      return c;
    }
    c.holder = c.lock.holder();
    if (c.holder) {
      // Knocking would be no use: an abstract socket does not reach other computers, and serve()
      // answers only its own user.
      if (c.holder->host != host || c.holder->uid != static_cast<unsigned>(::geteuid())) {
        c.kind = ClaimKind::Unreachable;
        c.why = "it belongs to another user or another computer";
        return c;
      }
      auto reply = knock(*c.holder, request, limits.answer);
      if (reply) {
        c.kind = ClaimKind::Reached;
        c.reply = std::move(*reply);
        return c;
      }
      c.why = reply.error();
      // A holder that is alive and was let in but gave no answer will not give one.
      if (process_exists(c.holder->pid) && reply.error().is(ErrorKind::Busy)) {
        c.kind = ClaimKind::Unreachable;
        return c;
      }
      // Otherwise it may be ending (a restart): its lock goes in a moment.
    } else {
      c.why = "it has not said who it is";
    }
    // Tested after the attempt, so there is at least one even with a settle limit of zero. A knock
    // under way is not cut short by it.
    if (Clock::now() >= settle_end) {
      c.kind = ClaimKind::Unreachable;
      return c;
    }
    // The holder is between two steps (taking the lock and recording itself,
    // or ending): a short pause, bounded by the settle limit above.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A single look with a lock already open: no loop and no pause. known is a holder the caller has
// met before; while it is still the one on record, it is not asked again.
Claim look_again(LibraryLock& lock, std::string_view request, const std::optional<Holder>& known,
                 const Limits& limits) {
  Claim c;
  auto taken = lock.try_take();
  if (!taken) {
    c.why = taken.error();
    return c;
  }
  if (*taken) {
    c.kind = ClaimKind::Taken;
    return c;
  }
  c.kind = ClaimKind::Unreachable;
  c.holder = lock.holder();
  if (!c.holder) {
    // The record can be unreadable for a moment while it is being written, so the holder known
    // before is given instead.
    c.holder = known;
    return c;
  }
  if (known && same_holder(*known, *c.holder)) return c;
  if (c.holder->host != this_host() || c.holder->uid != static_cast<unsigned>(::geteuid())) {
    c.why = "it belongs to another user or another computer";
    return c;
  }
  auto reply = knock(*c.holder, request, limits.answer);
  if (!reply) {
    c.why = reply.error();
    return c;
  }
  c.kind = ClaimKind::Reached;
  c.reply = std::move(*reply);
  return c;
}

}  // namespace vernaco::library_lock
