#include "tensor/thread_pool.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include <cblas.h>
#include <sched.h>

namespace murrel {

namespace {
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

struct HereState {
  bool active = false;
  const std::atomic<bool>* when = nullptr;
};
thread_local HereState t_here;

bool run_here() { return t_here.active && (!t_here.when || t_here.when->load(std::memory_order_relaxed)); }

// The model's arithmetic runs with results below the smallest normal float
// flushed to zero and such inputs read as zero. A signal fading through the
// layers (silence, a tail of small weights times small activations) meets
// them, and each one costs the processor a microcode assist of about a
// hundred cycles; a value below 1e-38 changes nothing anyone hears. Workers
// keep the mode; a caller has it for the length of its parallel_for call.
#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned kFlushDenormals = 0x8040;  // MXCSR: flush to zero, denormals are zero

class FlushDenormals {
 public:
  FlushDenormals() : saved_(__builtin_ia32_stmxcsr()) {
    if ((saved_ & kFlushDenormals) != kFlushDenormals) __builtin_ia32_ldmxcsr(saved_ | kFlushDenormals);
  }
  ~FlushDenormals() {
    if ((saved_ & kFlushDenormals) != kFlushDenormals) __builtin_ia32_ldmxcsr(saved_);
  }
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

 private:
  unsigned saved_;
};
#else
struct FlushDenormals {};
#endif

// About 50 µs of spinning before an idle thread sleeps.
constexpr auto kSpin = std::chrono::microseconds(50);

template <class Ready>
bool spin_until(Ready ready) {
  auto until = std::chrono::steady_clock::now() + kSpin;
  for (int i = 0;; ++i) {
    if (ready()) return true;
    cpu_relax();
    if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) return false;
  }
}
}  // namespace

ThreadPool::ThreadPool(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  for (std::size_t i = 1; i < threads; ++i)
    workers_.emplace_back([this] {
      [[maybe_unused]] FlushDenormals mode;
      work();
    });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

bool ThreadPool::run_one(std::unique_lock<std::mutex>& lock) {
  if (queue_.empty()) return false;
  auto task = std::move(queue_.front());
  queue_.pop_front();
  pending_.fetch_sub(1, std::memory_order_relaxed);
  lock.unlock();
  task();
  lock.lock();
  return true;
}

void ThreadPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    if (run_one(lock)) continue;
    if (stop_) return;
    lock.unlock();
    bool ready = spin_until([this] { return pending_.load(std::memory_order_relaxed) > 0 || stop_.load(); });
    lock.lock();
    if (ready) continue;
    ++sleepers_;
    cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    --sleepers_;
  }
}

namespace {
struct Join {
  std::atomic<std::size_t> left{0};
  std::mutex mu;
  std::condition_variable cv;
};
}  // namespace

void ThreadPool::parallel_for(std::size_t n, std::size_t grain,
                              const std::function<void(std::size_t, std::size_t)>& fn) {
  if (n == 0) return;
  [[maybe_unused]] FlushDenormals mode;
  grain = std::max<std::size_t>(grain, 1);
  // The ranges depend on the work only, never on the pool's size: a product
  // split another way may round its last bits another way, and the same
  // input must give the same audio on any number of processors.
  std::size_t parts = std::min(kRangesPerCall, (n + grain - 1) / grain);
  if (parts <= 1) {
    fn(0, n);
    return;
  }
  std::size_t step = (n + parts - 1) / parts;
  parts = (n + step - 1) / step;
  if (run_here()) {
    for (std::size_t b = 0; b < n; b += step) fn(b, std::min(n, b + step));
    return;
  }
  auto join = std::make_shared<Join>();
  join->left = parts - 1;
  bool wake;
  {
    std::lock_guard lock(mu_);
    for (std::size_t p = 1; p < parts; ++p) {
      std::size_t b = p * step, e = std::min(n, b + step);
      queue_.emplace_back([join, &fn, b, e] {
        fn(b, e);
        if (join->left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
          std::lock_guard l(join->mu);
          join->cv.notify_all();
        }
      });
    }
    pending_.fetch_add(parts - 1, std::memory_order_relaxed);
    wake = sleepers_ > 0;
  }
  if (wake) cv_.notify_all();
  fn(0, std::min(n, step));
  // Help with queued work (ours or another caller's) rather than sleep.
  {
    std::unique_lock lock(mu_);
    while (join->left.load(std::memory_order_acquire) != 0)
      if (!run_one(lock)) break;
  }
  if (spin_until([&] { return join->left.load(std::memory_order_acquire) == 0; })) return;
  std::unique_lock l(join->mu);
  join->cv.wait(l, [&] { return join->left.load(std::memory_order_acquire) == 0; });
}

float* leaf_scratch(std::size_t floats) {
  thread_local std::unique_ptr<float[]> buffer;
  thread_local std::size_t size = 0;
  if (floats > size) {
    buffer.reset(new float[floats]);
    size = floats;
  }
  return buffer.get();
}

RunRangesHere::RunRangesHere(const std::atomic<bool>* when) : outer_active_(t_here.active), outer_when_(t_here.when) {
  t_here = {true, when};
}

RunRangesHere::~RunRangesHere() { t_here = {outer_active_, outer_when_}; }

namespace {
// The processors this process may run on (taskset, cgroups' cpusets), not
// the machine's: more workers than that only take turns spinning.
std::size_t default_threads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return std::size_t(n);
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw ? hw : 1;
}

// OpenBLAS starts a thread per core as it loads, before main, and each
// spins for a while before it sleeps: CPU every program linking the voice
// would pay at start for a voice it may never use. The model runs BLAS one
// thread per call on its own pool, so the library's threads are stopped
// here, while the program's static objects are set up, and never come back:
// with one thread set, no call starts them again. (The serial build would
// start none, but without its locking it is not safe to call from two
// threads at once, which the pool does.)
extern "C" int blas_thread_shutdown_(void) __attribute__((weak));

const bool kBlasThreadsStopped = [] {
  openblas_set_num_threads(1);
  if (blas_thread_shutdown_) blas_thread_shutdown_();
  return true;
}();

std::unique_ptr<ThreadPool>& pool_slot() {
  static std::unique_ptr<ThreadPool> pool;
  return pool;
}
}  // namespace

ThreadPool& compute_pool() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!pool_slot()) pool_slot() = std::make_unique<ThreadPool>(default_threads());
  });
  return *pool_slot();
}

void set_compute_threads(std::size_t threads) {
  compute_pool();
  pool_slot() = std::make_unique<ThreadPool>(threads);
}

}  // namespace murrel
