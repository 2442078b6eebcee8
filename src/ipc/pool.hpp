#pragma once
// Worker threads for asynchronous commands, and a separate growable pool for
// long blocking work so long jobs never starve short ones.
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vernaco::ipc {

class TaskPool {
 public:
  explicit TaskPool(unsigned workers);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void submit(std::function<void()> job);
  // Blocks until the queue is empty and no job runs.
  void drain();

 private:
  void loop(std::stop_token st);
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::condition_variable_any idle_cv_;
  std::deque<std::function<void()>> queue_;
  unsigned running_ = 0;
  std::vector<std::jthread> threads_;
};

// Runs `fn` on a thread of its own and waits for its result; used by
// asynchronous commands for CPU-heavy or long work.
template <class F>
auto run_blocking(F&& fn) -> decltype(fn()) {
  auto fut = std::async(std::launch::async, std::forward<F>(fn));
  return fut.get();
}

}  // namespace vernaco::ipc
