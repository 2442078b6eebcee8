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
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/fs_util.hpp"
#include "core/zip.hpp"

namespace vernaco::commands::backup {

namespace {

// Deflated entries are cut into pieces of this many bytes (fixed, so every
// thread count makes the same stream), each deflated apart with the 32 KiB
// before it as history: the pieces of a large entry go to all the workers.
constexpr std::size_t kPiece = 1 << 20;
constexpr std::size_t kWindow = 32 * 1024;
// Entries up to this size are compressed whole by one worker and held until
// their turn; larger ones are read by the writer, their pieces deflated by
// the workers and written in order.
constexpr std::uint64_t kWorkerEntryMax = 2 * kPiece;
// What compressed entries waiting for their turn may hold at most, and how
// many pieces of a large entry may be in hand at once (each holds its input,
// history and output). With the program's own few tens of MiB this keeps a
// backup's peak under 64 MiB; small entries still run well ahead of the
// writer.
constexpr std::uint64_t kInFlightBudget = 12ull << 20;
constexpr std::size_t kMaxPiecesInHand = 8;
constexpr std::size_t kReadChunk = kPiece;
// Entries of at least kZipProbe bytes are tried first (the zip writer's
// rule, method_for): the choice depends on the bytes only, so every thread
// count makes it alike.
// Past this offset or size the one-thread writer could choose ZIP64 fields.
constexpr std::uint64_t kClassicLimit = kZipClassicLimit;
constexpr std::size_t kClassicEntries = 60000;

constexpr std::uint16_t kDeflate = kZipDeflate;
constexpr std::uint16_t kStored = kZipStored;

// An entry's record and the size its local header states.
struct Compressed : ZipEntryRecord {
  std::uint64_t declared = 0;
};
using Sink = ZipDeflater::Sink;

// Where a deflated entry's pieces go: deflated at once on this thread, or
// handed to the workers and written in order.
class Pieces {
 public:
  virtual ~Pieces() = default;
  // Deflates (or hands on) `n` bytes after `window`; `last` ends the stream.
  virtual Status put(const char* p, std::size_t n, std::string_view window, bool last, const Sink& out,
                     Compressed& c) = 0;
  // Writes what is still in hand.
  virtual Status end(const Sink&, Compressed&) { return {}; }
};

class PiecesHere final : public Pieces {
 public:
  explicit PiecesHere(ZipDeflater& d) : d_(d) {}
  Status put(const char* p, std::size_t n, std::string_view window, bool last, const Sink& out,
             Compressed& c) override {
    c.crc = zip_crc32(c.crc, p, n);
    c.size += n;
    return d_.piece(p, n, window, last, out, c.packed);
  }

 private:
  ZipDeflater& d_;
};

// What one thread needs to write entries, kept from one entry to the next.
struct Coder {
  ZipDeflater deflate{6};
  ZipDeflater probe{1};
  std::vector<char> buf = std::vector<char>(kReadChunk);
};

// Reads until `n` bytes or the end of the file.
Result<std::size_t> read_full(int fd, char* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t k = ::read(fd, p + got, n - got);
    if (k < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (k == 0) break;
    got += static_cast<std::size_t>(k);
  }
  return got;
}

enum class Outcome { Written, Skipped, TooLarge, ToStore };

// Reads one entry's bytes and compresses them (or stores them when they
// won't shrink): what the one-thread writer does for a file (at most the
// size fstat gave at opening; a file gone or no longer regular is left
// out). `begin` hears the declared size and the method before any data; a
// file grown past `limit` is left for the caller, and so is one to be
// stored unless `store_here`.
Result<Outcome> compress_entry(const PlannedEntry& e, std::uint64_t limit, bool store_here,
                               const std::function<Status(std::uint64_t, std::uint16_t)>& begin, const Sink& out,
                               Compressed& c, Coder& coder, Pieces& pieces, Unsteady& unsteady) {
  ZipDeflater& d = coder.deflate;
  d.reset();
  if (e.is_inline) {
    c.declared = e.inline_data.size();
    VTRY(begin(c.declared, kDeflate));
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
  std::vector<char>& buf = coder.buf;
  std::uint64_t left = declared;
  std::uint64_t read_in = 0;
  auto next_chunk = [&]() -> Result<std::size_t> {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
    VTRY_ASSIGN(const std::size_t n, read_full(fd, buf.data(), want));
    left = n < want ? 0 : left - n;
    read_in += n;
    return n;
  };
  auto first = next_chunk();
  if (!first) {
    ::close(fd);
    return fail(first.error());
  }
  read_hook(e.name);
  std::size_t n = *first;
  c.method = coder.probe.method_for(declared, buf.data(), n);
  if (c.method == kStored && !store_here) {
    ::close(fd);
    return Outcome::ToStore;
  }
  Status r = begin(declared, c.method);
  std::string window;
  for (;;) {
    if (!r) break;
    if (c.method == kDeflate) {
      r = pieces.put(buf.data(), n, window, left == 0, out, c);
      const std::size_t w = std::min(n, kWindow);
      window.assign(buf.data() + n - w, w);
    } else if (n > 0) {
      c.crc = zip_crc32(c.crc, buf.data(), n);
      c.size += n;
      c.packed += n;
      r = out(buf.data(), n);
    }
    if (!r || left == 0) break;
    auto more = next_chunk();
    if (!more) {
      r = fail(more.error());
      break;
    }
    n = *more;
  }
  if (r && !held_still(fd, st, read_in)) unsteady.add(e.name);
  ::close(fd);
  VTRY(r);
  if (c.method == kDeflate) VTRY(pieces.end(out, c));
  return Outcome::Written;
}

struct Slot {
  bool done = false;
  Outcome outcome = Outcome::Written;
  std::optional<Error> error;
  Compressed c;
  std::string data;
  std::uint64_t reserved = 0;
};

// One piece of a large entry, deflated by whichever worker takes it.
struct PieceJob {
  std::string input;
  std::size_t size = 0;
  std::string window;
  bool last = false;
  bool done = false;
  std::string output;
  std::uint32_t crc = 0;
  std::uint64_t packed = 0;
  std::optional<Error> error;
};

void run_piece(PieceJob& job, ZipDeflater& d) {
  job.crc = zip_crc32(0, job.input.data(), job.input.size());
  job.output.reserve(job.input.size() + job.input.size() / 1024 + 64);
  Status r = d.piece(job.input.data(), job.input.size(), job.window, job.last,
                     [&](const char* q, std::size_t k) {
                       job.output.append(q, k);
                       return Status{};
                     },
                     job.packed);
  if (!r) job.error = r.error();
  job.input = std::string();
  job.window = std::string();
}

ZipEntryRecord entry_record(const PlannedEntry& e, const Compressed& c, std::uint64_t at) {
  ZipEntryRecord r = c;
  r.name = e.name;
  r.offset = at;
  return r;
}

std::uint64_t reservation(const PlannedEntry& e) { return e.size_hint + e.size_hint / 512 + 1024; }

bool for_workers(const PlannedEntry& e) { return !e.is_inline && e.walk_error.empty() && e.size_hint <= kWorkerEntryMax; }

// The bytes a worker's finished entry holds until its turn.
std::uint64_t held(const Slot& s) { return s.data.size(); }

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

void Unsteady::add(const std::string& entry_name) {
  std::lock_guard lk(m_);
  names_.push_back(entry_name);
}

std::vector<std::string> Unsteady::take() {
  std::lock_guard lk(m_);
  std::vector<std::string> out = std::move(names_);
  names_.clear();
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

bool Unsteady::empty() const {
  std::lock_guard lk(m_);
  return names_.empty();
}

bool held_still(int fd, const struct stat& before, std::uint64_t bytes_read) {
  struct stat after;
  if (::fstat(fd, &after) != 0) return false;
  const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
  return after.st_size == before.st_size && bytes_read == static_cast<std::uint64_t>(before.st_size) &&
         same(after.st_mtim, before.st_mtim) && same(after.st_ctim, before.st_ctim);
}

namespace {
std::mutex g_hook_mu;
std::function<void(const std::string&)> g_read_hook;
}  // namespace

void set_read_hook(std::function<void(const std::string& entry_name)> hook) {
  std::lock_guard lk(g_hook_mu);
  g_read_hook = std::move(hook);
}

void read_hook(const std::string& entry_name) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lk(g_hook_mu);
    hook = g_read_hook;
  }
  if (hook) hook(entry_name);
}

Result<bool> write_parallel_zip(int fd, const std::vector<PlannedEntry>& entries, unsigned threads,
                                Unsteady& unsteady) {
  const std::size_t n = entries.size();
  std::vector<Slot> slots(n);
  std::mutex m;
  std::condition_variable work_cv, done_cv;
  std::deque<std::size_t> queue;
  // Pieces of the entry the writer is on, taken before whole entries: the
  // writer waits for them.
  std::deque<std::shared_ptr<PieceJob>> piece_queue;
  bool stop = false;

  // With one processor the writer does everything itself: a worker would
  // only add turns.
  const bool use_workers = threads >= 2;
  std::size_t next = 0;
  std::uint64_t reserved = 0;
  std::size_t in_flight = 0;
  const std::size_t max_in_flight = static_cast<std::size_t>(threads) * 4;

  std::vector<std::jthread> workers;
  workers.reserve(use_workers ? threads : 0);
  for (unsigned t = 0; use_workers && t < threads; ++t) {
    workers.emplace_back([&] {
      Coder coder;
      for (;;) {
        std::size_t i = 0;
        std::shared_ptr<PieceJob> job;
        {
          std::unique_lock lk(m);
          work_cv.wait(lk, [&] { return stop || !queue.empty() || !piece_queue.empty(); });
          if (stop) return;
          if (!piece_queue.empty()) {
            job = std::move(piece_queue.front());
            piece_queue.pop_front();
          } else {
            i = queue.front();
            queue.pop_front();
          }
        }
        if (job) {
          run_piece(*job, coder.deflate);
          {
            std::lock_guard lk(m);
            job->done = true;
          }
          done_cv.notify_all();
          continue;
        }
        PiecesHere here(coder.deflate);
        Slot local;
        auto r = compress_entry(
            entries[i], kWorkerEntryMax, false,
            [&](std::uint64_t size, std::uint16_t) {
              local.data.reserve(static_cast<std::size_t>(size + size / 1024 + 64));
              return Status{};
            },
            [&](const char* p, std::size_t k) {
              local.data.append(p, k);
              return Status{};
            },
            local.c, coder, here, unsteady);
        if (r) local.outcome = *r;
        else local.error = r.error();
        if (local.outcome != Outcome::Written) local.data = std::string();
        {
          std::lock_guard lk(m);
          // What it holds now, not what it might have: an entry left to
          // the writer (to store, or grown) frees its share of the budget.
          local.reserved = std::min(slots[i].reserved, held(local));
          reserved -= slots[i].reserved - local.reserved;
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
      piece_queue.clear();
    }
    work_cv.notify_all();
    workers.clear();  // joins
  };

  ZipOutput out(fd);
  std::vector<ZipEntryRecord> central;
  central.reserve(n);
  Coder coder;

  // The writer's pieces: handed to the workers, at most a few in hand,
  // written in the order they were cut.
  class PiecesToWorkers final : public Pieces {
   public:
    PiecesToWorkers(std::mutex& m, std::condition_variable& work_cv, std::condition_variable& done_cv,
                    std::deque<std::shared_ptr<PieceJob>>& q, std::size_t most)
        : m_(m), work_cv_(work_cv), done_cv_(done_cv), q_(q), most_(most) {}
    Status put(const char* p, std::size_t n, std::string_view window, bool last, const Sink& out,
               Compressed& c) override {
      while (in_hand_.size() >= most_) VTRY(write_oldest(out, c));
      auto job = std::make_shared<PieceJob>();
      job->input.assign(p, n);
      job->size = n;
      job->window.assign(window);
      job->last = last;
      {
        std::lock_guard lk(m_);
        q_.push_back(job);
      }
      work_cv_.notify_one();
      in_hand_.push_back(std::move(job));
      return {};
    }
    Status end(const Sink& out, Compressed& c) override {
      while (!in_hand_.empty()) VTRY(write_oldest(out, c));
      return {};
    }

   private:
    Status write_oldest(const Sink& out, Compressed& c) {
      std::shared_ptr<PieceJob> job = std::move(in_hand_.front());
      in_hand_.pop_front();
      {
        std::unique_lock lk(m_);
        done_cv_.wait(lk, [&] { return job->done; });
      }
      if (job->error) return tl::unexpected(std::move(*job->error));
      VTRY(out(job->output.data(), job->output.size()));
      c.crc = static_cast<std::uint32_t>(crc32_combine(c.crc, job->crc, static_cast<z_off_t>(job->size)));
      c.size += job->size;
      c.packed += job->packed;
      return {};
    }

    std::mutex& m_;
    std::condition_variable& work_cv_;
    std::condition_variable& done_cv_;
    std::deque<std::shared_ptr<PieceJob>>& q_;
    std::size_t most_;
    std::deque<std::shared_ptr<PieceJob>> in_hand_;
  };
  PiecesHere pieces_here(coder.deflate);
  PiecesToWorkers pieces_to_workers(m, work_cv, done_cv, piece_queue,
                                    std::min<std::size_t>(kMaxPiecesInHand, static_cast<std::size_t>(threads) + 2));
  Pieces& writer_pieces = use_workers ? static_cast<Pieces&>(pieces_to_workers) : pieces_here;

  // Hands entries ahead of the writer to the workers, within the budget
  // (called with `m` held).
  auto admit = [&] {
    while (use_workers && next < n && in_flight < max_in_flight) {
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

  auto fail_all = [&](Error e) -> Result<bool> {
    finish();
    return tl::unexpected(std::move(e));
  };

  for (std::size_t i = 0; i < n; ++i) {
    {
      std::lock_guard lk(m);
      admit();
    }
    const PlannedEntry& e = entries[i];
    if (!e.walk_error.empty()) return fail_all(Error(e.walk_error));
    const std::uint64_t at = out.offset();
    bool by_writer = !use_workers || !for_workers(e);
    if (!by_writer) {
      Slot s;
      {
        std::unique_lock lk(m);
        // Entries that finish meanwhile may free budget for more.
        done_cv.wait(lk, [&] {
          admit();
          return slots[i].done;
        });
        s = std::move(slots[i]);
        slots[i] = Slot{};
        reserved -= s.reserved;
        --in_flight;
      }
      if (s.error) return fail_all(std::move(*s.error));
      if (s.outcome == Outcome::Skipped) continue;
      if (s.outcome == Outcome::TooLarge || s.outcome == Outcome::ToStore) {
        by_writer = true;
      } else {
        if (s.c.declared >= kClassicLimit || at + s.data.size() >= kClassicLimit) {
          finish();
          return false;
        }
        // The size read, which is less than the file had at opening when it
        // shrank meanwhile.
        Status w = out.put(zip_local_header(e.name, s.c.method, s.c.size));
        if (w) w = out.put(s.data);
        if (w) w = out.put(zip_data_descriptor(s.c));
        if (!w) return fail_all(w.error());
        central.push_back(entry_record(e, s.c, at));
        continue;
      }
    }
    Compressed c;
    bool too_big = false;
    auto r = compress_entry(
        e, UINT64_MAX, true,
        [&](std::uint64_t declared, std::uint16_t method) -> Status {
          if (declared >= kClassicLimit) {
            too_big = true;
            return fail("too large");
          }
          return out.put(zip_local_header(e.name, method, declared));
        },
        [&](const char* p, std::size_t k) -> Status {
          if (out.offset() + k >= kClassicLimit) {
            too_big = true;
            return fail("too large");
          }
          return out.put(p, k);
        },
        c, coder, writer_pieces, unsteady);
    if (too_big) {
      finish();
      return false;
    }
    if (!r) return fail_all(r.error());
    if (*r == Outcome::Skipped) continue;
    // A file that shrank while it was read: its header gets the size read.
    if (c.size != c.declared) {
      const auto [field_at, bytes] = zip_declared_field(e.name, false, c.size);
      if (Status w = out.patch(at + field_at, bytes); !w) return fail_all(w.error());
    }
    if (Status w = out.put(zip_data_descriptor(c)); !w) return fail_all(w.error());
    central.push_back(entry_record(e, c, at));
  }
  finish();

  const auto directory = zip_central_directory(central, out.offset());
  if (!directory) return false;
  VTRY(out.put(*directory));
  VTRY(out.drain());
  return true;
}

}  // namespace vernaco::commands::backup
