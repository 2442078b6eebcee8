#include "tensor/thread_pool.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

#include <cblas.h>

namespace murrel {

ThreadPool::ThreadPool(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 1);
  for (std::size_t i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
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
  lock.unlock();
  task();
  lock.lock();
  return true;
}

void ThreadPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_ && queue_.empty()) return;
    run_one(lock);
  }
}

namespace {
struct Join {
  std::mutex mu;
  std::condition_variable cv;
  std::size_t left = 0;
};
}  // namespace

void ThreadPool::parallel_for(std::size_t n, std::size_t grain,
                              const std::function<void(std::size_t, std::size_t)>& fn) {
  if (n == 0) return;
  grain = std::max<std::size_t>(grain, 1);
  std::size_t parts = std::min(size(), (n + grain - 1) / grain);
  if (parts <= 1) {
    fn(0, n);
    return;
  }
  std::size_t step = (n + parts - 1) / parts;
  parts = (n + step - 1) / step;
  auto join = std::make_shared<Join>();
  join->left = parts - 1;
  {
    std::lock_guard lock(mu_);
    for (std::size_t p = 1; p < parts; ++p) {
      std::size_t b = p * step, e = std::min(n, b + step);
      queue_.emplace_back([join, &fn, b, e] {
        fn(b, e);
        std::lock_guard l(join->mu);
        if (--join->left == 0) join->cv.notify_all();
      });
    }
  }
  cv_.notify_all();
  fn(0, std::min(n, step));
  // Help with queued work (ours or another caller's) rather than sleep.
  {
    std::unique_lock lock(mu_);
    for (;;) {
      {
        std::lock_guard l(join->mu);
        if (join->left == 0) return;
      }
      if (!run_one(lock)) break;
    }
  }
  std::unique_lock l(join->mu);
  join->cv.wait(l, [&] { return join->left == 0; });
}

namespace {
std::size_t default_threads() {
  unsigned hw = std::thread::hardware_concurrency();
  return hw ? hw : 1;
}

std::unique_ptr<ThreadPool>& pool_slot() {
  static std::unique_ptr<ThreadPool> pool;
  return pool;
}

void single_threaded_blas() {
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
}
}  // namespace

ThreadPool& compute_pool() {
  static std::once_flag once;
  std::call_once(once, [] {
    single_threaded_blas();
    if (!pool_slot()) pool_slot() = std::make_unique<ThreadPool>(default_threads());
  });
  return *pool_slot();
}

void set_compute_threads(std::size_t threads) {
  compute_pool();
  pool_slot() = std::make_unique<ThreadPool>(threads);
}

}  // namespace murrel
