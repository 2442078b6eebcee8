/*
 * Classifies code points and rewrites text into the plain form both engines read, walking UTF-8
 * one code point at a time while next_code_point moves the index on.
 */
#include "commands/speech/text_chars.hpp"

#include <unicode/uchar.h>

namespace vernaco::commands::speech {

bool is_alphabetic(char32_t c) {
  // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 0x61, while '@' (0x40)
  // becomes 0x60, just below the range.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_isUAlphabetic(static_cast<UChar32>(c));
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  const auto t = u_charType(static_cast<UChar32>(c));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

std::string prepare(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = next_code_point(text, i);
    if (c == 0x2013 || c == 0x2014) c = ',';
    else if (c == 0x2018 || c == 0x2019) c = '\'';
    else if (c == 0x201C || c == 0x201D) c = '"';
    else if (c == 0x2026) c = '.';
    if (is_unicode_space(c)) {
      // White space is only noted here and written before the next character, so none is left at
      // either end.
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    append_utf8(out, c);
  }
  return out;
}

bool has_words(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    if (is_alphabetic(c) || is_numeric(c)) return true;
  }
  return false;
}

}  // namespace vernaco::commands::speech
