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
#include <cstring>
#include <vector>

#include "core/fs_util.hpp"
#include "core/ids.hpp"

namespace vernaco::library_lock {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHeader = "vernaco library lock";
constexpr std::size_t kMaxRecord = 4096;
constexpr std::size_t kMaxLine = 1024;

// A name in the abstract socket namespace: nothing on disk to leave behind.
socklen_t door_address(std::string_view name, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path + 1, name.data(), n);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

std::optional<ucred> peer_of(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
  return cred;
}

int millis_left(Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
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
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return fail(ErrorKind::Busy, "no answer in time");
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ErrorKind::Offline, os_error_text(errno));
    if (n == 0) return fail(ErrorKind::Offline, "the connection closed without an answer");
    line.append(buf, static_cast<std::size_t>(n));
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
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ')
      return std::string(line.substr(key.size() + 1));
    pos = nl + 1;
  }
  return {};
}

bool process_exists(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

std::string this_host() {
  char buf[256] = {};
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
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
    h.user = found->pw_name;
  h.host = this_host();
  h.door = std::move(door);
  return h;
}

LibraryLock::~LibraryLock() {
  if (fd_ >= 0) ::close(fd_);
}

LibraryLock::LibraryLock(LibraryLock&& o) noexcept : fd_(o.fd_), held_(o.held_), path_(std::move(o.path_)) {
  o.fd_ = -1;
  o.held_ = false;
}

LibraryLock& LibraryLock::operator=(LibraryLock&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    held_ = o.held_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
    o.held_ = false;
  }
  return *this;
}

Result<LibraryLock> LibraryLock::open(const fs::path& root) {
  LibraryLock lock;
  lock.path_ = root / std::string(kLockFileName);
  // Not inherited by what the program starts: a helper outliving the program
  // must not keep the library held.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW;
  lock.fd_ = ::open(lock.path_.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
  // Another user's lock file, or a library on a read-only disk: a lock can
  // still be taken on a file open for reading.
  if (lock.fd_ < 0 && (errno == EACCES || errno == EROFS)) lock.fd_ = ::open(lock.path_.c_str(), O_RDONLY | kFlags);
  if (lock.fd_ < 0) return fail(os_error_text(errno));
  struct stat st;
  if (::fstat(lock.fd_, &st) != 0 || !S_ISREG(st.st_mode)) return fail("the lock file is not a plain file");
  return lock;
}

Result<bool> LibraryLock::try_take() {
  if (held_) return true;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return held_ = true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return fail(os_error_text(errno));
  }
}

Status LibraryLock::take() {
  if (held_) return {};
  for (;;) {
    if (::flock(fd_, LOCK_EX) == 0) {
      held_ = true;
      return {};
    }
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

Status LibraryLock::record(const Holder& h) {
  if (!held_) return fail(ErrorKind::Busy, "the lock is not held");
  std::string text(kHeader);
  text += "\npid " + std::to_string(h.pid) + "\nuid " + std::to_string(h.uid) + "\nuser " + h.user + "\nhost " +
          h.host + "\ndoor " + h.door + "\nend\n";
  if (::ftruncate(fd_, 0) != 0) return fail(os_error_text(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(os_error_text(errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::optional<Holder> LibraryLock::holder() const {
  std::string text(kMaxRecord, '\0');
  ssize_t n;
  do n = ::pread(fd_, text.data(), text.size(), 0);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(n));
  // Read whole only: a holder writing its record leaves it cut short.
  if (!text.starts_with(kHeader) || !text.ends_with("\nend\n")) return std::nullopt;
  Holder h;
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
  d->thread_ = std::thread([door = d.get()] { door->serve(); });
  return d;
}

Door::~Door() {
  if (thread_.joinable()) {
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
  }
  for (int fd : {fd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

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
    if (peer && peer->uid == ::geteuid()) {
      if (auto line = read_line(c, Clock::now() + std::chrono::seconds(2))) {
        std::string reply = answer_(*line);
        reply += '\n';
        (void)write_all(c, reply, Descriptor::Socket);
      }
    }
    ::close(c);
  }
}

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

Claim claim(const fs::path& root, std::string_view request, const Limits& limits) {
  Claim c;
  auto opened = LibraryLock::open(root);
  if (!opened) {
    c.why = opened.error();
    return c;
  }
  c.lock = std::move(*opened);
  const auto settle_end = Clock::now() + limits.settle;
  const std::string host = this_host();
  for (;;) {
    auto taken = c.lock.try_take();
    if (!taken) {
      c.why = taken.error();
      return c;
    }
    if (*taken) {
      c.kind = ClaimKind::Taken;
      c.holder.reset();
      return c;
    }
    c.holder = c.lock.holder();
    if (c.holder) {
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
    if (Clock::now() >= settle_end) {
      c.kind = ClaimKind::Unreachable;
      return c;
    }
    // The holder is between two steps (taking the lock and recording itself,
    // or ending): a short pause, bounded by the settle limit above.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace vernaco::library_lock
