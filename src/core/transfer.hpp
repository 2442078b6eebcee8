#pragma once
// What the program's two network clients (the cloud's and the updater's)
// share about a transfer.
#include <curl/curl.h>

namespace vernaco::transfer {

// A transfer that moves no byte for this long has stalled and ends as a
// time-out, however long its whole time-out still runs; so does one that
// moves fewer than kStallBytesPerSecond on average over that time (a server
// dripping a few bytes a second is as good as stopped).
inline constexpr long kStallSeconds = 60;
inline constexpr long kStallBytesPerSecond = 1024;

// The stall limit in force: kStallSeconds unless a test shortened it.
long stall_seconds();
// For tests only: a stall of a few seconds instead of a minute; 0 restores
// the usual limit.
void set_stall_seconds(long seconds);

// Makes `h` end a transfer that has stalled.
void limit_stalls(CURL* h);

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
