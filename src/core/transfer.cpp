#include "core/transfer.hpp"

#include <atomic>

namespace vernaco::transfer {

namespace {
std::atomic<long> g_stall_seconds{kStallSeconds};
}

long stall_seconds() { return g_stall_seconds.load(std::memory_order_relaxed); }

void set_stall_seconds(long seconds) {
  g_stall_seconds.store(seconds > 0 ? seconds : kStallSeconds, std::memory_order_relaxed);
}

void limit_stalls(CURL* h) {
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall_seconds());
}

}  // namespace vernaco::transfer
