#pragma once
// Generic JSON values and the one pair of writers every file and reply goes
// through, so layout and number rules cannot drift between modules.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace vernaco::json {

// Objects are std::map-backed: keys stay sorted byte-wise at every level.
using Json = nlohmann::json;

// Nesting deeper than this many objects/arrays is refused.
inline constexpr int kMaxDepth = 128;

// Shortest round-trip text of a double, with ".0" on whole values and
// exponents written as "1e20" / "1.5e-7".
std::string format_double(double v);

// Streaming writer; pretty output uses two-space indentation and no
// trailing newline, compact output has no whitespace at all.
class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  void string(std::string_view s);
  void boolean(bool b);
  void null();
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);
  void value(const Json& j);
  // Splices an already written compact JSON text as one value.
  void raw(std::string_view compact_json);

  // Room for the whole text ahead, when the caller knows about how long it
  // will be: the text then does not grow (and move) while it is written.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::string take() { return std::move(out_); }
  const std::string& str() const { return out_; }

 private:
  void before_value();
  void newline_indent();

  bool pretty_;
  std::string out_;
  // One entry per open container: whether it already has a member.
  std::string stack_;
  bool after_key_ = false;
};

void escape_string(std::string& out, std::string_view s);

std::string write_pretty(const Json& j);
std::string write_compact(const Json& j);

// Strict parse of one whole JSON text (only whitespace may follow).
// Errors carry " at line L column C".
Result<Json> parse(std::string_view text);

// Equality where 1 and 1.0 differ; integers compare by value whatever their
// signedness.
bool strict_equal(const Json& a, const Json& b);

// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map": the found-part of type errors.
std::string describe(const Json& j);
std::string describe_string(std::string_view s);

}  // namespace vernaco::json
