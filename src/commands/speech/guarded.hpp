#pragma once
// A value behind a mutex that counts as broken once a holder failed
// abnormally (an exception left the holder's scope): every later lock then
// fails with the one message the speech commands give for it.
#include <exception>
#include <mutex>
#include <string_view>

#include "core/result.hpp"

namespace vernaco::commands::speech {

inline constexpr std::string_view kPoisoned = "poisoned lock: another task failed inside";

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    explicit Lock(Guarded& g) : g_(&g), lock_(g.mu_), unwinding_(std::uncaught_exceptions()) {}
    Lock(Lock&& o) noexcept : g_(o.g_), lock_(std::move(o.lock_)), unwinding_(o.unwinding_) { o.g_ = nullptr; }
    ~Lock() {
      if (g_ && std::uncaught_exceptions() > unwinding_) g_->poisoned_ = true;
    }
    T& operator*() { return g_->value_; }
    T* operator->() { return &g_->value_; }

   private:
    Guarded* g_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_;
  };

  Result<Lock> lock() {
    Lock l(*this);
    if (poisoned_) return fail(std::string(kPoisoned));
    return l;
  }
  bool poisoned() {
    std::lock_guard l(mu_);
    return poisoned_;
  }

 private:
  std::mutex mu_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace vernaco::commands::speech
