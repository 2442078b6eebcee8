/*
 * Feeds queued jobs to worker threads; one mutex guards the queue and the running count, which
 * drain reads together.
 */
#include "ipc/pool.hpp"

namespace vernaco::ipc {

TaskPool::TaskPool(unsigned workers) {
  if (workers == 0) workers = 1;
  for (unsigned i = 0; i < workers; ++i)
    threads_.emplace_back([this](std::stop_token st) { loop(st); });
}

// The wait in loop still returns true while the queue holds jobs, so queued work runs before the
// threads, destroyed first as the last member, join.
TaskPool::~TaskPool() {
  for (auto& t : threads_) t.request_stop();
  cv_.notify_all();
}

void TaskPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void TaskPool::drain() {
  std::unique_lock lock(mu_);
  idle_cv_.wait(lock, [&] { return queue_.empty() && running_ == 0; });
}

void TaskPool::loop(std::stop_token st) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      if (!cv_.wait(lock, st, [&] { return !queue_.empty(); })) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      ++running_;
    }
    job();
    {
      std::lock_guard lock(mu_);
      --running_;
    }
    idle_cv_.notify_all();
  }
}

}  // namespace vernaco::ipc
