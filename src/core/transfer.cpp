/*
 * Ends curl transfers that stop moving and sorts curl's error codes into a few outcomes.
 * limit_stalls hooks a StallWatch into curl's progress callback, which hands it the byte counts;
 * once these stand still for the limit, the callback aborts and failure_of reports a time-out. The
 * limit is one process-wide value, read again at each unchanged count.
 */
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

bool StallWatch::moved(curl_off_t down, curl_off_t up, std::chrono::steady_clock::time_point now) {
  // The stored counts start at -1, so the first call counts as movement even at 0 bytes and starts
  // the clock.
  if (down != down_ || up != up_) {
    down_ = down;
    up_ = up;
    since_ = now;
    return true;
  }
  if (now - since_ >= std::chrono::seconds(stall_seconds())) stalled_ = true;
  return !stalled_;
}

namespace {

// Called by curl about once a second while the transfer runs, moving or not.
int on_progress(void* p, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  return static_cast<StallWatch*>(p)->moved(down, up, std::chrono::steady_clock::now()) ? 0 : 1;
}

}  // namespace

void limit_stalls(CURL* h, StallWatch& watch) {
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 0L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch);
  // curl calls the progress function only while this option is off.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

Failure failure_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
    // Only the stall watch aborts from curl's progress callback.
    case CURLE_ABORTED_BY_CALLBACK: return Failure::TimedOut;
    case CURLE_PARTIAL_FILE: return Failure::CutShort;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED: return Failure::NoSecureConnection;
    // Other codes land here, CURLE_OK included, so ask only about a failed transfer.
    default: return Failure::NoConnection;
  }
}

}  // namespace vernaco::transfer
