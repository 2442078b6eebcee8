/*
 * Decodes, checks, repairs, trims and lowercases UTF-8 text. Apart from trim_ascii and
 * unicode_full_lower, the functions that read text rest on valid_prefix, which measures the
 * sequence at an index and says whether it is complete. They differ in what they do with a bad
 * one: decode_utf8 steps a single byte and returns -1, the checks stop there, and lossy_utf8 lets
 * the caller choose the step. Indexes are byte offsets and must lie inside the text.
 */
#include "core/utf8.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <utility>
#include <vector>
#include <wctype.h>

namespace vernaco {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The byte range allowed as the second byte after lead `c` and how many
// continuation bytes follow it; 0 for a byte that cannot lead.
std::size_t sequence_rule(unsigned char c, unsigned& lo, unsigned& hi) {
  lo = 0x80;
  hi = 0xBF;
  // C0 and C1 could only start overlong two-byte forms, so they are left out and count as bytes
  // that cannot lead.
  if (c >= 0xC2 && c <= 0xDF) return 1;
  // The comma sets the bound and then returns the count. The narrowed bounds rule out overlong
  // forms after E0 and F0, surrogates after ED, and values above U+10FFFF after F4.
  if (c == 0xE0) return lo = 0xA0, 2;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return 2;
  if (c == 0xED) return hi = 0x9F, 2;
  if (c == 0xF0) return lo = 0x90, 3;
  if (c >= 0xF1 && c <= 0xF3) return 3;
  if (c == 0xF4) return hi = 0x8F, 3;
  return 0;
}

// The length of the longest valid prefix of the sequence at `i` (at least
// 1), and whether that prefix is a whole code point.
std::size_t valid_prefix(std::string_view s, std::size_t i, bool& whole) {
  const auto c = static_cast<unsigned char>(s[i]);
  whole = c < 0x80;
  if (whole) return 1;
  unsigned lo, hi;
  const std::size_t need = sequence_rule(c, lo, hi);
  if (need == 0) return 1;
  std::size_t k = 0;
  // For E2 82 41 two bytes are needed: 82 fits, 41 does not, so k stays 1 and the result is 2 with
  // whole false.
  for (std::size_t j = i + 1; k < need && j < s.size(); ++k, ++j) {
    const auto b = static_cast<unsigned char>(s[j]);
    if (b < lo || b > hi) break;
    // Only the second byte has a special range; later ones take any continuation byte.
    lo = 0x80;
    hi = 0xBF;
  }
  whole = k == need;
  return k + 1;
}

}  // namespace

long decode_utf8(std::string_view s, std::size_t i, std::size_t& len) {
  bool whole;
  const std::size_t n = valid_prefix(s, i, whole);
  // A bad sequence is stepped over one byte at a time, so a cut-off E2 82 yields -1 twice.
  len = 1;
  if (!whole) return -1;
  const auto c = static_cast<unsigned char>(s[i]);
  // Keeps the payload bits of the lead byte; each later byte adds six. E2 82 AC gives 2, then
  // 0x82, then 0x20AC.
  long cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = n;
  return cp;
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  std::size_t len;
  const long cp = decode_utf8(s, i, len);
  i += len;
  return cp < 0 ? char32_t{0xFFFD} : static_cast<char32_t>(cp);
}

std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) next_code_point(s, i);
  return n;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::uint32_t word_count(std::string_view text) {
  std::uint32_t words = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    // An invalid byte reads as U+FFFD, which is not a space, so it counts as part of a word.
    const bool space = is_unicode_space(next_code_point(text, i));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

// The length is chosen by the size of cp alone, so callers must pass a code point no higher than
// U+10FFFF.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    bool whole;
    const std::size_t n = valid_prefix(s, i, whole);
    if (!whole) return false;
    i += n;
  }
  return true;
}

std::optional<std::string> utf8_error_text(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    bool whole;
    const std::size_t n = valid_prefix(s, i, whole);
    if (whole) {
      i += n;
      continue;
    }
    // A sequence that the end of the text cuts short is "incomplete".
    unsigned lo, hi;
    // The lead byte is tested too, because a last byte that can never lead, such as FF, is invalid
    // rather than incomplete. "a" followed by E2 82 is incomplete from index 1; with another
    // letter behind it, it is an invalid sequence of 2 bytes.
    if (i + n == s.size() && sequence_rule(static_cast<unsigned char>(s[i]), lo, hi) != 0)
      return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    return "invalid utf-8 sequence of " + std::to_string(n) + " bytes from index " + std::to_string(i);
  }
  return std::nullopt;
}

std::string lossy_utf8(std::string_view s, Lossy rule) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    bool whole;
    const std::size_t n = valid_prefix(s, i, whole);
    if (whole) out.append(s.substr(i, n));
    else out += kReplacement;
    // The condition is (whole || MaximalSubpart). A cut-off E2 82 thus becomes one U+FFFD under
    // MaximalSubpart and two under the other rule.
    i += whole || rule == Lossy::MaximalSubpart ? n : 1;
  }
  return out;
}

std::string trim_unicode(std::string_view s) {
  // Collect the code point boundaries once; white space is never invalid.
  std::vector<std::pair<std::size_t, long>> cps;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    long cp = decode_utf8(s, i, len);
    cps.emplace_back(i, cp);
    i += len;
  }
  std::size_t a = 0;
  while (a < cps.size() && cps[a].second >= 0 && is_unicode_space(static_cast<char32_t>(cps[a].second))) ++a;
  if (a == cps.size()) return "";
  const std::size_t begin = cps[a].first;
  std::size_t b = cps.size();
  while (b > a && cps[b - 1].second >= 0 && is_unicode_space(static_cast<char32_t>(cps[b - 1].second))) --b;
  // cps[b] is the first trailing space dropped, so its offset is the end of the kept text. Invalid
  // bytes carry -1 and stop the trimming from either side.
  const std::size_t end = b < cps.size() ? cps[b].first : s.size();
  return std::string(s.substr(begin, end - begin));
}

// Works on bytes; those of a multi-byte character never match the set, so a no-break space stays.
std::string trim_ascii(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n\f\v");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(b, e - b + 1));
}

std::string unicode_lower(std::string_view s) {
  // Created on the first call and kept for the life of the process. If the locale cannot be had,
  // only A to Z are lowered.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len;
    long cp = decode_utf8(s, i, len);
    i += len;
    if (cp < 0) {
      out += kReplacement;
      continue;
    }
    long lower = cp;
    if (cp < 0x80) {
      if (cp >= 'A' && cp <= 'Z') lower = cp + 32;
    } else if (loc != static_cast<locale_t>(0)) {
      // Maps one code point to one, so no letter expands and its neighbours play no part;
      // unicode_full_lower covers those cases.
      lower = static_cast<long>(towlower_l(static_cast<wint_t>(cp), loc));
    }
    append_utf8(out, static_cast<std::uint32_t>(lower));
  }
  return out;
}

std::string unicode_full_lower(std::string_view s) {
  bool ascii = true;
  for (char ch : s) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  // Plain ASCII lowers the same way under the root locale, so it skips the round trip through
  // UTF-16.
  if (ascii) {
    std::string out(s);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return out;
  }
  // ICU turns invalid bytes into U+FFFD, as the simple mapping does.
  std::string out;
  // The root locale keeps the result independent of the user's language, such as the Turkish
  // dotless i. Full mapping may lengthen the text: U+0130 becomes an i and a combining dot.
  icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

}  // namespace vernaco
