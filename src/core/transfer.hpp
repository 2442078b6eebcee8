#pragma once
// What the program's two network clients (the cloud's and the updater's)
// share about a transfer.
#include <curl/curl.h>

namespace vernaco::transfer {

// A transfer that moves no byte for this long has stalled and ends as a
// time-out, however long its whole time-out still runs.
inline constexpr long kStallSeconds = 60;

// The stall limit in force: kStallSeconds unless a test shortened it.
long stall_seconds();
// For tests only: a stall of a few seconds instead of a minute; 0 restores
// the usual limit.
void set_stall_seconds(long seconds);

// Makes `h` end a transfer that has stalled.
void limit_stalls(CURL* h);

}  // namespace vernaco::transfer
