/*
 * Decodes UTF-8 by hand for counting and trimming, and leaves lower-casing to GLib. code_points
 * and trim both step through next_code_point, so they agree on where a character ends and how
 * broken bytes count.
 */
#include "cloud/text.hpp"

#include <glib.h>

namespace vernaco::cloud::text {

char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  // The lead byte gives the length. For E2 80 89 it is 3, and the payload bits join to 0x2009, a
  // thin space.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    // Only the lead byte is skipped, so a valid character right after it is still decoded.
    if ((byte(i + k) >> 6) != 2) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += len;
  return c;
}

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim(std::string_view s) {
  std::size_t begin = 0, i = 0, end = 0;
  bool seen = false;
  while (i < s.size()) {
    std::size_t at = i;
    char32_t c = next_code_point(s, i);
    if (!is_space(c)) {
      if (!seen) begin = at;
      seen = true;
      end = i;
    }
  }
  return seen ? std::string(s.substr(begin, end - begin)) : std::string();
}

std::string lower(std::string_view s) {
  // A zero byte inside the text also fails this check, so the C string returned below isn't cut
  // short by one.
  if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) {
    // Not text: only ASCII letters are folded.
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  gchar* low = g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
  std::string out(low);
  g_free(low);
  return out;
}

}  // namespace vernaco::cloud::text
