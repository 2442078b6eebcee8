#pragma once
// What the program's two network clients (the cloud's and the updater's)
// share about a transfer.
#include <curl/curl.h>

#include <chrono>

namespace vernaco::transfer {

// A transfer that moves no byte, up or down, for this long has stalled and
// ends as a time-out, however long its whole time-out still runs. One that
// keeps moving, however slowly, runs to its whole time-out: a slow link is
// not a dead one.
inline constexpr long kStallSeconds = 60;

// The stall limit in force: kStallSeconds unless a test shortened it.
long stall_seconds();
// For tests only: a stall of a few seconds instead of a minute; 0 restores
// the usual limit.
void set_stall_seconds(long seconds);

// Watches one transfer for bytes moving; lives as long as the transfer.
class StallWatch {
 public:
  // Whether the transfer may go on, given the bytes moved so far.
  bool moved(curl_off_t down, curl_off_t up, std::chrono::steady_clock::time_point now);
  bool stalled() const { return stalled_; }

 private:
  curl_off_t down_ = -1, up_ = -1;
  std::chrono::steady_clock::time_point since_{};
  bool stalled_ = false;
};

// Makes `h` end a transfer that has stalled, watched by `watch`, which must
// outlive the transfer. The abort comes back as CURLE_ABORTED_BY_CALLBACK.
void limit_stalls(CURL* h, StallWatch& watch);

// What a failed transfer comes to for the person waiting on it; each
// client says it in its own words, never in the library's.
enum class Failure {
  NoConnection,        // nothing answered
  TimedOut,            // it took too long, or stalled
  CutShort,            // the answer broke off before its end
  NoSecureConnection,  // the secure connection could not be made
};
Failure failure_of(CURLcode code);

}  // namespace vernaco::transfer
