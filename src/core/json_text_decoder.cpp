// The JSON grammar: the text decoder, strict about every byte it accepts,
// with line and column in each error.
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/json.hpp"
#include "core/utf8.hpp"

namespace vernaco::json {

// ---- text decoder ---------------------------------------------------------

namespace {

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

DecodeError TextDecoder::error_at(std::size_t index, std::string msg) {
  std::size_t line = 1, line_start = 0;
  const char* base = s_.data();
  for (const char* p = base; (p = static_cast<const char*>(std::memchr(p, '\n', index - static_cast<std::size_t>(p - base)))) != nullptr;
       ++p) {
    ++line;
    line_start = static_cast<std::size_t>(p - base) + 1;
  }
  DecodeError e{std::move(msg), true, line, index - line_start};
  return e;
}

// For a byte already consumed: i_ stands just after it, so the column counts that byte from 1.
DecodeError TextDecoder::error(std::string msg) { return error_at(i_, std::move(msg)); }

// For a byte looked at but not consumed: one is added so that the column still counts it from 1.
// At the end of the text the index is held to s_.size(), which keeps error_at within the text.
DecodeError TextDecoder::peek_error(std::string msg) { return error_at(std::min(i_ + 1, s_.size()), std::move(msg)); }

// Skips white space for good, then shows the next byte without consuming it. The cast to unsigned
// char puts bytes from 0x80 up in 128..255, so none is taken for the -1 that means the end of the
// text.
int TextDecoder::peek_ws() {
  while (i_ < s_.size() && is_ws(s_[i_])) ++i_;
  return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1;
}

// map_next_key stops right after the key and sets need_colon_; the methods that read a value call
// this first to consume the colon. The flag is cleared at once, so a second call, as when
// read_string goes on to invalid_type, does nothing.
DStatus TextDecoder::pending_colon() {
  if (!need_colon_) return {};
  need_colon_ = false;
  int c = peek_ws();
  if (c == ':') {
    ++i_;
    return {};
  }
  if (c < 0) return tl::unexpected(peek_error("EOF while parsing an object"));
  return tl::unexpected(peek_error("expected `:`"));
}

// Counts down before the test, so a limit of 3 lets two levels open and refuses the third. A
// container that closes has to give its level back with leave(); the error paths do not restore
// the count.
DStatus TextDecoder::enter() {
  if (--depth_left_ == 0) return tl::unexpected(peek_error("recursion limit exceeded"));
  return {};
}

// The caller has consumed the first letter and passes the rest, such as "ull" for null. A wrong
// byte is stepped over before the error so that the column counts it. What follows the word is not
// looked at: in "nullx" the x is left for the next read to refuse.
DStatus TextDecoder::parse_ident(std::string_view rest) {
  for (char c : rest) {
    if (i_ >= s_.size()) return tl::unexpected(error("EOF while parsing a value"));
    if (s_[i_] != c) {
      ++i_;
      return tl::unexpected(error("expected ident"));
    }
    ++i_;
  }
  return {};
}

static int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects the opening quote already consumed.
DStatus TextDecoder::parse_str(std::string& out) {
  // Cleared first, so a caller may reuse one string for many keys. On an error it holds whatever
  // was decoded up to there.
  out.clear();
  for (;;) {
    // Each turn copies a run of ordinary bytes, then handles the byte that ended it. A run ends
    // only at an ASCII byte or at the end of the text, and an ASCII byte is never inside a
    // multi-byte sequence, so checking each run by itself cannot split a valid character.
    std::size_t start = i_;
    while (i_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++i_;
    }
    if (i_ > start) {
      std::string_view chunk = s_.substr(start, i_ - start);
      if (!is_valid_utf8(chunk)) return tl::unexpected(error("invalid unicode code point"));
      out.append(chunk);
    }
    if (i_ >= s_.size()) return tl::unexpected(error("EOF while parsing a string"));
    // The byte that stopped the run is a quote, a backslash or a control character. It is consumed
    // before the tests so that error() counts it in the column.
    char c = s_[i_++];
    if (c == '"') return {};
    if (c != '\\') return tl::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    if (i_ >= s_.size()) return tl::unexpected(error("EOF while parsing a string"));
    char e = s_[i_++];
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        // Reads four hex digits, high digit first: "00e9" takes v through 0, 0, 0xE and 0xE9. A
        // closing quote met too early is not a hex digit, so a short escape fails here.
        auto hex4 = [&](std::uint32_t& v) -> DStatus {
          v = 0;
          for (int k = 0; k < 4; ++k) {
            if (i_ >= s_.size()) return tl::unexpected(error("EOF while parsing a string"));
            int h = hexval(s_[i_++]);
            if (h < 0) return tl::unexpected(error("invalid escape"));
            v = (v << 4) | static_cast<std::uint32_t>(h);
          }
          return {};
        };
        std::uint32_t cp;
        if (auto r = hex4(cp); !r) return r;
        // A unit in DC00..DFFF can only be the second half of a surrogate pair, so it is refused
        // when it comes first.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return tl::unexpected(error("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u')
            return tl::unexpected(error("unexpected end of hex escape"));
          i_ += 2;
          std::uint32_t lo;
          if (auto r = hex4(lo); !r) return r;
          if (lo < 0xDC00 || lo > 0xDFFF) return tl::unexpected(error("lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default: return tl::unexpected(error("invalid escape"));
    }
  }
}

DStatus TextDecoder::parse_num(Number& out) {
  // The caller has seen a '-' or a digit at i_, so the first read needs no bounds check. The
  // grammar is walked by hand and from_chars gets the finished span, because by itself from_chars
  // would take text that JSON refuses, such as 01.
  std::size_t start = i_;
  bool neg = false;
  if (s_[i_] == '-') {
    neg = true;
    ++i_;
  }
  if (i_ >= s_.size()) return tl::unexpected(error("EOF while parsing a value"));
  if (s_[i_] == '0') {
    ++i_;
    // A leading zero stands alone: 0 and 0.5 pass, 01 does not.
    if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return tl::unexpected(peek_error("invalid number"));
  } else if (s_[i_] >= '1' && s_[i_] <= '9') {
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
  } else {
    return tl::unexpected(peek_error("invalid number"));
  }
  bool is_float = false;
  if (i_ < s_.size() && s_[i_] == '.') {
    is_float = true;
    ++i_;
    // At least one digit has to follow the point, so "1." and "1.e5" are refused. The end of the
    // text gets its own message, apart from a wrong byte.
    if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) {
      if (i_ >= s_.size()) return tl::unexpected(error("EOF while parsing a value"));
      return tl::unexpected(peek_error("invalid number"));
    }
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
  }
  if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    is_float = true;
    ++i_;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    // The exponent needs a digit after its optional sign: "1e" and "1e+" are refused.
    if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) {
      if (i_ >= s_.size()) return tl::unexpected(error("EOF while parsing a value"));
      return tl::unexpected(peek_error("invalid number"));
    }
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
  }
  const char* b = s_.data() + start;
  const char* e = s_.data() + i_;
  // Whole numbers stay exact while they fit: unsigned without a sign, signed 64-bit with one. One
  // that does not fit is no error but falls through to the double below: 18446744073709551616, one
  // past the largest unsigned value, becomes kind F.
  if (!is_float) {
    if (!neg) {
      std::uint64_t u;
      auto r = std::from_chars(b, e, u);
      if (r.ec == std::errc() && r.ptr == e) {
        out.kind = Number::U;
        out.u = u;
        return {};
      }
    } else {
      std::int64_t v;
      auto r = std::from_chars(b, e, v);
      if (r.ec == std::errc() && r.ptr == e) {
        out.kind = Number::I;
        out.i = v;
        return {};
      }
    }
  }
  double d;
  auto r = std::from_chars(b, e, d);
  // A number too large for a double, such as 1e400, is an error rather than an infinity, which
  // JSON could not write back.
  if (r.ec != std::errc() || !std::isfinite(d)) return tl::unexpected(error("number out of range"));
  out.kind = Number::F;
  out.f = d;
  return {};
}

// Reads the value that was found in order to name it, so a scalar is consumed and the position
// falls after it. If that value is itself malformed, its own syntax error is returned instead of
// the type mismatch.
DStatus TextDecoder::invalid_type(std::string_view expect) {
  auto desc = describe_next();
  if (!desc) return tl::unexpected(desc.error());
  return tl::unexpected(error("invalid type: " + *desc + ", expected " + std::string(expect)));
}

// Names the next value for an error message. Scalars are consumed and checked on the way; for '['
// and '{' the bracket alone decides, and it is left unread.
DResult<std::string> TextDecoder::describe_next() {
  if (auto r = pending_colon(); !r) return tl::unexpected(r.error());
  int c = peek_ws();
  switch (c) {
    case -1: return tl::unexpected(peek_error("EOF while parsing a value"));
    case 'n':
      ++i_;
      if (auto r = parse_ident("ull"); !r) return tl::unexpected(r.error());
      return std::string("null");
    case 't':
      ++i_;
      if (auto r = parse_ident("rue"); !r) return tl::unexpected(r.error());
      return std::string("boolean `true`");
    case 'f':
      ++i_;
      if (auto r = parse_ident("alse"); !r) return tl::unexpected(r.error());
      return std::string("boolean `false`");
    case '"': {
      ++i_;
      std::string s;
      if (auto r = parse_str(s); !r) return tl::unexpected(r.error());
      return describe_string(s);
    }
    case '[': return std::string("sequence");
    case '{': return std::string("map");
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (auto r = parse_num(n); !r) return tl::unexpected(r.error());
        return n.describe();
      }
      return tl::unexpected(peek_error("expected value"));
  }
}

DStatus TextDecoder::read_string(std::string& out) {
  if (auto r = pending_colon(); !r) return r;
  if (peek_ws() != '"') return invalid_type("a string");
  ++i_;
  return parse_str(out);
}

// out is set on the first letter, before the rest of the word is checked, so after an error it may
// already have changed.
DStatus TextDecoder::read_bool(bool& out) {
  if (auto r = pending_colon(); !r) return r;
  int c = peek_ws();
  if (c == 't') {
    ++i_;
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++i_;
    out = false;
    return parse_ident("alse");
  }
  return invalid_type("a boolean");
}

// expect is used only in the message when the next value is not a number; fitting the number into
// a narrower type is left to the caller.
DStatus TextDecoder::read_number(Number& out, std::string_view expect) {
  if (auto r = pending_colon(); !r) return r;
  int c = peek_ws();
  if (c == '-' || (c >= '0' && c <= '9')) return parse_num(out);
  return invalid_type(expect);
}

// On false only white space and a pending colon have been consumed, so the caller can go on to
// read the value with another method. An 'n' commits to null: a misspelt word is an error, not
// false.
DResult<bool> TextDecoder::try_null() {
  if (auto r = pending_colon(); !r) return tl::unexpected(r.error());
  if (peek_ws() != 'n') return false;
  ++i_;
  if (auto r = parse_ident("ull"); !r) return tl::unexpected(r.error());
  return true;
}

// One grammar for two uses: with Build the value is stored in *out, without it out is null and the
// text is only checked, so both accept the same input. It recurses once per nested value, with
// enter() bounding the depth. It does not look at need_colon_, so its callers settle the pending
// colon first.
template <bool Build>
DStatus TextDecoder::value_grammar(Json* out) {
  int c = peek_ws();
  switch (c) {
    case -1: return tl::unexpected(peek_error("EOF while parsing a value"));
    case 'n':
      ++i_;
      if constexpr (Build) *out = nullptr;
      return parse_ident("ull");
    case 't':
      ++i_;
      if constexpr (Build) *out = true;
      return parse_ident("rue");
    case 'f':
      ++i_;
      if constexpr (Build) *out = false;
      return parse_ident("alse");
    case '"': {
      ++i_;
      if constexpr (Build) {
        std::string s;
        if (auto r = parse_str(s); !r) return r;
        *out = std::move(s);
        return {};
      } else {
        return check_str();
      }
    }
    case '[': {
      // enter() comes before the bracket is consumed because its error uses peek_error, which
      // counts the byte still at i_.
      if (auto r = enter(); !r) return r;
      ++i_;
      if constexpr (Build) *out = Json::array();
      int p = peek_ws();
      if (p == ']') {
        ++i_;
        leave();
        return {};
      }
      for (;;) {
        // The slot points into the array and would be left dangling by a later emplace_back that
        // reallocates. It is used only by the call below, which returns before the next element is
        // added.
        Json* slot = nullptr;
        if constexpr (Build) {
          auto& arr = out->get_ref<Json::array_t&>();
          arr.emplace_back();
          slot = &arr.back();
        }
        if (auto r = value_grammar<Build>(slot); !r) return r;
        p = peek_ws();
        if (p == ',') {
          ++i_;
          // Looked for here because the recursive call would see the ']' and report "expected
          // value" instead.
          if (peek_ws() == ']') return tl::unexpected(peek_error("trailing comma"));
          continue;
        }
        if (p == ']') {
          ++i_;
          leave();
          return {};
        }
        if (p < 0) return tl::unexpected(peek_error("EOF while parsing a list"));
        return tl::unexpected(peek_error("expected `,` or `]`"));
      }
    }
    case '{': {
      if (auto r = enter(); !r) return r;
      ++i_;
      if constexpr (Build) *out = Json::object();
      int p = peek_ws();
      // The empty object has to be settled before the loop, where a '}' in place of a key can only
      // come after a comma and is reported as a trailing comma.
      if (p == '}') {
        ++i_;
        leave();
        return {};
      }
      std::string key;
      for (;;) {
        p = peek_ws();
        if (p < 0) return tl::unexpected(peek_error("EOF while parsing an object"));
        if (p != '"') {
          if (p == '}') return tl::unexpected(peek_error("trailing comma"));
          return tl::unexpected(peek_error("key must be a string"));
        }
        ++i_;
        if constexpr (Build) {
          if (auto r = parse_str(key); !r) return r;
        } else {
          if (auto r = check_str(); !r) return r;
        }
        p = peek_ws();
        if (p != ':') {
          if (p < 0) return tl::unexpected(peek_error("EOF while parsing an object"));
          return tl::unexpected(peek_error("expected `:`"));
        }
        ++i_;
        Json* slot = nullptr;
        // operator[] gives the existing entry for a repeated key, so the last value wins:
        // {"a":1,"a":2} ends with a as 2.
        if constexpr (Build) slot = &out->get_ref<Json::object_t&>()[key];
        if (auto r = value_grammar<Build>(slot); !r) return r;
        p = peek_ws();
        if (p == ',') {
          ++i_;
          continue;
        }
        if (p == '}') {
          ++i_;
          leave();
          return {};
        }
        if (p < 0) return tl::unexpected(peek_error("EOF while parsing an object"));
        return tl::unexpected(peek_error("expected `,` or `}`"));
      }
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n;
        if (auto r = parse_num(n); !r) return r;
        if constexpr (Build) {
          // The kind is carried into the Json value, so an integer beyond 2^53 is not rounded
          // through a double.
          if (n.kind == Number::U) *out = n.u;
          else if (n.kind == Number::I) *out = n.i;
          else *out = n.f;
        }
        return {};
      }
      return tl::unexpected(peek_error("expected value"));
  }
}

DStatus TextDecoder::read_any(Json& out) {
  if (auto r = pending_colon(); !r) return r;
  return value_grammar<true>(&out);
}

namespace {

// Whether eight bytes are all printable ASCII other than '"' and '\\':
// string content that needs no decoding and no checking.
inline bool plain8(std::uint64_t w) {
  // The eight bytes are tested side by side in one word: each test leaves the high bit set in a
  // byte that fails. Only whether the result is zero matters, so byte order plays no part.
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  // Subtracting 1 turns a zero byte into 0xFF, and ~x drops bytes whose high bit was set already.
  // A borrow can mark a neighbour wrongly, but only when a lower byte really was zero, so the
  // answer for the whole word stays right.
  auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  // The same idea for control characters: 0x1F - 0x20 wraps to 0xFF and is marked, while 0x20
  // gives 0 and is not.
  const std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
  return ((w & highs) | below_space | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'))) == 0;
}

}  // namespace

// Expects the opening quote already consumed. Plain ASCII is passed over
// eight bytes at a time; a string with anything else (an escape, a control
// character, a multi-byte sequence, the end of the text) goes to parse_str,
// so what is accepted and every error stay parse_str's own.
DStatus TextDecoder::check_str() {
  // Kept so that parse_str can read the string again from its first byte, however far the quick
  // pass got.
  const std::size_t start = i_;
  const char* const base = s_.data();
  const char* p = base + i_;
  const char* const end = base + s_.size();
  for (;;) {
    while (end - p >= 8) {
      std::uint64_t w;
      // Copied rather than read through a cast pointer, since p need not be aligned for a 64-bit
      // read.
      std::memcpy(&w, p, 8);
      if (!plain8(w)) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"') {
      i_ = static_cast<std::size_t>(p - base) + 1;
      return {};
    }
    // Leaves the outer loop for the full decoder. Any other byte is plain and is stepped over
    // singly, after which eight at a time is tried again.
    if (c < 0x20 || c >= 0x80 || c == '\\') break;
    ++p;
  }
  // The decoded text in scratch_ is thrown away; only the status and the new i_ count.
  i_ = start;
  return parse_str(scratch_);
}

// Accepts and refuses exactly what read_any does, without building a value.
DStatus TextDecoder::check_value() {
  if (auto r = pending_colon(); !r) return r;
  return value_grammar<false>(nullptr);
}

// Skipping is a full parse into a value that is dropped, so malformed text or too deep nesting
// inside a skipped value is still an error.
DStatus TextDecoder::skip_value() {
  Json sink;
  return read_any(sink);
}

// Opens a list: the caller then asks seq_next before each element, reads the element when it says
// true, and ends with seq_end.
DStatus TextDecoder::begin_seq(std::string_view expect) {
  if (auto r = pending_colon(); !r) return r;
  if (peek_ws() != '[') return invalid_type(expect);
  if (auto r = enter(); !r) return r;
  ++i_;
  frames_.push_back({});
  return {};
}

// On true the next element is ready to be read, and the caller has to read it before asking again.
// On false the ']' is left for seq_end to consume. There must be an open frame.
DResult<bool> TextDecoder::seq_next() {
  int c = peek_ws();
  Frame& f = frames_.back();
  if (f.first) {
    f.first = false;
    if (c == ']') return false;
    if (c < 0) return tl::unexpected(peek_error("EOF while parsing a list"));
    return true;
  }
  if (c == ',') {
    ++i_;
    if (peek_ws() == ']') return tl::unexpected(peek_error("trailing comma"));
    return true;
  }
  if (c == ']') return false;
  if (c < 0) return tl::unexpected(peek_error("EOF while parsing a list"));
  return tl::unexpected(peek_error("expected `,` or `]`"));
}

// Also copes with a caller that stops before the list ends, as with a fixed number of elements:
// after one element of [1,2] the comma is still there and becomes "trailing characters".
DStatus TextDecoder::seq_end() {
  frames_.pop_back();
  leave();
  int c = peek_ws();
  if (c == ']') {
    ++i_;
    return {};
  }
  if (c == ',') {
    ++i_;
    if (peek_ws() == ']') return tl::unexpected(peek_error("trailing comma"));
    return tl::unexpected(peek_error("trailing characters"));
  }
  if (c < 0) return tl::unexpected(peek_error("EOF while parsing a list"));
  return tl::unexpected(peek_error("trailing characters"));
}

// A record may be written as a list or as an object. The returned Shape tells the caller how to go
// on: seq_next and seq_end for Array, map_next_key and map_end for Object.
DResult<Shape> TextDecoder::begin_record(std::string_view expect) {
  if (auto r = pending_colon(); !r) return tl::unexpected(r.error());
  int c = peek_ws();
  if (c != '[' && c != '{') {
    // invalid_type gives a status with no Shape in it, so its error is wrapped again for this
    // return type.
    auto r = invalid_type(expect);
    return tl::unexpected(r.error());
  }
  if (auto r = enter(); !r) return tl::unexpected(r.error());
  ++i_;
  frames_.push_back({});
  return c == '[' ? Shape::Array : Shape::Object;
}

DResult<bool> TextDecoder::map_next_key(std::string& key) {
  if (need_colon_) {
    // A key whose value was never read: skip it.
    if (auto r = skip_value(); !r) return tl::unexpected(r.error());
  }
  int c = peek_ws();
  Frame& f = frames_.back();
  if (!f.first) {
    if (c == '}') return false;
    if (c != ',') {
      if (c < 0) return tl::unexpected(peek_error("EOF while parsing an object"));
      return tl::unexpected(peek_error("expected `,` or `}`"));
    }
    ++i_;
    c = peek_ws();
    if (c == '}') return tl::unexpected(peek_error("trailing comma"));
  } else {
    f.first = false;
    if (c == '}') return false;
  }
  if (c < 0) return tl::unexpected(peek_error("EOF while parsing an object"));
  if (c != '"') return tl::unexpected(peek_error("key must be a string"));
  ++i_;
  if (auto r = parse_str(key); !r) return tl::unexpected(r.error());
  // The colon is not read here; the next value read, or the skip above, takes it through
  // pending_colon.
  need_colon_ = true;
  return true;
}

// Meant to follow a false from map_next_key, which leaves the '}' unread. Stopping earlier, with
// entries still to come, gives an error.
DStatus TextDecoder::map_end() {
  frames_.pop_back();
  leave();
  int c = peek_ws();
  if (c == '}') {
    ++i_;
    return {};
  }
  if (c == ',') return tl::unexpected(peek_error("trailing comma"));
  if (c < 0) return tl::unexpected(peek_error("EOF while parsing an object"));
  return tl::unexpected(peek_error("trailing characters"));
}

// Called after the top-level value: only white space may be left.
DStatus TextDecoder::finish() {
  if (peek_ws() >= 0) return tl::unexpected(peek_error("trailing characters"));
  return {};
}

}  // namespace vernaco::json
