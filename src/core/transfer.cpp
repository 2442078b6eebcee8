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
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stall_seconds());
}

Failure failure_of(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return Failure::TimedOut;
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
    default: return Failure::NoConnection;
  }
}

}  // namespace vernaco::transfer
