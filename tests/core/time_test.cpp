/*
 * Pins the text forms of time stamps at their edges: around the epoch, past year 9999 and at the
 * smallest integer. Wall times must survive being written and read back.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/time.hpp"

namespace time_test {

using namespace vernaco;

TEST(Time, MillisecondStamps) {
  EXPECT_EQ(rfc3339_millis(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(rfc3339_millis(1), "1970-01-01T00:00:00.001+00:00");
  EXPECT_EQ(rfc3339_millis(-1), "1969-12-31T23:59:59.999+00:00");
  // This is the first millisecond of year 10000, where the year gains a plus sign and a fifth
  // digit.
  EXPECT_EQ(rfc3339_millis(253402300800000), "+10000-01-01T00:00:00+00:00");
  EXPECT_EQ(rfc3339_millis(std::numeric_limits<std::int64_t>::min()), "");
}

TEST(Time, WallStampsReadBackWhatTheyWrite) {
  const WallTime t{2024, 3, 5, 9, 15, 0};
  EXPECT_EQ(wall_file_stamp(t), "2024-03-05 091500");
  EXPECT_EQ(wall_display_text(t), "2024-03-05 09:15:00");
  EXPECT_EQ(parse_wall_file_stamp(wall_file_stamp(t)), t);
  EXPECT_FALSE(parse_wall_file_stamp("2024-03-05 09:15:00"));
  EXPECT_FALSE(parse_wall_file_stamp("2023-02-29 000000"));
  // 3 January 2021 is a Sunday, so it still belongs to the last ISO week of 2020.
  EXPECT_EQ(iso_week(WallTime{2021, 1, 3}), (std::pair<int, unsigned>{2020, 53}));
}

TEST(Time, LocalNowIsReadableRfc3339) {
  const auto now = local_now();
  auto back = parse_rfc3339(now.text);
  ASSERT_TRUE(back) << now.text;
  EXPECT_EQ(now.text.substr(0, 10), wall_display_text(now.wall).substr(0, 10));
}

}  // namespace time_test
