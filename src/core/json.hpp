#pragma once
// Generic JSON values, the one pair of writers every file and reply goes
// through (so layout and number rules cannot drift between modules) and the
// one JSON grammar with its decoders.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The member `key` of an object; null when `v` is no object or has none.
const Json* member(const Json& v, std::string_view key);

// ---- decoders ---------------------------------------------------------------
// The token sources that records (core/record.hpp) read from: streaming
// text with positions, or an already parsed value.

struct DecodeError {
  std::string msg;
  bool has_pos = false;
  std::size_t line = 0, column = 0;
  std::string text() const;
};

using DStatus = tl::expected<void, DecodeError>;
template <class T>
using DResult = tl::expected<T, DecodeError>;

struct Number {
  enum Kind { U, I, F } kind = U;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string describe() const;
};

enum class Shape { Object, Array };

// A source of JSON tokens: either streaming text or a parsed value.
class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual DStatus read_string(std::string& out) = 0;
  virtual DStatus read_bool(bool& out) = 0;
  virtual DStatus read_number(Number& out, std::string_view expect) = 0;
  virtual DStatus read_any(Json& out) = 0;
  // Consumes a null when one is next.
  virtual DResult<bool> try_null() = 0;
  virtual DStatus begin_seq(std::string_view expect) = 0;
  virtual DResult<bool> seq_next() = 0;
  virtual DStatus seq_end() = 0;
  virtual DResult<Shape> begin_record(std::string_view expect) = 0;
  virtual DResult<bool> map_next_key(std::string& key) = 0;
  virtual DStatus map_end() = 0;
  virtual DStatus skip_value() = 0;
  // Describes what stands next, for "invalid type" errors raised by codecs.
  virtual DResult<std::string> describe_next() = 0;
  // An error at the current place (text decoders attach the position).
  virtual DecodeError error(std::string msg) = 0;
};

// Streaming decoder over UTF-8 JSON text.
class TextDecoder final : public Decoder {
 public:
  explicit TextDecoder(std::string_view text) : s_(text) {}
  DStatus read_string(std::string& out) override;
  DStatus read_bool(bool& out) override;
  DStatus read_number(Number& out, std::string_view expect) override;
  DStatus read_any(Json& out) override;
  DResult<bool> try_null() override;
  DStatus begin_seq(std::string_view expect) override;
  DResult<bool> seq_next() override;
  DStatus seq_end() override;
  DResult<Shape> begin_record(std::string_view expect) override;
  DResult<bool> map_next_key(std::string& key) override;
  DStatus map_end() override;
  DStatus skip_value() override;
  DResult<std::string> describe_next() override;
  DecodeError error(std::string msg) override;
  // Only whitespace may follow the value.
  DStatus finish();
  // Reads past the next value, accepting exactly what read_any accepts,
  // without building it: for callers that want one member of a large text.
  DStatus check_value();

 private:
  struct Frame {
    bool first = true;
  };
  DecodeError peek_error(std::string msg);
  DecodeError error_at(std::size_t index, std::string msg);
  int peek_ws();
  DStatus pending_colon();
  DStatus parse_str(std::string& out);
  DStatus parse_num(Number& out);
  DStatus parse_ident(std::string_view rest);
  // The one JSON grammar: builds the value into `*out`, or with Build false
  // only checks it (`out` unused), with the same limits and errors.
  template <bool Build>
  DStatus value_grammar(Json* out);
  DStatus check_str();
  DStatus invalid_type(std::string_view expect);
  DStatus enter();
  void leave() { ++depth_left_; }

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_left_ = kMaxDepth;
  bool need_colon_ = false;
  std::vector<Frame> frames_;
  std::string scratch_;  // strings check_value reads the slow way
};

// Decoder over an already parsed value (command arguments); no positions,
// object members in ascending key order.
class ValueDecoder final : public Decoder {
 public:
  explicit ValueDecoder(const Json& v) : cur_(&v) {}
  DStatus read_string(std::string& out) override;
  DStatus read_bool(bool& out) override;
  DStatus read_number(Number& out, std::string_view expect) override;
  DStatus read_any(Json& out) override;
  DResult<bool> try_null() override;
  DStatus begin_seq(std::string_view expect) override;
  DResult<bool> seq_next() override;
  DStatus seq_end() override;
  DResult<Shape> begin_record(std::string_view expect) override;
  DResult<bool> map_next_key(std::string& key) override;
  DStatus map_end() override;
  DStatus skip_value() override;
  DResult<std::string> describe_next() override;
  DecodeError error(std::string msg) override { return DecodeError{std::move(msg)}; }

 private:
  struct Frame {
    const Json* container;
    std::size_t index = 0;
    Json::const_iterator it;
  };
  DecodeError mismatch(std::string_view expect) const;
  const Json* cur_;
  std::vector<Frame> frames_;
};

// Equality where 1 and 1.0 differ; integers compare by value whatever their
// signedness.
bool strict_equal(const Json& a, const Json& b);

// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence", "map": the found-part of type errors.
std::string describe(const Json& j);
std::string describe_string(std::string_view s);

}  // namespace vernaco::json
