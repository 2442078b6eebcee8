#pragma once
// Time stamps and wall-clock times shared by every subsystem: the UTC
// RFC 3339 stamps records carry ("+00:00"), the reader of RFC 3339 text, and
// the local wall time that backups are named and listed by.
#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vernaco {

// UTC RFC 3339 with "+00:00" and a fraction only when not zero
// (3, 6 or 9 digits).
std::string rfc3339(std::chrono::system_clock::time_point t);
// The same for milliseconds since 1970; years past four digits carry a sign,
// and "" past year 262143 either way.
std::string rfc3339_millis(std::int64_t ms);
std::string now_rfc3339();
std::int64_t now_millis();

// An instant to the nanosecond (also a file's modification time).
struct Instant {
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
  auto operator<=>(const Instant&) const = default;
};

// RFC 3339 text with an offset (or "Z"); none when it is not such a text.
std::optional<Instant> parse_rfc3339(std::string_view text);

// A wall-clock date and time without zone, to the second.
struct WallTime {
  int year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  auto operator<=>(const WallTime&) const = default;
  // Seconds since 1970-01-01 00:00:00 of the same (zone-less) clock.
  std::int64_t seconds() const;
};

bool valid_date(int year, unsigned month, unsigned day);
// The ISO 8601 week-numbering year and week of a date.
std::pair<int, unsigned> iso_week(const WallTime& t);

// One local "now": its RFC 3339 text with the local offset, and its wall time.
struct LocalNow {
  std::string text;
  WallTime wall;
};
LocalNow local_now();

// "2024-03-05 09:15:00", as listings show a wall time.
std::string wall_display_text(const WallTime& t);
// "2024-03-05 091500", as file names carry a wall time.
std::string wall_file_stamp(const WallTime& t);
// Reads a file-name stamp back (each field may have fewer digits than
// written); none unless the whole text is one valid stamp.
std::optional<WallTime> parse_wall_file_stamp(std::string_view text);

}  // namespace vernaco
