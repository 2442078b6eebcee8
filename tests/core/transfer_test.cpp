// The stall rule: only a transfer that stops moving is cut early; one that
// moves, however slowly, goes on.
#include "core/transfer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace transfer_test {

namespace {

using namespace vernaco::transfer;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

TEST(StallWatch, OnlyAMinuteWithoutAByteStalls) {
  // The times are handed to the watch, not waited for, so 300 seconds pass at once.
  const auto t0 = Clock::time_point{} + seconds(1000);
  struct Row {
    const char* what;
    // bytes down and up seen at each second, from 0
    std::vector<std::pair<curl_off_t, curl_off_t>> seen;
    bool stalls;
  };
  std::vector<std::pair<curl_off_t, curl_off_t>> one_byte_a_59s, nothing, upload_moving, upload_stops;
  for (int s = 0; s <= 300; ++s) {
    // Integer division holds the counter at 0 up to s = 58 and moves it to 1 at s = 59, a gap just
    // short of the limit.
    one_byte_a_59s.push_back({s / 59, 0});
    nothing.push_back({0, 0});
    upload_moving.push_back({0, s / 30});
    // The counter reaches 10 at s = 10 and then stays there for the remaining 290 seconds.
    upload_stops.push_back({0, std::min(s, 10)});
  }
  for (const Row& row : {Row{"a byte every 59 s", one_byte_a_59s, false}, Row{"no byte at all", nothing, true},
                         Row{"an upload moving slowly", upload_moving, false},
                         Row{"an upload that stops", upload_stops, true}}) {
    SCOPED_TRACE(row.what);
    StallWatch w;
    bool went_on = true;
    int stopped_at = -1;
    // The walk ends at the first refusal, so stalled() is asked about the state right after it.
    for (std::size_t s = 0; s < row.seen.size() && went_on; ++s) {
      went_on = w.moved(row.seen[s].first, row.seen[s].second, t0 + seconds(s));
      if (!went_on) stopped_at = static_cast<int>(s);
    }
    EXPECT_EQ(w.stalled(), row.stalls);
    EXPECT_EQ(!went_on, row.stalls);
    if (row.stalls) {
      EXPECT_GE(stopped_at, static_cast<int>(kStallSeconds));
      // The extra 10 seconds are for the upload that last moves at s = 10; its count starts there
      // and not at 0.
      EXPECT_LE(stopped_at, static_cast<int>(kStallSeconds) + 10);
    }
  }
}

TEST(StallWatch, AStallIsATimeOut) { EXPECT_EQ(failure_of(CURLE_ABORTED_BY_CALLBACK), Failure::TimedOut); }

}  // namespace

}  // namespace transfer_test
