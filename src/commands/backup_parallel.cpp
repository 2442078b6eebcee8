#include "commands/backup_parallel.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/fs_util.hpp"
#include "core/zip.hpp"

namespace vernaco::commands::backup {

namespace {

// Entries up to this size are compressed by the workers and held until
// their turn; larger ones are compressed by the writer as it writes them.
constexpr std::uint64_t kWorkerEntryMax = 8ull << 20;
// What compressed entries waiting for their turn may hold at most. With the
// program's own few tens of MiB this keeps a backup's peak under 64 MiB on
// four workers; small entries still run well ahead of the writer.
constexpr std::uint64_t kInFlightBudget = 8ull << 20;
constexpr std::size_t kReadChunk = 256 * 1024;
constexpr std::size_t kOutBuffer = 256 * 1024;
constexpr off_t kWritebackStep = 16 * 1024 * 1024;
// Past this offset or size the one-thread writer could choose ZIP64 fields.
constexpr std::uint64_t kClassicLimit = 0xF0000000ull;
constexpr std::size_t kClassicEntries = 60000;

constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kFlagDescriptor = 0x0008;
constexpr std::uint16_t kFlagUtf8 = 0x0800;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kDosDate = 0x0021;
constexpr std::uint16_t kMadeBy = 0x0314;
constexpr std::uint32_t kExternalAttrs = 0x81a40000u;
constexpr std::uint16_t kExtraSize = 24;

void put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

bool ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The modification time and owner fields the zip writer adds to every entry.
std::string extra_fields(std::uint32_t mtime) {
  std::string x;
  put16(x, 0x5455);
  put16(x, 5);
  x.push_back(1);
  put32(x, mtime);
  put16(x, 0x7875);
  put16(x, 11);
  x.push_back(1);
  x.push_back(4);
  put32(x, 0);
  x.push_back(4);
  put32(x, 0);
  return x;
}

struct Compressed {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;        // bytes read
  std::uint64_t packed = 0;      // bytes of deflate output
  std::uint64_t declared = 0;    // the size the local header states
};

using Sink = std::function<Status(const char*, std::size_t)>;

// Raw deflate of a byte stream, as the zip writer sets it up.
class Deflater {
 public:
  Deflater() {
    ok_ = deflateInit2(&z_, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ok_) deflateEnd(&z_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  Status feed(const char* p, std::size_t n, bool finish, const Sink& out, Compressed& c) {
    if (!ok_) return fail("zip writer error");
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
    z_.avail_in = static_cast<uInt>(n);
    // (crc32 of a null buffer gives the starting value, not the running one.)
    if (n > 0) c.crc = static_cast<std::uint32_t>(crc32(c.crc, reinterpret_cast<const Bytef*>(p), static_cast<uInt>(n)));
    c.size += n;
    for (;;) {
      z_.next_out = reinterpret_cast<Bytef*>(buf_);
      z_.avail_out = sizeof buf_;
      const int r = deflate(&z_, finish ? Z_FINISH : Z_NO_FLUSH);
      if (r == Z_STREAM_ERROR) return fail("zip writer error");
      const std::size_t got = sizeof buf_ - z_.avail_out;
      if (got > 0) {
        VTRY(out(buf_, got));
        c.packed += got;
      }
      if (finish ? r == Z_STREAM_END : (z_.avail_in == 0 && z_.avail_out != 0)) break;
    }
    return {};
  }

 private:
  z_stream z_{};
  bool ok_ = false;
  char buf_[64 * 1024];
};

enum class Outcome { Written, Skipped, TooLarge };

// Reads one entry's bytes and compresses them: what the one-thread writer
// does for a file (at most the size fstat gave at opening; a file gone or
// no longer regular is left out). `begin` hears the declared size before
// any data; a file grown past `limit` is left for the caller.
Result<Outcome> compress_entry(const PlannedEntry& e, std::uint64_t limit, const std::function<Status(std::uint64_t)>& begin,
                               const Sink& out, Compressed& c, std::vector<char>& buf) {
  Deflater d;
  if (e.is_inline) {
    c.declared = e.inline_data.size();
    VTRY(begin(c.declared));
    VTRY(d.feed(e.inline_data.data(), e.inline_data.size(), true, out, c));
    return Outcome::Written;
  }
  int fd = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return Outcome::Skipped;
    return fail(e.rel_text + ": " + os_error_text(errno));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    return fail(e.rel_text + ": " + os_error_text(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Outcome::Skipped;
  }
  const auto declared = static_cast<std::uint64_t>(st.st_size);
  if (declared > limit) {
    ::close(fd);
    return Outcome::TooLarge;
  }
  c.declared = declared;
  Status r = begin(declared);
  std::uint64_t left = declared;
  while (r && left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
    ssize_t n = ::read(fd, buf.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      r = fail(os_error_text(errno));
      break;
    }
    if (n == 0) break;
    left -= static_cast<std::uint64_t>(n);
    r = d.feed(buf.data(), static_cast<std::size_t>(n), false, out, c);
  }
  ::close(fd);
  VTRY(r);
  VTRY(d.feed(nullptr, 0, true, out, c));
  return Outcome::Written;
}

class Output {
 public:
  explicit Output(int fd) : fd_(fd) { buf_.reserve(kOutBuffer); }

  Status put(const char* p, std::size_t n) {
    if (buf_.size() + n > kOutBuffer) VTRY(drain());
    if (n >= kOutBuffer) return write_through(p, n);
    buf_.append(p, n);
    return {};
  }
  Status put(const std::string& s) { return put(s.data(), s.size()); }
  Status drain() {
    if (buf_.empty()) return {};
    Status r = write_through(buf_.data(), buf_.size());
    buf_.clear();
    return r;
  }
  std::uint64_t offset() const { return written_ + buf_.size(); }

 private:
  Status write_through(const char* p, std::size_t n) {
    VTRY(write_all_text(fd_, std::string_view(p, n)));
    written_ += n;
    // The same early write-back hint as the one-thread writer.
    if (static_cast<off_t>(written_) - flushed_ >= kWritebackStep) {
      (void)::sync_file_range(fd_, flushed_, static_cast<off_t>(written_) - flushed_, SYNC_FILE_RANGE_WRITE);
      flushed_ = static_cast<off_t>(written_);
    }
    return {};
  }

  int fd_;
  std::string buf_;
  std::uint64_t written_ = 0;
  off_t flushed_ = 0;
};

struct Slot {
  bool done = false;
  Outcome outcome = Outcome::Written;
  std::optional<Error> error;
  Compressed c;
  std::string data;
  std::uint64_t reserved = 0;
};

struct CentralRecord {
  std::string name;
  std::uint16_t flags;
  Compressed c;
  std::uint64_t offset;
};

std::uint64_t reservation(const PlannedEntry& e) { return e.size_hint + e.size_hint / 512 + 1024; }

bool for_workers(const PlannedEntry& e) { return !e.is_inline && e.walk_error.empty() && e.size_hint <= kWorkerEntryMax; }

}  // namespace

bool fits_classic_zip(const std::vector<PlannedEntry>& entries) {
  if (entries.size() >= kClassicEntries) return false;
  std::uint64_t total = 0;
  for (const auto& e : entries) {
    const std::uint64_t n = e.is_inline ? e.inline_data.size() : e.size_hint;
    if (n >= kClassicLimit / 2) return false;
    // Stored deflate blocks add 5 bytes per 16 KiB; headers and descriptor a few hundred.
    total += n + n / 1024 + 2 * (e.name.size() + 128);
  }
  return total < kClassicLimit;
}

Result<bool> write_parallel_zip(int fd, const std::vector<PlannedEntry>& entries, unsigned threads) {
  const std::size_t n = entries.size();
  std::vector<Slot> slots(n);
  std::mutex m;
  std::condition_variable work_cv, done_cv;
  std::deque<std::size_t> queue;
  bool stop = false;

  std::vector<std::jthread> workers;
  workers.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      std::vector<char> buf(kReadChunk);
      for (;;) {
        std::size_t i;
        {
          std::unique_lock lk(m);
          work_cv.wait(lk, [&] { return stop || !queue.empty(); });
          if (stop) return;
          i = queue.front();
          queue.pop_front();
        }
        Slot local;
        auto r = compress_entry(
            entries[i], kWorkerEntryMax, [&](std::uint64_t size) {
              local.data.reserve(static_cast<std::size_t>(size + size / 1024 + 64));
              return Status{};
            },
            [&](const char* p, std::size_t k) {
              local.data.append(p, k);
              return Status{};
            },
            local.c, buf);
        if (r) local.outcome = *r;
        else local.error = r.error();
        {
          std::lock_guard lk(m);
          local.reserved = slots[i].reserved;
          local.done = true;
          slots[i] = std::move(local);
        }
        done_cv.notify_all();
      }
    });
  }
  auto finish = [&] {
    {
      std::lock_guard lk(m);
      stop = true;
      queue.clear();
    }
    work_cv.notify_all();
    workers.clear();  // joins
  };

  const std::uint32_t mtime = static_cast<std::uint32_t>(dos_epoch());
  const std::string extra = extra_fields(mtime);
  Output out(fd);
  std::vector<CentralRecord> central;
  central.reserve(n);
  std::vector<char> buf(kReadChunk);

  std::size_t next = 0;
  std::uint64_t reserved = 0;
  std::size_t in_flight = 0;
  const std::size_t max_in_flight = static_cast<std::size_t>(threads) * 4;
  // Hands entries ahead of the writer to the workers, within the budget.
  auto admit = [&] {
    std::lock_guard lk(m);
    while (next < n && in_flight < max_in_flight) {
      const PlannedEntry& e = entries[next];
      if (!e.walk_error.empty()) break;
      if (!for_workers(e)) {
        ++next;
        continue;
      }
      const std::uint64_t want = reservation(e);
      if (in_flight > 0 && reserved + want > kInFlightBudget) break;
      reserved += want;
      slots[next].reserved = want;
      ++in_flight;
      queue.push_back(next++);
    }
    work_cv.notify_all();
  };

  auto local_header = [&](const std::string& name, std::uint16_t flags, std::uint64_t declared) {
    std::string h;
    put32(h, 0x04034b50);
    put16(h, kVersion);
    put16(h, flags);
    put16(h, kDeflate);
    put16(h, 0);
    put16(h, kDosDate);
    put32(h, 0);
    put32(h, 0);
    put32(h, static_cast<std::uint32_t>(declared));
    put16(h, static_cast<std::uint16_t>(name.size()));
    put16(h, kExtraSize);
    h += name;
    h += extra;
    return h;
  };
  auto descriptor = [&](const Compressed& c) {
    std::string d;
    put32(d, 0x08074b50);
    put32(d, c.crc);
    put32(d, static_cast<std::uint32_t>(c.packed));
    put32(d, static_cast<std::uint32_t>(c.size));
    return d;
  };

  auto fail_all = [&](Error e) -> Result<bool> {
    finish();
    return tl::unexpected(std::move(e));
  };

  for (std::size_t i = 0; i < n; ++i) {
    admit();
    const PlannedEntry& e = entries[i];
    if (!e.walk_error.empty()) return fail_all(Error(e.walk_error));
    const std::uint16_t flags = kFlagDescriptor | (ascii(e.name) ? 0 : kFlagUtf8);
    const std::uint64_t at = out.offset();
    bool by_writer = !for_workers(e);
    if (!by_writer) {
      Slot s;
      {
        std::unique_lock lk(m);
        done_cv.wait(lk, [&] { return slots[i].done; });
        s = std::move(slots[i]);
        slots[i] = Slot{};
        reserved -= s.reserved;
        --in_flight;
      }
      if (s.error) return fail_all(std::move(*s.error));
      if (s.outcome == Outcome::Skipped) continue;
      if (s.outcome == Outcome::TooLarge) {
        by_writer = true;
      } else {
        if (s.c.declared >= kClassicLimit || at + s.data.size() >= kClassicLimit) {
          finish();
          return false;
        }
        Status w = out.put(local_header(e.name, flags, s.c.declared));
        if (w) w = out.put(s.data);
        if (w) w = out.put(descriptor(s.c));
        if (!w) return fail_all(w.error());
        central.push_back({e.name, flags, s.c, at});
        continue;
      }
    }
    Compressed c;
    bool too_big = false;
    auto r = compress_entry(
        e, UINT64_MAX,
        [&](std::uint64_t declared) -> Status {
          if (declared >= kClassicLimit) {
            too_big = true;
            return fail("too large");
          }
          return out.put(local_header(e.name, flags, declared));
        },
        [&](const char* p, std::size_t k) -> Status {
          if (out.offset() + k >= kClassicLimit) {
            too_big = true;
            return fail("too large");
          }
          return out.put(p, k);
        },
        c, buf);
    if (too_big) {
      finish();
      return false;
    }
    if (!r) return fail_all(r.error());
    if (*r == Outcome::Skipped) continue;
    if (Status w = out.put(descriptor(c)); !w) return fail_all(w.error());
    central.push_back({e.name, flags, c, at});
  }
  finish();

  const std::uint64_t cd_at = out.offset();
  for (const auto& r : central) {
    std::string h;
    put32(h, 0x02014b50);
    put16(h, kMadeBy);
    put16(h, kVersion);
    put16(h, r.flags);
    put16(h, kDeflate);
    put16(h, 0);
    put16(h, kDosDate);
    put32(h, r.c.crc);
    put32(h, static_cast<std::uint32_t>(r.c.packed));
    put32(h, static_cast<std::uint32_t>(r.c.size));
    put16(h, static_cast<std::uint16_t>(r.name.size()));
    put16(h, kExtraSize);
    put16(h, 0);
    put16(h, 0);
    put16(h, 0);
    put32(h, kExternalAttrs);
    put32(h, static_cast<std::uint32_t>(r.offset));
    h += r.name;
    h += extra;
    VTRY(out.put(h));
  }
  const std::uint64_t cd_size = out.offset() - cd_at;
  if (cd_at + cd_size >= kClassicLimit) return false;
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<std::uint16_t>(central.size()));
  put16(end, static_cast<std::uint16_t>(central.size()));
  put32(end, static_cast<std::uint32_t>(cd_size));
  put32(end, static_cast<std::uint32_t>(cd_at));
  put16(end, 0);
  VTRY(out.put(end));
  VTRY(out.drain());
  return true;
}

}  // namespace vernaco::commands::backup
