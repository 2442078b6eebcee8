// Strict equality, the descriptions in decode errors, and the one parse.
#include "core/json.hpp"

namespace vernaco::json {

// ---- equality and descriptions --------------------------------------------

bool strict_equal(const Json& a, const Json& b) {
  // Integers are settled before the type comparison, because the library stores them as signed or
  // unsigned: a parsed 5 and a 5 set from an int have different types but must be equal.
  // is_number_integer is true for both.
  const bool ai = a.is_number_integer(), bi = b.is_number_integer();
  if (ai || bi) {
    if (!(ai && bi)) return false;
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      const Json& u = a.is_number_unsigned() ? a : b;
      const Json& s = a.is_number_unsigned() ? b : a;
      auto sv = s.get<std::int64_t>();
      // The sign is tested first, since -1 cast to unsigned would equal 18446744073709551615.
      return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!strict_equal(a[i], b[i])) return false;
      return true;
    }
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      // Both objects keep their keys sorted, so walking them side by side pairs equal keys; the
      // first differing key or value decides.
      auto ia = a.begin();
      auto ib = b.begin();
      for (; ia != a.end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !strict_equal(*ia, *ib)) return false;
      return true;
    }
    case Json::value_t::number_float: return a.get<double>() == b.get<double>();
    default: return a == b;
  }
}

// Escapes just these five characters and copies other bytes unchanged, so the result is meant for
// messages and is not always valid JSON.
std::string describe_string(std::string_view s) {
  std::string out = "string \"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out.push_back(c);
    }
  }
  out += "\"";
  return out;
}

std::string describe(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return j.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Unsigned values have their own case because those above the signed 64-bit maximum would not
    // fit the one below.
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(j.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(j.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: return "floating point `" + format_double(j.get<double>()) + "`";
    case Json::value_t::string: return describe_string(j.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "unknown";
  }
}

// kind tells which of u, i and f holds the number; the other two are not to be read.
std::string Number::describe() const {
  switch (kind) {
    case U: return "integer `" + std::to_string(u) + "`";
    case I: return "integer `" + std::to_string(i) + "`";
    default: return "floating point `" + format_double(f) + "`";
  }
}

std::string DecodeError::text() const {
  // Errors from an already parsed value have no position, so their message stands alone.
  if (!has_pos) return msg;
  return msg + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The pointer leads into v and is valid only while v lives and the member stays in place. A member
// that holds null gives a pointer to that null, unlike a missing one.
const Json* member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

Result<Json> parse(std::string_view text) {
  TextDecoder d(text);
  Json v;
  if (auto r = d.read_any(v); !r) return fail(r.error().text());
  // The value alone is not enough: "1 2" reads as 1 and is refused here for what follows.
  if (auto r = d.finish(); !r) return fail(r.error().text());
  return v;
}

}  // namespace vernaco::json
