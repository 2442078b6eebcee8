/*
 * Carries a complete YAML document as text, fills two paths into it and decodes YAML into the
 * nested config records. The text gets CRLF line ends once, build_config_text replaces the
 * placeholders in a copy, and read_config parses a text and passes its single root node to
 * read_root. From there each record reader gives read_record a list of keys with closures that
 * write straight into the caller's struct. Scalars get their type from their spelling through
 * classify before they are converted. Failures come back as text, with the place in the document
 * where one is known.
 */
#include "config.hpp"

#include <yaml-cpp/yaml.h>

#include <functional>
#include <set>

namespace murrel {

namespace {

// Comments and the keys that no record reads are part of the document as
// shipped; the reader skips them.
constexpr const char* kDocument = R"(# Natural voice: the English model, without voice cloning.
weights_path: "@WEIGHTS@"
# Listening tests preferred this temperature.
default_temperature: 0.3
# These characters do not occur in the training data.
replace_characters:
  '’': "'"
  '‘': "'"
flow_lm:
  # weights_path: flow_lm.safetensors
  insert_bos_before_voice: true
  dtype: float32
  flow:
    depth: 6
    dim: 512
  transformer:
    d_model: 1024
    hidden_scale: 4
    max_period: 10000
    num_heads: 16
    num_layers: 6
  lookup_table:
    dim: 1024
    n_bins: 4000
    tokenizer: tokenizers
    tokenizer_path: "@TOKENIZER@"
mimi:
  # weights_path: mimi.safetensors
  dtype: float32
  sample_rate: 24000
  inner_dim: 32
  outer_dim: 512
  channels: 1
  frame_rate: 12.5
  seanet:
    dimension: 512
    channels: 1
    n_filters: 64
    n_residual_layers: 1
    ratios:
      - 6
      - 5
      - 4
    kernel_size: 7
    residual_kernel_size: 3
    last_kernel_size: 3
    dilation_base: 2
    pad_mode: constant
    compress: 2
  transformer:
    d_model: 512
    num_heads: 8
    num_layers: 2
    layer_scale: 0.01
    context: 250
    dim_feedforward: 2048
    input_dimension: 512
    output_dimensions:
      - 512
  quantizer:
    dimension: 32
    output_dimension: 512
)";

// Puts a '\r' before each '\n', so "a\nb" becomes "a\r\nb". The input must have bare line feeds,
// because an existing "\r\n" would come out as "\r\r\n".
std::string with_crlf(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') out += '\r';
    out += *p;
  }
  return out;
}

// The search goes on after the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty, since an empty string matches at every position.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

// ---- Reading: one small decoder per kind of value. ----

std::string position(const YAML::Mark& m) {
  // A node without a place in the text adds nothing to the message.
  if (m.is_null()) return {};
  return " at line " + std::to_string(m.line + 1) + " column " + std::to_string(m.column + 1);
}

tl::unexpected<std::string> error_at(const YAML::Node& n, const std::string& msg) {
  return fail(msg + position(n.Mark()));
}

enum class Scalar { Null, Bool, Int, Float, String };

// An empty string fails, which is what keeps a lone "+" or "-" from passing as an integer once
// is_int has removed the sign.
bool all_of(std::string_view s, bool (*ok)(char)) {
  if (s.empty()) return false;
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}
bool dec(char c) { return c >= '0' && c <= '9'; }
bool oct(char c) { return c >= '0' && c <= '7'; }
bool hex(char c) { return dec(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The 0o and 0x prefixes count only without a sign: "-0x1F" reaches the decimal test and fails at
// the 'x'. Leading zeros do not mean octal, so "010" is the decimal number 10.
bool is_int(std::string_view s) {
  if (s.size() > 2 && s[0] == '0' && s[1] == 'o') return all_of(s.substr(2), oct);
  if (s.size() > 2 && s[0] == '0' && s[1] == 'x') return all_of(s.substr(2), hex);
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return all_of(s, dec);
}

// [-+]?(.digits | digits(.digits?)?)([eE][-+]?digits)?, or ±.inf, .nan
bool is_float(std::string_view s) {
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (body == ".inf" || body == ".Inf" || body == ".INF") return true;
  // Compared with `s` and not `body`, because a NaN takes no sign: "-.nan" stays a string.
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  std::size_t i = 0, digits = 0;
  while (i < body.size() && dec(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    std::size_t frac = 0;
    while (i < body.size() && dec(body[i])) ++i, ++frac;
    // One side of the point may be empty, so "5." and ".5" are numbers, but "." alone is not.
    if (digits == 0 && frac == 0) return false;
  } else if (digits == 0) {
    return false;
  }
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t e = 0;
    while (i < body.size() && dec(body[i])) ++i, ++e;
    // An exponent needs at least one digit: "1e" and "1e+" are strings.
    if (e == 0) return false;
  }
  // Leftover characters make the whole text a string, as the second point in "1.2.3" does.
  return i == body.size();
}

// Decides the type from the spelling alone. The order matters: "12" would also satisfy is_float,
// so the integer test has to come first, and whatever no test claims is a string.
Scalar classify(const YAML::Node& n) {
  if (n.IsNull()) return Scalar::Null;
  // yaml-cpp gives a plain, untagged scalar the tag "?". A quoted "24000" therefore counts as a
  // string, and read_count refuses it.
  if (n.Tag() != "?") return Scalar::String;  // quoted or explicitly tagged
  const std::string& s = n.Scalar();
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return Scalar::Null;
  if (s == "true" || s == "True" || s == "TRUE" || s == "false" || s == "False" || s == "FALSE") return Scalar::Bool;
  if (is_int(s)) return Scalar::Int;
  if (is_float(s)) return Scalar::Float;
  return Scalar::String;
}

// Names the found value for error messages. Maps and sequences are handled first because classify
// looks only at scalar text.
std::string describe(const YAML::Node& n) {
  if (n.IsMap()) return "map";
  if (n.IsSequence()) return "sequence";
  switch (classify(n)) {
    case Scalar::Null: return "unit value";
    case Scalar::Bool: return "boolean `" + n.Scalar() + "`";
    case Scalar::Int: return "integer `" + n.Scalar() + "`";
    case Scalar::Float: return "floating point `" + n.Scalar() + "`";
    case Scalar::String: return "string \"" + n.Scalar() + "\"";
  }
  return "value";
}

tl::unexpected<std::string> invalid_type(const YAML::Node& n, const std::string& expected) {
  return error_at(n, "invalid type: " + describe(n) + ", expected " + expected);
}

// Takes decimal, 0x and 0o spellings up to the largest 64-bit value. classify has already vouched
// for the digits, so the loop below does not check them again. `out` is written only on success.
Status read_count(const YAML::Node& n, std::uint64_t& out) {
  if (!n.IsScalar() || classify(n) != Scalar::Int) return invalid_type(n, "u64");
  const std::string& s = n.Scalar();
  bool neg = !s.empty() && s[0] == '-';
  std::string digits = s;
  int base = 10;
  if (s.rfind("0x", 0) == 0) {
    base = 16;
    digits = s.substr(2);
  } else if (s.rfind("0o", 0) == 0) {
    base = 8;
    digits = s.substr(2);
  } else if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    digits = s.substr(1);
  }
  // Before each step v fits in 64 bits, so v * 16 + 15 stays far inside 128 bits. Testing after
  // each digit thus catches an overflow before the accumulator could wrap, however long the number
  // is.
  unsigned __int128 v = 0;
  for (char c : digits) {
    // Letters continue after 9, so 'F' gives 15. "0x1F" runs 1, then 1 * 16 + 15 = 31.
    unsigned d = std::isdigit(static_cast<unsigned char>(c)) ? unsigned(c - '0') : unsigned(std::tolower(c) - 'a' + 10);
    v = v * unsigned(base) + d;
    if (v > UINT64_MAX) return error_at(n, "invalid value: integer `" + s + "`, expected u64");
  }
  // The sign was cut off before the loop, so it is judged here: "-0" is accepted as 0, "-5" is
  // refused.
  if (neg && v != 0) return error_at(n, "invalid value: integer `" + s + "`, expected u64");
  out = std::uint64_t(v);
  return {};
}

// Integers are welcome where a real is expected, so 250 and 250.0 read the same. Quoted numbers
// are strings to classify and are refused.
Status read_real(const YAML::Node& n, double& out) {
  if (!n.IsScalar()) return invalid_type(n, "f64");
  Scalar k = classify(n);
  if (k == Scalar::Int) {
    std::uint64_t u = 0;
    const std::string& s = n.Scalar();
    if (!s.empty() && s[0] == '-') {
      // read_count refuses negative numbers, so they take this way. std::stod throws when the
      // value is out of range, and read_config turns that into a failure.
      out = std::stod(s);
      return {};
    }
    // An integer spelling keeps the u64 limit even here: 18446744073709551616 is refused, while
    // the same number with ".0" goes through strtod below.
    MTRY(read_count(n, u));
    out = double(u);
    return {};
  }
  if (k != Scalar::Float) return invalid_type(n, "f64");
  std::string s = n.Scalar();
  // strtod does not know YAML's dotted spellings such as ".inf", so these are mapped by hand. A
  // text classified as Float has such letters only in those spellings.
  if (s.find("nan") != std::string::npos || s.find("NaN") != std::string::npos || s.find("NAN") != std::string::npos) {
    out = std::numeric_limits<double>::quiet_NaN();
  } else if (s.find("inf") != std::string::npos || s.find("Inf") != std::string::npos ||
             s.find("INF") != std::string::npos) {
    out = s[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  } else {
    // An exponent beyond the range is no error here: "1e999" gives infinity.
    out = std::strtod(s.c_str(), nullptr);
  }
  return {};
}

// Plain words that look like another type are refused: `tokenizer: 42` or `tokenizer: true` fails,
// and quotes make either one a string.
Status read_text(const YAML::Node& n, std::string& out) {
  if (!n.IsScalar() || classify(n) != Scalar::String) return invalid_type(n, "a string");
  out = n.Scalar();
  return {};
}

// A null, written out or left blank, clears the value. When the key is absent this is not called
// at all and the field keeps what it held.
Status read_optional_text(const YAML::Node& n, std::optional<std::string>& out) {
  if (n.IsNull() || (n.IsScalar() && classify(n) == Scalar::Null)) {
    out.reset();
    return {};
  }
  std::string s;
  MTRY(read_text(n, s));
  out = std::move(s);
  return {};
}

// An empty sequence is valid and gives an empty vector. If an item fails, `out` keeps the items
// read before it, so its content counts only on success.
Status read_counts(const YAML::Node& n, std::vector<std::uint64_t>& out) {
  if (!n.IsSequence()) return invalid_type(n, "a sequence");
  out.clear();
  for (const auto& item : n) {
    std::uint64_t v = 0;
    MTRY(read_count(item, v));
    out.push_back(v);
  }
  return {};
}

// One expected key and the way to store its value. The readers below build `read` from lambdas
// that hold the record by reference, so a Field must not outlive that record.
struct Field {
  const char* key;
  bool required;
  std::function<Status(const YAML::Node&)> read;
};

// Reads a mapping into a record: exact keys, unknown ones skipped, each
// field at most once, every required field present.
Status read_record(const YAML::Node& n, const char* record, const std::vector<Field>& fields) {
  if (!n.IsMap()) return invalid_type(n, std::string("struct ") + record);
  // Holds the known keys met so far, for both the duplicate check in the loop and the
  // missing-field check after it.
  std::set<std::string> seen;
  for (auto it = n.begin(); it != n.end(); ++it) {
    // The iterator hands out a temporary pair: keep copies of its nodes.
    YAML::Node key = it->first;
    YAML::Node value = it->second;
    if (!key.IsScalar()) return invalid_type(key, "field identifier");
    const std::string& name = key.Scalar();
    const Field* f = nullptr;
    for (auto& field : fields)
      if (name == field.key) f = &field;
    // Unknown keys leave before the duplicate check, so repeating one is not an error.
    if (!f) continue;
    // The key is recorded before its value is read, so a second occurrence fails without
    // overwriting the first value.
    if (!seen.insert(name).second) return error_at(key, "duplicate field `" + name + "`");
    MTRY(f->read(value));
  }
  // Only now is the whole mapping known. The first absent required field in list order is
  // reported, at the position of the mapping itself.
  for (auto& field : fields)
    if (field.required && !seen.count(field.key)) return error_at(n, std::string("missing field `") + field.key + "`");
  return {};
}

template <class F>
Field req(const char* key, F f) {
  return Field{key, true, f};
}
template <class F>
Field opt(const char* key, F f) {
  return Field{key, false, f};
}

// #name makes the YAML key from the member's own name, so renaming a member in config.hpp also
// changes the key the document must use. The lambdas capture by reference and are used up within
// the read_record call they are written in.
#define COUNT(rec, name) req(#name, [&](const YAML::Node& v) { return read_count(v, rec.name); })
#define REAL(rec, name) req(#name, [&](const YAML::Node& v) { return read_real(v, rec.name); })
#define TEXT(rec, name) req(#name, [&](const YAML::Node& v) { return read_text(v, rec.name); })
#define OPT_TEXT(rec, name) opt(#name, [&](const YAML::Node& v) { return read_optional_text(v, rec.name); })
#define COUNTS(rec, name) req(#name, [&](const YAML::Node& v) { return read_counts(v, rec.name); })

Status read_flow(const YAML::Node& n, FlowConfig& c) {
  return read_record(n, "FlowConfig", {COUNT(c, dim), COUNT(c, depth)});
}

Status read_flow_transformer(const YAML::Node& n, FlowLMTransformerConfig& c) {
  return read_record(n, "FlowLMTransformerConfig",
                     {COUNT(c, hidden_scale), COUNT(c, max_period), COUNT(c, d_model), COUNT(c, num_heads),
                      COUNT(c, num_layers)});
}

Status read_lookup(const YAML::Node& n, LookupTableConfig& c) {
  return read_record(n, "LookupTableConfig",
                     {COUNT(c, dim), COUNT(c, n_bins), TEXT(c, tokenizer), TEXT(c, tokenizer_path)});
}

// Nested records are ordinary fields whose closure calls the next reader on a sub-struct, so an
// error deep inside returns through every level with its own position.
Status read_flow_lm(const YAML::Node& n, FlowLMConfig& c) {
  return read_record(n, "FlowLMConfig",
                     {TEXT(c, dtype), req("flow", [&](const YAML::Node& v) { return read_flow(v, c.flow); }),
                      req("transformer", [&](const YAML::Node& v) { return read_flow_transformer(v, c.transformer); }),
                      req("lookup_table", [&](const YAML::Node& v) { return read_lookup(v, c.lookup_table); }),
                      OPT_TEXT(c, weights_path)});
}

Status read_seanet(const YAML::Node& n, SEANetConfig& c) {
  return read_record(n, "SEANetConfig",
                     {COUNT(c, dimension), COUNT(c, channels), COUNT(c, n_filters), COUNT(c, n_residual_layers),
                      COUNTS(c, ratios), COUNT(c, kernel_size), COUNT(c, residual_kernel_size),
                      COUNT(c, last_kernel_size), COUNT(c, dilation_base), TEXT(c, pad_mode), COUNT(c, compress)});
}

Status read_codec_transformer(const YAML::Node& n, CodecTransformerConfig& c) {
  // Set before reading, so that a document without the key gives 10000 even if the caller's record
  // held another value.
  c.max_period = 10000.0;
  return read_record(n, "CodecTransformerConfig",
                     {COUNT(c, d_model), COUNT(c, input_dimension), COUNTS(c, output_dimensions), COUNT(c, num_heads),
                      COUNT(c, num_layers), REAL(c, layer_scale), COUNT(c, context),
                      opt("max_period",
                          [&](const YAML::Node& v) -> Status {
                            // An explicit null also means the default; read_real would refuse it
                            // as a type error.
                            if (v.IsNull() || (v.IsScalar() && classify(v) == Scalar::Null)) {
                              c.max_period = 10000.0;
                              return {};
                            }
                            return read_real(v, c.max_period);
                          }),
                      COUNT(c, dim_feedforward)});
}

Status read_quantizer(const YAML::Node& n, QuantizerConfig& c) {
  return read_record(n, "QuantizerConfig", {COUNT(c, dimension), COUNT(c, output_dimension)});
}

Status read_codec(const YAML::Node& n, CodecConfig& c) {
  return read_record(
      n, "CodecConfig",
      {TEXT(c, dtype), COUNT(c, sample_rate), COUNT(c, channels), REAL(c, frame_rate),
       req("seanet", [&](const YAML::Node& v) { return read_seanet(v, c.seanet); }),
       req("transformer", [&](const YAML::Node& v) { return read_codec_transformer(v, c.transformer); }),
       req("quantizer", [&](const YAML::Node& v) { return read_quantizer(v, c.quantizer); }), OPT_TEXT(c, weights_path)});
}

// Only the two model sections are required. Top-level keys such as default_temperature and
// replace_characters match no field here and are passed over.
Status read_root(const YAML::Node& n, Config& c) {
  return read_record(n, "Config",
                     {req("flow_lm", [&](const YAML::Node& v) { return read_flow_lm(v, c.flow_lm); }),
                      req("mimi", [&](const YAML::Node& v) { return read_codec(v, c.mimi); }),
                      OPT_TEXT(c, weights_path), OPT_TEXT(c, weights_path_without_voice_cloning)});
}

#undef COUNT
#undef REAL
#undef TEXT
#undef OPT_TEXT
#undef COUNTS

}  // namespace

// The conversion runs once, on the first call. The string is static, so the returned view stays
// valid after the call.
std::string_view builtin_config_document() {
  static const std::string doc = with_crlf(kDocument);
  return doc;
}

std::string utf8_lossy(std::string_view b) {
  std::string out;
  out.reserve(b.size());
  const std::string_view fffd = "\xEF\xBF\xBD";
  std::size_t i = 0, n = b.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
  while (i < n) {
    unsigned char c = byte(i);
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    // `need` is the number of continuation bytes. `lo` and `hi` bound only the first of them,
    // which is where UTF-8 rules out overlong forms (E0, F0), surrogates (ED) and values above
    // U+10FFFF (F4).
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) need = 2;
    else if (c == 0xED) need = 2, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) need = 2;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else if (c == 0xF4) need = 3, hi = 0x8F;
    // No lead byte: a stray continuation byte, C0, C1, or F5 and above. It is replaced alone.
    if (need == 0) {
      out += fffd;
      ++i;
      continue;
    }
    std::size_t j = i + 1, got = 0;
    // Stops before the first byte that does not fit, and that byte is then read afresh as a
    // possible start. E2 82 41 thus gives one U+FFFD followed by "A".
    while (got < need && j < n) {
      unsigned char d = byte(j);
      unsigned char l = got == 0 ? lo : 0x80, h = got == 0 ? hi : 0xBF;
      if (d < l || d > h) break;
      ++got;
      ++j;
    }
    if (got == need) out.append(b.substr(i, need + 1));
    else out += fffd;  // the maximal invalid prefix counts once
    i = j;
  }
  return out;
}

// The text ends up inside double quotes in the YAML document, where a backslash would start an
// escape sequence; this is why none may remain.
std::string path_text(const std::filesystem::path& path) {
  std::string s = utf8_lossy(path.native());
  for (auto& ch : s)
    if (ch == '\\') ch = '/';
  return s;
}

// Works on its own copy, so the shared document keeps its placeholders for the next call.
std::string build_config_text(const std::filesystem::path& weights, const std::filesystem::path& tokenizer) {
  std::string doc(builtin_config_document());
  replace_all(doc, "@WEIGHTS@", path_text(weights));
  replace_all(doc, "@TOKENIZER@", path_text(tokenizer));
  return doc;
}

Result<Config> read_config(std::string_view text) {
  // yaml-cpp reports malformed text by throwing; nothing of that crosses here.
  std::vector<YAML::Node> docs;
  try {
    docs = YAML::LoadAll(std::string(text));
  } catch (const YAML::Exception& e) {
    return fail(e.what());
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // Empty input parses without an error but yields no document, so it needs its own check before
  // docs[0] is used.
  if (docs.empty()) return fail("EOF while parsing a value");
  if (docs.size() > 1) return fail("deserializing from YAML containing more than one document is not supported");
  Config c;
  // Decoding can throw too, from yaml-cpp's node access or from std::stod in read_real, so it has
  // its own guard.
  try {
    MTRY(read_root(docs[0], c));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return c;
}

}  // namespace murrel
