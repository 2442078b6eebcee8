/*
 * Turns clock readings, millisecond counts and wall times into text, and reads such text back. The
 * two UTC writers split their count into whole seconds and a non-negative rest, then share
 * utc_text, which derives the civil date with its own integer arithmetic; local_now takes its
 * fields from localtime_r instead. Both readers walk one index over the text with digits and lit,
 * give up at the first mismatch, and check the date and time of day only once the whole text is
 * consumed.
 */
#include "core/time.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace vernaco {

namespace {

using std::chrono::days;
using std::chrono::sys_days;

// std::chrono::year covers only -32767 to 32767, which is enough for wall times; utc_text, whose
// years run further, goes through civil_from_days.
sys_days to_days(int y, unsigned m, unsigned d) {
  return sys_days{std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}};
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian), for every
// day an int64 of milliseconds can name.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  // Counts from 0000-03-01 instead, so that a leap day comes last in its counted year. Day 0 of
  // 1970 becomes 719468: era 4, day 135080 of that era, year 369 of it, day 306 of a year starting
  // in March, which is 1 January 1970.
  z += 719468;
  // Division truncates toward zero, so a negative count is shifted first to land in the era below;
  // that keeps doe within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365, otherwise they would add up and push late days
  // into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year but belong to the next civil one.
  y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

// Years written with the usual four digits, and a sign beyond them.
constexpr std::int64_t kMaxYear = 262143;

std::string two(unsigned v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

std::string four(std::int64_t v) {
  std::string s = std::to_string(v < 0 ? -v : v);
  while (s.size() < 4) s = "0" + s;
  return v < 0 ? "-" + s : s;
}

// ".120", ".123456", ".000000001" or nothing.
std::string fraction(std::int64_t nanos) {
  if (nanos == 0) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%09lld", static_cast<long long>(nanos));
  std::string s(buf);
  // Only zeros are cut off: 120000 is padded to "000120000" and comes out as ".000120".
  if (nanos % 1000000 == 0) s.resize(3);
  else if (nanos % 1000 == 0) s.resize(6);
  return "." + s;
}

std::string date_text(std::int64_t y, unsigned m, unsigned d) {
  std::string year = y > 9999 ? "+" + std::to_string(y) : four(y);
  return year + "-" + two(m) + "-" + two(d);
}

// UTC text of seconds and nanoseconds since 1970; "" past the year range.
std::string utc_text(std::int64_t secs, std::int64_t nanos) {
  std::int64_t days = secs / 86400;
  std::int64_t sod = secs % 86400;
  // A remainder takes the sign of the dividend: second -1 gives sod -1, which becomes second 86399
  // of the day before, 1969-12-31T23:59:59.
  if (sod < 0) {
    sod += 86400;
    days -= 1;
  }
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  if (y > kMaxYear || y < -kMaxYear) return "";
  const auto hh = static_cast<unsigned>(sod / 3600), mi = static_cast<unsigned>(sod / 60 % 60),
             ss = static_cast<unsigned>(sod % 60);
  return date_text(y, m, d) + "T" + two(hh) + ":" + two(mi) + ":" + two(ss) + fraction(nanos) + "+00:00";
}

// Reads between min and max digits.
bool digits(std::string_view s, std::size_t& i, std::size_t min, std::size_t max, long& out) {
  std::size_t n = 0;
  out = 0;
  // Stops at max even when more digits follow, leaving them to fail the caller's next check. On
  // failure i may already have moved, so callers give up rather than retry.
  while (i < s.size() && n < max && s[i] >= '0' && s[i] <= '9') {
    out = out * 10 + (s[i] - '0');
    ++i;
    ++n;
  }
  return n >= min;
}

// Moves i only on a match, so alternatives can be chained with ||.
bool lit(std::string_view s, std::size_t& i, char c) {
  if (i < s.size() && s[i] == c) {
    ++i;
    return true;
  }
  return false;
}

}  // namespace

std::string rfc3339(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto ns_total = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns_total / 1'000'000'000;
  std::int64_t nanos = ns_total % 1'000'000'000;
  if (nanos < 0) {
    nanos += 1'000'000'000;
    secs -= 1;
  }
  return utc_text(secs, nanos);
}

std::string rfc3339_millis(std::int64_t ms) {
  std::int64_t secs = ms / 1000;
  std::int64_t milli = ms % 1000;
  // fraction needs a value that is not negative: -1 ms becomes second -1 and 999 ms, written
  // 1969-12-31T23:59:59.999+00:00.
  if (milli < 0) {
    milli += 1000;
    secs -= 1;
  }
  return utc_text(secs, milli * 1'000'000);
}

std::string now_rfc3339() { return rfc3339(std::chrono::system_clock::now()); }

std::int64_t now_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool valid_date(int y, unsigned m, unsigned d) {
  return (std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d}).ok();
}

std::int64_t WallTime::seconds() const {
  const auto d = to_days(year, month, day).time_since_epoch().count();
  return static_cast<std::int64_t>(d) * 86400 + hour * 3600 + minute * 60 + second;
}

std::pair<int, unsigned> iso_week(const WallTime& t) {
  const sys_days d = to_days(t.year, t.month, t.day);
  const unsigned wd = std::chrono::weekday{d}.iso_encoding();  // Monday 1 .. Sunday 7
  // An ISO week belongs to the year that holds its Thursday. 2021-01-01 is a Friday (5), so its
  // Thursday is 2020-12-31, 365 days after 1 January 2020; 365 / 7 + 1 gives week 53 of 2020.
  const sys_days thursday = d + days{4 - static_cast<int>(wd)};
  const std::chrono::year_month_day ymd{thursday};
  const int y = static_cast<int>(ymd.year());
  const auto week = (thursday - to_days(y, 1, 1)).count() / 7 + 1;
  return {y, static_cast<unsigned>(week)};
}

LocalNow local_now() {
  // One clock reading feeds both the text and the wall time, so the two cannot differ by a second.
  const auto now = std::chrono::system_clock::now();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
  long nanos = static_cast<long>(ns % 1000000000);
  if (nanos < 0) {
    nanos += 1000000000;
    --secs;
  }
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  LocalNow out;
  out.wall = WallTime{tm.tm_year + 1900,
                      static_cast<unsigned>(tm.tm_mon + 1),
                      static_cast<unsigned>(tm.tm_mday),
                      static_cast<unsigned>(tm.tm_hour),
                      static_cast<unsigned>(tm.tm_min),
                      static_cast<unsigned>(tm.tm_sec)};
  long off = tm.tm_gmtoff;
  // The sign is taken before off is made positive, so -12600 splits into 3 hours and 30 minutes
  // and reads -03:30.
  const char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  const WallTime& w = out.wall;
  out.text = four(w.year) + "-" + two(w.month) + "-" + two(w.day) + "T" + two(w.hour) + ":" + two(w.minute) + ":" +
             two(w.second) + fraction(nanos) + sign + two(static_cast<unsigned>(off / 3600)) + ":" +
             two(static_cast<unsigned>(off % 3600 / 60));
  return out;
}

std::string wall_display_text(const WallTime& t) {
  return four(t.year) + "-" + two(t.month) + "-" + two(t.day) + " " + two(t.hour) + ":" + two(t.minute) + ":" +
         two(t.second);
}

std::string wall_file_stamp(const WallTime& t) {
  return four(t.year) + "-" + two(t.month) + "-" + two(t.day) + " " + two(t.hour) + two(t.minute) + two(t.second);
}

std::optional<WallTime> parse_wall_file_stamp(std::string_view s) {
  std::size_t i = 0;
  long y, mo, d, h, mi, sec;
  // No separator stands between hour, minute and second, so each takes two digits while it can:
  // "12345" reads as 12:34:05.
  if (!digits(s, i, 1, 4, y) || !lit(s, i, '-') || !digits(s, i, 1, 2, mo) || !lit(s, i, '-') ||
      !digits(s, i, 1, 2, d) || !lit(s, i, ' ') || !digits(s, i, 1, 2, h) || !digits(s, i, 1, 2, mi) ||
      !digits(s, i, 1, 2, sec) || i != s.size())
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  if (!valid_date(static_cast<int>(y), static_cast<unsigned>(mo), static_cast<unsigned>(d))) return std::nullopt;
  return WallTime{static_cast<int>(y),      static_cast<unsigned>(mo), static_cast<unsigned>(d),
                  static_cast<unsigned>(h), static_cast<unsigned>(mi), static_cast<unsigned>(sec)};
}

std::optional<Instant> parse_rfc3339(std::string_view s) {
  std::size_t i = 0;
  long y, mo, d, h, mi, sec;
  if (!digits(s, i, 4, 4, y) || !lit(s, i, '-') || !digits(s, i, 2, 2, mo) || !lit(s, i, '-') ||
      !digits(s, i, 2, 2, d))
    return std::nullopt;
  if (!(lit(s, i, 'T') || lit(s, i, 't') || lit(s, i, ' '))) return std::nullopt;
  if (!digits(s, i, 2, 2, h) || !lit(s, i, ':') || !digits(s, i, 2, 2, mi) || !lit(s, i, ':') ||
      !digits(s, i, 2, 2, sec))
    return std::nullopt;
  long nanos = 0;
  if (lit(s, i, '.')) {
    std::size_t n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the ninth are dropped, not rounded. Shorter fractions are scaled up below, so
      // ".12" gives 120000000.
      if (n < 9) nanos = nanos * 10 + (s[i] - '0');
      ++n;
      ++i;
    }
    if (n == 0) return std::nullopt;
    for (; n < 9; ++n) nanos *= 10;
  }
  long offset = 0;
  if (lit(s, i, 'Z') || lit(s, i, 'z')) {
    offset = 0;
  } else {
    // Looks at the sign before lit steps over it.
    const bool neg = i < s.size() && s[i] == '-';
    if (!(lit(s, i, '+') || lit(s, i, '-'))) return std::nullopt;
    long oh, om;
    if (!digits(s, i, 2, 2, oh) || !lit(s, i, ':') || !digits(s, i, 2, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    offset = (oh * 3600 + om * 60) * (neg ? -1 : 1);
  }
  if (i != s.size()) return std::nullopt;
  // Second 60, a leap second, is accepted here and stored as 59 below.
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  if (!valid_date(static_cast<int>(y), static_cast<unsigned>(mo), static_cast<unsigned>(d))) return std::nullopt;
  WallTime w{static_cast<int>(y), static_cast<unsigned>(mo), static_cast<unsigned>(d), static_cast<unsigned>(h),
             static_cast<unsigned>(mi), static_cast<unsigned>(std::min<long>(sec, 59))};
  // Local time is UTC plus the offset, so the offset is taken away: 1970-01-01T01:00:00+02:00 is
  // 3600 - 7200 = -3600.
  return Instant{w.seconds() - offset, nanos};
}

}  // namespace vernaco
