#pragma once
// The voice model's own worker pool. Matrix products are split into row
// blocks here and each block runs on a single-threaded BLAS call, so two
// threads of the model (the generator and the audio decoder) share these
// workers instead of contending for BLAS's own pool.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace murrel {

// Below this many multiply-adds per block, waking a worker costs more than it
// saves: the smallest block the matrix products hand to the pool.
inline constexpr std::size_t kMinBlockWork = 1u << 17;
// How many ranges a parallel_for hands out at most, whatever the pool's
// size: the split is the same on every machine, so the results are too.
inline constexpr std::size_t kRangesPerCall = 8;

class ThreadPool {
 public:
  // `threads` counts the caller: a pool of 1 starts no worker.
  explicit ThreadPool(std::size_t threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  std::size_t size() const { return workers_.size() + 1; }

  // Calls fn(begin, end) over contiguous ranges covering [0, n), at most
  // kRangesPerCall of them and none shorter than `grain` (except the last),
  // the same ranges at every pool size. The
  // caller runs one range itself and returns when all are done. Safe to call
  // from several threads at once and from inside fn. Every range runs with
  // float results below the smallest normal number flushed to zero.
  void parallel_for(std::size_t n, std::size_t grain,
                    const std::function<void(std::size_t, std::size_t)>& fn);

 private:
  void work();
  bool run_one(std::unique_lock<std::mutex>& lock);

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  // Queued tasks and sleeping workers, readable without the lock: idle
  // workers spin briefly on `pending_` before sleeping, since waking a
  // sleeping thread costs about as much as a small matrix product.
  std::atomic<std::size_t> pending_{0};
  std::size_t sleepers_ = 0;
  std::atomic<bool> stop_{false};
};

// While one lives, the parallel_for calls of the thread that made it run
// their ranges on that thread, one after another, whenever `when` reads true
// (always, with none). The ranges are the ones the pool would have handed
// out, so the results are the same to the bit. For two threads that already
// keep every processor busy: handing ranges over would only add waits.
class RunRangesHere {
 public:
  explicit RunRangesHere(const std::atomic<bool>* when = nullptr);
  ~RunRangesHere();
  RunRangesHere(const RunRangesHere&) = delete;
  RunRangesHere& operator=(const RunRangesHere&) = delete;

 private:
  bool outer_active_;
  const std::atomic<bool>* outer_when_;
};

// Working memory of at least `floats` floats owned by the calling thread,
// kept from call to call: large temporaries that malloc would hand back to
// the system and fault in again at every call. Only for work that calls no
// parallel_for while it uses the buffer (the thread may meanwhile run other
// callers' ranges, which may use it too); its contents are left as they are.
float* leaf_scratch(std::size_t floats);

// The pool every operation of the model uses, started on first use. Its size
// defaults to the processors the process may run on; set_compute_threads replaces it and must be called
// while no model work runs.
ThreadPool& compute_pool();
void set_compute_threads(std::size_t threads);

}  // namespace murrel
