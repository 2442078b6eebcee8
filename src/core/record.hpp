#pragma once
// Declarative records: a struct plus one table naming its JSON keys in write
// order. From the table come the strict text reader (with positions), the
// reader from a parsed value (command arguments) and the writers.
#include <bitset>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.hpp"

namespace vernaco::json {

// ---- codecs ---------------------------------------------------------------

template <class T>
struct Codec;

template <class T>
concept IsRecord = requires { T::record_def(); };

template <class T>
DStatus decode(Decoder& d, T& out) {
  return Codec<T>::decode(d, out);
}
template <class T>
void encode(Writer& w, const T& v) {
  Codec<T>::encode(w, v);
}

template <>
struct Codec<std::string> {
  static DStatus decode(Decoder& d, std::string& out) { return d.read_string(out); }
  static void encode(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  static DStatus decode(Decoder& d, bool& out) { return d.read_bool(out); }
  static void encode(Writer& w, bool v) { w.boolean(v); }
};

template <>
struct Codec<Json> {
  static DStatus decode(Decoder& d, Json& out) { return d.read_any(out); }
  static void encode(Writer& w, const Json& v) { w.value(v); }
};

template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "i64";
  else return "integer";
}

template <class T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
  static DStatus decode(Decoder& d, T& out) {
    constexpr std::string_view name = int_name<T>();
    Number n;
    if (auto r = d.read_number(n, name); !r) return r;
    if (n.kind == Number::F)
      return tl::unexpected(d.error("invalid type: " + n.describe() + ", expected " + std::string(name)));
    if (n.kind == Number::U) {
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return tl::unexpected(d.error("invalid value: " + n.describe() + ", expected " + std::string(name)));
      out = static_cast<T>(n.u);
    } else {
      if (std::is_unsigned_v<T> || n.i < static_cast<std::int64_t>(std::numeric_limits<T>::min()))
        return tl::unexpected(d.error("invalid value: " + n.describe() + ", expected " + std::string(name)));
      out = static_cast<T>(n.i);
    }
    return {};
  }
  static void encode(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) w.i64(v);
    else w.u64(v);
  }
};

template <>
struct Codec<double> {
  static DStatus decode(Decoder& d, double& out) {
    Number n;
    if (auto r = d.read_number(n, "f64"); !r) return r;
    out = n.kind == Number::F ? n.f : n.kind == Number::U ? static_cast<double>(n.u) : static_cast<double>(n.i);
    return {};
  }
  static void encode(Writer& w, double v) { w.f64(v); }
};

template <>
struct Codec<float> {
  static DStatus decode(Decoder& d, float& out) {
    Number n;
    if (auto r = d.read_number(n, "f32"); !r) return r;
    out = static_cast<float>(n.kind == Number::F   ? n.f
                             : n.kind == Number::U ? static_cast<double>(n.u)
                                                   : static_cast<double>(n.i));
    return {};
  }
  static void encode(Writer& w, float v) { w.f64(static_cast<double>(v)); }
};

template <class T>
struct Codec<std::optional<T>> {
  static DStatus decode(Decoder& d, std::optional<T>& out) {
    auto isnull = d.try_null();
    if (!isnull) return tl::unexpected(isnull.error());
    if (*isnull) {
      out.reset();
      return {};
    }
    T v{};
    if (auto r = Codec<T>::decode(d, v); !r) return r;
    out = std::move(v);
    return {};
  }
  static void encode(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::encode(w, *v);
    else w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static DStatus decode(Decoder& d, std::vector<T>& out) {
    out.clear();
    if (auto r = d.begin_seq("a sequence"); !r) return r;
    for (;;) {
      auto more = d.seq_next();
      if (!more) return tl::unexpected(more.error());
      if (!*more) break;
      T v{};
      if (auto r = Codec<T>::decode(d, v); !r) return r;
      out.push_back(std::move(v));
    }
    return d.seq_end();
  }
  static void encode(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::encode(w, e);
    w.end_array();
  }
};

// A map of text keys to values, written in ascending key order.
template <class T>
struct Codec<std::map<std::string, T>> {
  static DStatus decode(Decoder& d, std::map<std::string, T>& out) {
    out.clear();
    auto shape = d.begin_record("a map");
    if (!shape) return tl::unexpected(shape.error());
    if (*shape == Shape::Array) return tl::unexpected(d.error("invalid type: sequence, expected a map"));
    std::string key;
    for (;;) {
      auto more = d.map_next_key(key);
      if (!more) return tl::unexpected(more.error());
      if (!*more) break;
      T v{};
      if (auto r = Codec<T>::decode(d, v); !r) return r;
      out[key] = std::move(v);
    }
    return d.map_end();
  }
  static void encode(Writer& w, const std::map<std::string, T>& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<T>::encode(w, e);
    }
    w.end_object();
  }
};

// ---- records --------------------------------------------------------------

enum class Presence {
  Required,  // missing key fails with "missing field"
  Default,   // missing key takes the member's default value
};

// What a type is written as, for checking the interface's types against the
// records: "string", "number", "boolean", "any", {"array": …}, {"optional":
// …}, {"map": …} or {"record": name, "fields": {key: …}, "omitted": [keys],
// "extra": bool}. A record met again inside itself is {"ref": name}.
template <class T>
Json shape_of();

template <class T>
struct FieldDef {
  std::string_view key;
  Json (*shape)() = nullptr;
  Presence presence = Presence::Required;
  std::function<DStatus(Decoder&, T&)> read;
  std::function<void(Writer&, const T&)> write;
  // When set and true, the key is left out on write.
  std::function<bool(const T&)> omit;
  // Resets the member to its default when the key is missing.
  std::function<void(T&)> reset;
  // Whether the array form may leave the field out. An optional member is
  // only implicitly defaulted: it may lack its key, but in the array form it
  // holds its place (as null when empty).
  bool array_default = false;
};

template <class T>
struct RecordDef {
  std::string name;  // "BookManifest": expectation "struct BookManifest"
  std::vector<FieldDef<T>> fields;
  // Records that keep unknown keys write them back after the known ones.
  Json::object_t T::*extra = nullptr;
  // Only the object form is read: the array form that small records accept
  // is refused (for records whose keys are the only sure way to read them).
  bool object_only = false;
};

template <class T, class M>
FieldDef<T> field(std::string_view key, M T::*member, Presence p = Presence::Required) {
  FieldDef<T> f;
  f.key = key;
  f.shape = &shape_of<M>;
  f.array_default = p == Presence::Default;
  // std::optional members are never "missing": an absent key is none.
  if constexpr (requires(M m) { m.has_value(); m.reset(); }) {
    if (p == Presence::Required) p = Presence::Default;
  }
  f.presence = p;
  f.read = [member](Decoder& d, T& obj) { return Codec<M>::decode(d, obj.*member); };
  f.write = [member](Writer& w, const T& obj) { Codec<M>::encode(w, obj.*member); };
  f.reset = [member](T& obj) { obj.*member = M{}; };
  return f;
}

// An optional member written only when it has a value.
template <class T, class M>
FieldDef<T> field_omit_none(std::string_view key, std::optional<M> T::*member) {
  auto f = field(key, member, Presence::Default);
  f.omit = [member](const T& obj) { return !(obj.*member).has_value(); };
  return f;
}

template <class T>
FieldDef<T> with_default(FieldDef<T> f, std::function<void(T&)> reset) {
  f.presence = Presence::Default;
  f.array_default = true;
  f.reset = std::move(reset);
  return f;
}

template <class T>
DStatus decode_record(Decoder& d, T& out, const RecordDef<T>& def) {
  const std::string expect = "struct " + def.name;
  if (def.object_only) {
    auto what = d.describe_next();
    if (!what) return tl::unexpected(what.error());
    // describe_next consumes scalars but not containers.
    if (*what != "map") return tl::unexpected(d.error("invalid type: " + *what + ", expected " + expect));
  }
  auto shape = d.begin_record(expect);
  if (!shape) return tl::unexpected(shape.error());
  const std::size_t n = def.fields.size();
  if (*shape == Shape::Array) {
    for (std::size_t k = 0; k < n; ++k) {
      auto more = d.seq_next();
      if (!more) return tl::unexpected(more.error());
      if (!*more) {
        if (def.fields[k].array_default) {
          bool all_default = true;
          for (std::size_t m = k; m < n; ++m) all_default = all_default && def.fields[m].array_default;
          if (all_default) {
            for (std::size_t m = k; m < n; ++m) def.fields[m].reset(out);
            break;
          }
        }
        // serde-like: the array is closed before its length is reported.
        (void)d.seq_end();
        return tl::unexpected(
            d.error("invalid length " + std::to_string(k) + ", expected " + expect + " with " + std::to_string(n) +
                                          (n == 1 ? " element" : " elements")));
      }
      if (auto r = def.fields[k].read(d, out); !r) return r;
    }
    return d.seq_end();
  }
  std::vector<bool> seen(n, false);
  std::string key;
  for (;;) {
    auto more = d.map_next_key(key);
    if (!more) return tl::unexpected(more.error());
    if (!*more) break;
    std::size_t k = 0;
    while (k < n && def.fields[k].key != key) ++k;
    if (k == n) {
      if (def.extra) {
        Json v;
        if (auto r = d.read_any(v); !r) return r;
        (out.*(def.extra))[key] = std::move(v);
      } else if (auto r = d.skip_value(); !r) {
        return r;
      }
      continue;
    }
    if (seen[k]) return tl::unexpected(d.error("duplicate field `" + key + "`"));
    seen[k] = true;
    if (auto r = def.fields[k].read(d, out); !r) return r;
  }
  // serde-like: the object is closed before missing keys are reported.
  auto end = d.map_end();
  for (std::size_t k = 0; k < n; ++k) {
    if (seen[k]) continue;
    if (def.fields[k].presence == Presence::Required)
      return tl::unexpected(d.error("missing field `" + std::string(def.fields[k].key) + "`"));
    def.fields[k].reset(out);
  }
  return end;
}

template <class T>
void encode_record(Writer& w, const T& v, const RecordDef<T>& def) {
  w.begin_object();
  for (const auto& f : def.fields) {
    if (f.omit && f.omit(v)) continue;
    w.key(f.key);
    f.write(w, v);
  }
  if (def.extra) {
    for (const auto& [k, e] : v.*(def.extra)) {
      w.key(k);
      w.value(e);
    }
  }
  w.end_object();
}

template <IsRecord T>
struct Codec<T> {
  static DStatus decode(Decoder& d, T& out) { return decode_record(d, out, T::record_def()); }
  static void encode(Writer& w, const T& v) { encode_record(w, v, T::record_def()); }
};

// ---- shapes ---------------------------------------------------------------

// A type with a codec of its own names its shape here.
template <class T>
struct ShapeOf {
  static Json get() { return "any"; }
};

namespace detail {
template <class T>
struct shape_seq : std::false_type {};
template <class T>
struct shape_seq<std::vector<T>> : std::true_type {
  using element = T;
};
template <class T>
struct shape_opt : std::false_type {};
template <class T>
struct shape_opt<std::optional<T>> : std::true_type {
  using element = T;
};
template <class T>
struct shape_map : std::false_type {};
template <class T>
struct shape_map<std::map<std::string, T>> : std::true_type {
  using element = T;
};
// The records being described, so a record holding itself ends.
inline std::vector<std::string>& shapes_open() {
  thread_local std::vector<std::string> open;
  return open;
}
}  // namespace detail

template <class T>
Json shape_of() {
  if constexpr (std::is_same_v<T, std::string>) return "string";
  else if constexpr (std::is_same_v<T, bool>) return "boolean";
  else if constexpr (std::is_arithmetic_v<T>) return "number";
  else if constexpr (std::is_same_v<T, Json>) return "any";
  else if constexpr (detail::shape_seq<T>::value) return Json{{"array", shape_of<typename detail::shape_seq<T>::element>()}};
  else if constexpr (detail::shape_opt<T>::value) return Json{{"optional", shape_of<typename detail::shape_opt<T>::element>()}};
  else if constexpr (detail::shape_map<T>::value) return Json{{"map", shape_of<typename detail::shape_map<T>::element>()}};
  else if constexpr (IsRecord<T>) {
    const RecordDef<T>& def = T::record_def();
    auto& open = detail::shapes_open();
    for (const auto& name : open)
      if (name == def.name) return Json{{"ref", def.name}};
    open.push_back(def.name);
    Json fields = Json::object();
    Json omitted = Json::array();
    for (const auto& f : def.fields) {
      fields[std::string(f.key)] = f.shape ? f.shape() : Json("any");
      if (f.omit) omitted.push_back(std::string(f.key));
    }
    open.pop_back();
    return Json{{"record", def.name}, {"fields", std::move(fields)}, {"omitted", std::move(omitted)},
                {"extra", def.extra != nullptr}};
  } else return ShapeOf<T>::get();
}

// ---- entry points ---------------------------------------------------------

// Reads a whole JSON text as T; errors end in " at line L column C".
template <class T>
Result<T> from_text(std::string_view text) {
  TextDecoder d(text);
  T v{};
  if (auto r = Codec<T>::decode(d, v); !r) return fail(r.error().text());
  if (auto r = d.finish(); !r) return fail(r.error().text());
  return v;
}

// Reads T from a parsed value; errors carry no position.
template <class T>
Result<T> from_value(const Json& j) {
  ValueDecoder d(j);
  T v{};
  if (auto r = Codec<T>::decode(d, v); !r) return fail(r.error().text());
  return v;
}

template <class T>
std::string to_pretty(const T& v) {
  Writer w(true);
  Codec<T>::encode(w, v);
  return w.take();
}

template <class T>
std::string to_compact(const T& v) {
  Writer w(false);
  Codec<T>::encode(w, v);
  return w.take();
}

// The same text, written into room for about `size_hint` bytes.
template <class T>
std::string to_compact(const T& v, std::size_t size_hint) {
  Writer w(false);
  w.reserve(size_hint);
  Codec<T>::encode(w, v);
  return w.take();
}

template <class T>
Json to_value(const T& v) {
  auto parsed = parse(to_compact(v));
  return parsed ? std::move(*parsed) : Json();
}

}  // namespace vernaco::json
