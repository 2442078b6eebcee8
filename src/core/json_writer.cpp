// The writers: number text, string escapes, and the one layout of every
// file and reply.
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/json.hpp"

namespace vernaco::json {

// ---- number text ----------------------------------------------------------

std::string format_double(double v) {
  // JSON has no text for NaN or the infinities.
  if (!std::isfinite(v)) return "null";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  char buf[64];
  // Without a precision to_chars gives the fewest digits that read back as the same double. The
  // scientific form puts them in one known shape to take apart.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool neg = false;
  if (sci.front() == '-') {
    neg = true;
    sci.remove_prefix(1);
  }
  auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits.push_back(c);
  int exp10 = std::stoi(std::string(sci.substr(epos + 1)));
  // value = 0.d1d2...dn * 10^kk
  const int n = static_cast<int>(digits.size());
  // For 1234.5 the text is 1.2345e+03, so digits is 12345, n is 5 and kk is 4: the point goes
  // after the fourth digit.
  const int kk = exp10 + 1;
  std::string out = neg ? "-" : "";
  // A whole number keeps ".0" so that it reads back as a double. 1e15 has kk 16 and is written out
  // in full; 1e16 has kk 17 and goes to the exponent form.
  if (n <= kk && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - n), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // For 0.001 kk is -2, so two zeros go before the digit. 0.00001 is still written this way;
    // 0.000001 has kk -5 and becomes 1e-6.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

// ---- writer ---------------------------------------------------------------

namespace {

// Whether none of eight bytes needs an escape (a control character, '"' or
// '\\'); bytes from 0x80 up are written as they are.
inline bool no_escape8(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  // Masking with ~w keeps bytes from 0x80 up from being marked, so UTF-8 text passes.
  const std::uint64_t below_space = (w - ones * 0x20) & ~w & highs;
  return (below_space | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'))) == 0;
}

}  // namespace

void escape_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.reserve(out.size() + s.size() + 2);
  out.push_back('"');
  // start marks the first byte not yet copied. Plain bytes only move i; they are appended as one
  // run when an escape or the end is reached.
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Runs that need no escape are passed over eight bytes at a time.
    while (s.size() - i >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (!no_escape8(w)) break;
      i += 8;
    }
    // The loop above can stop exactly at the end, where s[i] would be out of range.
    if (i == s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
  }
  out.append(s.data() + start, s.size() - start);
  out.push_back('"');
}

void Writer::newline_indent() {
  out_.push_back('\n');
  // Two spaces for each container still open. The end methods pop first, so a closing bracket
  // lines up with the line that opened it.
  out_.append(stack_.size() * 2, ' ');
}

// Writes what separates a value or key from the one before. stack_ has one character per open
// container, '0' while it is empty and '1' once it has an entry. A value right after its key needs
// neither comma nor new line, since key() has already been through here.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  if (stack_.back() == '1') out_.push_back(',');
  stack_.back() = '1';
  if (pretty_) newline_indent();
}

void Writer::begin_object() {
  before_value();
  out_.push_back('{');
  stack_.push_back('0');
}

void Writer::end_object() {
  // An empty container gets no line break, so it is written as {} even when pretty.
  bool had = stack_.back() == '1';
  stack_.pop_back();
  if (pretty_ && had) newline_indent();
  out_.push_back('}');
}

void Writer::begin_array() {
  before_value();
  out_.push_back('[');
  stack_.push_back('0');
}

void Writer::end_array() {
  bool had = stack_.back() == '1';
  stack_.pop_back();
  if (pretty_ && had) newline_indent();
  out_.push_back(']');
}

void Writer::key(std::string_view k) {
  before_value();
  escape_string(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  escape_string(out_, s);
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::u64(std::uint64_t v) {
  before_value();
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::i64(std::int64_t v) {
  before_value();
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::f64(double v) {
  before_value();
  out_ += format_double(v);
}

// The text goes in unchecked and without new indentation, so it must be exactly one JSON value.
void Writer::raw(std::string_view compact_json) {
  before_value();
  out_.append(compact_json);
}

void Writer::value(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: null(); break;
    case Json::value_t::boolean: boolean(j.get<bool>()); break;
    case Json::value_t::number_unsigned: u64(j.get<std::uint64_t>()); break;
    case Json::value_t::number_integer: i64(j.get<std::int64_t>()); break;
    case Json::value_t::number_float: f64(j.get<double>()); break;
    case Json::value_t::string: string(j.get_ref<const std::string&>()); break;
    case Json::value_t::array:
      begin_array();
      for (const auto& e : j) value(e);
      end_array();
      break;
    case Json::value_t::object:
      begin_object();
      for (const auto& [k, e] : j.items()) {
        key(k);
        value(e);
      }
      end_object();
      break;
    // Kinds with no JSON text, such as binary, are written as null.
    default: null(); break;
  }
}

std::string write_pretty(const Json& j) {
  Writer w(true);
  w.value(j);
  return w.take();
}

std::string write_compact(const Json& j) {
  Writer w(false);
  w.value(j);
  return w.take();
}

}  // namespace vernaco::json
