/*
 * Cleans up text for the voice and cuts it into segments sized by token count.
 * split_into_best_sentences drives the rest: prepare_text_prompt removes pause markers and
 * normalises spacing, capital and ending, sentence_pieces cuts the result at punctuation, and
 * neighbouring sentences are then merged while they fit. The helpers that return string views
 * point into their argument, so that string must outlive the views.
 */
#include "text/text_prep.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace murrel {

namespace {

// The code point at byte `i` and the index after it; ill-formed bytes read
// as U+FFFD one byte at a time.
UChar32 next_cp(std::string_view s, std::size_t& i) {
  int32_t at = int32_t(i);
  UChar32 c;
  U8_NEXT(s.data(), at, int32_t(s.size()), c);
  i = std::size_t(at);
  return c < 0 ? 0xFFFD : c;
}

bool is_space(UChar32 c) { return u_isUWhiteSpace(c); }

// The N mask takes in letter-like and other numbers besides decimal digits, so "½" counts too.
bool is_alnum(UChar32 c) { return u_isalpha(c) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }

std::string_view trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t j = b;
    if (!is_space(next_cp(s, j))) break;
    b = j;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Walks back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so a multi-byte space
    // is decoded whole; e then drops to its start.
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t j = start;
    if (!is_space(next_cp(s, j))) break;
    e = start;
  }
  return s.substr(b, e - b);
}

void append_cp(std::string& out, UChar32 c) {
  char buf[4];
  int32_t n = 0;
  UBool err = false;  // the buffers fit any one code point
  U8_APPEND(buf, n, 4, c, err);
  (void)err;
  out.append(buf, std::size_t(n));
}

// Digits then, optionally, "." and digits; returns the index after them or npos.
std::size_t match_number(std::string_view s, std::size_t i) {
  auto digits = [&](std::size_t at) {
    std::size_t j = at;
    while (j < s.size()) {
      std::size_t k = j;
      // Decimal digits of any script match, so the scan moves by code point, not by byte.
      if (u_charType(next_cp(s, k)) != U_DECIMAL_DIGIT_NUMBER) break;
      j = k;
    }
    return j;
  };
  std::size_t j = digits(i);
  if (j == i) return std::string_view::npos;
  if (j < s.size() && s[j] == '.') {
    std::size_t k = digits(j + 1);
    // The dot is consumed just when digits follow it: "1.5s" stops at the "s", but "1.s" stops at
    // the dot, and the marker then fails on its unit.
    if (k > j + 1) return k;
  }
  return j;
}

// The end of a pause marker starting at i, or npos.
std::size_t match_marker(std::string_view s, std::size_t i) {
  constexpr std::string_view open = "[pause:";
  if (s.substr(i, open.size()) != open) return std::string_view::npos;
  std::size_t j = match_number(s, i + open.size());
  if (j == std::string_view::npos) return j;
  // The number may also stop before a fractional part that does not follow.
  for (std::string_view unit : {"ms]", "s]"})
    if (s.substr(j, unit.size()) == unit) return j + unit.size();
  return std::string_view::npos;
}

}  // namespace

std::string strip_pause_markers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '[') {
      std::size_t end = match_marker(text, i);
      if (end != std::string_view::npos) {
        // A space takes the marker's place so that its neighbours stay separate words:
        // "a[pause:1s]b" becomes "a b". A bracket that opens no complete marker is copied as text.
        out += ' ';
        i = end;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0, start = std::string_view::npos;
  while (i < text.size()) {
    // next_cp advances i, so the start of the code point is kept for use as a word's first byte or
    // the end of the one before.
    std::size_t at = i;
    bool space = is_space(next_cp(text, i));
    if (space && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::size_t count_words(std::string_view text) { return split_words(text).size(); }

// Works in a fixed order: markers out, ends trimmed, line breaks to spaces, pairs of spaces
// collapsed, first letter raised, full stop added, short text padded. The result is not empty,
// which the code finding its last code point relies on.
std::string prepare_text_prompt(std::string_view text) {
  std::string stripped = strip_pause_markers(text);
  std::string_view t = trim(stripped);
  if (t.empty()) return ".";
  std::string s;
  // Room for the eight leading spaces and the full stop that may be added below.
  s.reserve(t.size() + 9);
  for (char ch : t) s += (ch == '\n' || ch == '\r') ? ' ' : ch;
  // Collapse pairs left to right without overlap.
  std::string collapsed;
  collapsed.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    collapsed += s[i];
    // Skips the second space of a pair without looking further, so three spaces become two, and so
    // do four.
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == ' ') ++i;
  }
  std::size_t words = count_words(collapsed);

  std::size_t i = 0;
  UChar32 first = next_cp(collapsed, i);
  std::string out;
  if (!u_hasBinaryProperty(first, UCHAR_UPPERCASE)) {
    // One code point can need two UTF-16 units and can grow when raised, as "ß" becomes "SS";
    // hence the larger destination.
    UChar src[2], dst[8];
    int32_t n = 0;
    UBool err = false;  // the buffers fit any one code point
    U16_APPEND(src, n, 2, first, err);
    (void)err;
    UErrorCode status = U_ZERO_ERROR;
    int32_t m = u_strToUpper(dst, 8, src, n, "", &status);
    if (U_SUCCESS(status)) {
      for (int32_t k = 0; k < m;) {
        UChar32 c;
        U16_NEXT(dst, k, m, c);
        append_cp(out, c);
      }
    } else {
      out.append(collapsed, 0, i);
    }
  } else {
    out.append(collapsed, 0, i);
  }
  out.append(collapsed, i);

  std::size_t last = out.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(out[last]) & 0xC0) == 0x80) --last;
  std::size_t j = last;
  // Text ending in a letter or number gets a full stop, while other endings stay: "hello" becomes
  // "Hello." but "hello!" becomes "Hello!".
  if (is_alnum(next_cp(out, j))) out += '.';
  if (words < 5) out.insert(0, 8, ' ');
  return out;
}

std::vector<std::string_view> sentence_pieces(std::string_view prepared) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  auto push = [&](std::size_t end) {
    std::string_view p = trim(prepared.substr(start, end - start));
    if (!p.empty()) pieces.push_back(p);
    start = end;
  };
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    // Comparing bytes is enough, since no byte of a multi-byte UTF-8 character equals an ASCII
    // mark. The mark stays with the sentence it ends.
    char c = prepared[i];
    if (c == '.' || c == '!' || c == '?' || c == ';' || c == ':') push(i + 1);
  }
  push(prepared.size());
  return pieces;
}

// Packs sentences greedily and in order: each joins the open group while the summed counts stay
// within kMaxSegmentTokens, otherwise the group is closed and the sentence opens the next. A
// sentence over the limit by itself is cut into runs of words instead.
std::vector<std::string> split_into_best_sentences(std::string_view text, const TokenCounter& tokens) {
  std::string prepared = prepare_text_prompt(text);
  // A failed count reads as exactly the limit, so the sentence is not cut by words, yet nothing
  // with a positive count can share its group.
  auto count = [&](std::string_view s) { return tokens(s).value_or(kMaxSegmentTokens); };
  auto join = [](const std::vector<std::string_view>& w, std::size_t b, std::size_t e) {
    std::string out;
    for (std::size_t i = b; i < e; ++i) {
      if (i > b) out += ' ';
      out += w[i];
    }
    return out;
  };
  std::vector<std::string> segments;
  std::string group;
  std::size_t group_tokens = 0;
  for (std::string_view sentence : sentence_pieces(prepared)) {
    std::size_t t = count(sentence);
    if (t > kMaxSegmentTokens) {
      // The open group precedes this sentence in the text, so it has to be emitted before the
      // chunks.
      if (!group.empty()) segments.push_back(std::move(group));
      // A moved-from string has unspecified contents; the empty() tests later depend on this
      // clear.
      group.clear();
      group_tokens = 0;
      auto words = split_words(sentence);
      for (std::size_t b = 0; b < words.size(); b += kLongSentenceChunkWords) {
        std::size_t e = std::min(words.size(), b + kLongSentenceChunkWords), k = e - b;
        std::string chunk = join(words, b, e);
        auto n = tokens(chunk);
        if (!n || *n <= kMaxSegmentTokens) {
          segments.push_back(std::move(chunk));
        } else {
          segments.push_back(join(words, b, b + k / 2));
          segments.push_back(join(words, b + k / 2, e));
        }
      }
    } else if (group.empty()) {
      group = sentence;
      group_tokens = t;
    } else if (group_tokens + t <= kMaxSegmentTokens) {
      group += ' ';
      group += sentence;
      group_tokens += t;
    } else {
      segments.push_back(std::move(group));
      group = sentence;
      group_tokens = t;
    }
  }
  if (!group.empty()) segments.push_back(std::move(group));
  if (segments.empty()) segments.push_back(".");
  return segments;
}

}  // namespace murrel
