/*
 * Builds small ONNX models in memory and returns them as serialized strings. Proto appends encoded
 * protobuf fields to a string, and Model keeps one Proto for each node, constant, input, output
 * and header value until `bytes()` nests them into a graph and then a model. The functions at the
 * end use Model to make voice models with the runner's inputs and a predictable output. Nothing is
 * validated here, so a wrong field number or tensor name shows up only when the model is loaded.
 */
#pragma once
// Writes tiny ONNX models for the tests: the protobuf wire format by hand,
// only the fields a graph of a few nodes needs.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vernaco::testing::onnx {

// The numbers are ONNX's own tensor type codes and go into the model unchanged.
enum ElemType : int { kFloat = 1, kInt64 = 7 };

// An append-only message: fields land in call order, and a nested message must be complete before
// it is added, since its length is written ahead of its bytes.
class Proto {
 public:
  Proto& varint(int field, std::uint64_t v) {
    key(field, 0);
    raw_varint(v);
    return *this;
  }
  Proto& bytes(int field, const std::string& b) {
    key(field, 2);
    raw_varint(b.size());
    s_ += b;
    return *this;
  }
  Proto& msg(int field, const Proto& m) { return bytes(field, m.s_); }
  Proto& fixed32(int field, float f) {
    key(field, 5);
    char b[4];
    std::memcpy(b, &f, 4);
    s_.append(b, 4);
    return *this;
  }
  const std::string& str() const { return s_; }

 private:
  // The field number sits above three bits of wire type: field 1 with type 2 is 0x0A, and field 20
  // with type 0 takes two bytes, 0xA0 0x01.
  void key(int field, int wire) { raw_varint((static_cast<std::uint64_t>(field) << 3) | static_cast<unsigned>(wire)); }
  // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC
  // 0x02. A negative number cast to 64 bits takes ten bytes.
  void raw_varint(std::uint64_t v) {
    while (v >= 0x80) {
      s_ += static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    s_ += static_cast<char>(v);
  }
  std::string s_;
};

struct Attr {
  enum Kind { Int, Ints };
  Attr(std::string n, Kind k, std::int64_t v) : name(std::move(n)), kind(k), i(v) {}
  std::string name;
  Kind kind = Int;
  std::int64_t i = 0;
  std::vector<std::int64_t> ints;
};

// Parts of different kinds may be added in any order, but nodes must come after the nodes whose
// outputs they read, as ONNX requires.
class Model {
 public:
  // A graph input or output; a dimension below 0 is symbolic.
  Model& input(const std::string& name, ElemType t, std::vector<std::int64_t> dims) {
    inputs_.push_back(value_info(name, t, dims));
    return *this;
  }
  Model& output(const std::string& name, ElemType t) {
    // Leaves the shape out, so the output may have any rank and length.
    outputs_.push_back(value_info(name, t, {}, false));
    return *this;
  }
  Model& node(const std::string& op, std::vector<std::string> in, std::vector<std::string> out, std::vector<Attr> attrs = {}) {
    Proto n;
    for (auto& s : in) n.bytes(1, s);
    for (auto& s : out) n.bytes(2, s);
    // The running count keeps node names distinct when an operator repeats: Reshape0, Cast1,
    // Cast2.
    n.bytes(3, op + std::to_string(nodes_.size()));
    n.bytes(4, op);
    for (auto& a : attrs) {
      Proto p;
      p.bytes(1, a.name);
      if (a.kind == Attr::Int) {
        p.varint(3, static_cast<std::uint64_t>(a.i));
        // Field 20 tells the reader which value field is in use: 2 for a single integer, 7 for a
        // list.
        p.varint(20, 2);
      } else {
        for (auto v : a.ints) p.varint(8, static_cast<std::uint64_t>(v));
        p.varint(20, 7);
      }
      n.msg(5, p);
    }
    nodes_.push_back(n);
    return *this;
  }
  // Empty `dims` make a scalar. The number of values must equal the product of the dimensions.
  Model& int64_constant(const std::string& name, std::vector<std::int64_t> dims, const std::vector<std::int64_t>& values) {
    Proto t;
    for (auto d : dims) t.varint(1, static_cast<std::uint64_t>(d));
    t.varint(2, kInt64);
    t.bytes(8, name);
    std::string raw(values.size() * 8, '\0');
    // Copies the host's byte order, while ONNX raw data is little-endian.
    std::memcpy(raw.data(), values.data(), raw.size());
    t.bytes(9, raw);
    inits_.push_back(t);
    return *this;
  }
  // A header value (metadata_props) of the model.
  Model& metadata(const std::string& key, const std::string& value) {
    Proto e;
    e.bytes(1, key);
    e.bytes(2, value);
    meta_.push_back(e);
    return *this;
  }
  std::string bytes() const {
    Proto g;
    for (auto& n : nodes_) g.msg(1, n);
    g.bytes(2, "tiny");
    for (auto& i : inits_) g.msg(5, i);
    for (auto& i : inputs_) g.msg(11, i);
    for (auto& o : outputs_) g.msg(12, o);
    Proto opset;
    opset.bytes(1, "");
    opset.varint(2, 17);
    Proto m;
    m.varint(1, 8);
    m.bytes(2, "vernaco-tests");
    m.msg(7, g);
    m.msg(8, opset);
    for (auto& e : meta_) m.msg(14, e);
    return m.str();
  }

 private:
  static Proto value_info(const std::string& name, ElemType t, const std::vector<std::int64_t>& dims, bool shaped = true) {
    Proto tensor;
    tensor.varint(1, t);
    // An absent shape means unknown rank, whereas a shape without dimensions would declare a
    // scalar.
    if (shaped) {
      Proto shape;
      int sym = 0;
      for (auto d : dims) {
        Proto dim;
        // Dimensions {1, -1} become a fixed 1 and the symbol d0.
        if (d >= 0) dim.varint(1, static_cast<std::uint64_t>(d));
        else dim.bytes(2, "d" + std::to_string(sym++));
        shape.msg(1, dim);
      }
      tensor.msg(2, shape);
    }
    Proto type;
    type.msg(1, tensor);
    Proto vi;
    vi.bytes(1, name);
    vi.msg(2, type);
    return vi;
  }
  std::vector<Proto> nodes_, inits_, inputs_, outputs_, meta_;
};

// The runner's inputs: "input" [1, n], "input_lengths" [1], "scales" [3],
// and with a speaker "sid" [1].
inline Model voice_inputs(bool speaker) {
  Model m;
  m.input("input", kInt64, {1, -1}).input("input_lengths", kInt64, {1}).input("scales", kFloat, {3});
  if (speaker) m.input("sid", kInt64, {1});
  return m;
}

// "output" = the ids as floats, then n, then the three scales (then the
// speaker id): every input comes back where a test can see it.
inline std::string echo_model(bool speaker) {
  Model m = voice_inputs(speaker);
  // Reshaping to {-1} flattens [1, n] to [n], because Concat needs inputs of equal rank. Ids 5 and
  // 6 then give 5, 6, 2 and the three scales.
  m.int64_constant("flat", {1}, {-1});
  m.node("Reshape", {"input", "flat"}, {"ids"});
  m.node("Cast", {"ids"}, {"ids_f"}, {{"to", Attr::Int, 1}});
  m.node("Cast", {"input_lengths"}, {"len_f"}, {{"to", Attr::Int, 1}});
  std::vector<std::string> parts = {"ids_f", "len_f", "scales"};
  if (speaker) {
    m.node("Cast", {"sid"}, {"sid_f"}, {{"to", Attr::Int, 1}});
    parts.push_back("sid_f");
  }
  m.node("Concat", parts, {"output"}, {{"axis", Attr::Int, 0}});
  m.output("output", kFloat);
  return m.bytes();
}

// "output" = the ids as floats times the length scale, repeated `times`.
inline std::string scaled_model(std::int64_t times = 1) {
  Model m = voice_inputs(false);
  m.int64_constant("flat", {1}, {-1});
  // A scalar index makes Gather return a scalar, the second scale, which Mul applies to each id.
  // Ids 2 and 3 with length scale 1.5 and `times` 2 give 3, 4.5, 3, 4.5.
  m.int64_constant("one", {}, {1});
  m.int64_constant("reps", {1}, {times});
  m.node("Reshape", {"input", "flat"}, {"ids"});
  m.node("Cast", {"ids"}, {"ids_f"}, {{"to", Attr::Int, 1}});
  m.node("Gather", {"scales", "one"}, {"length"});
  m.node("Mul", {"ids_f", "length"}, {"scaled"});
  m.node("Tile", {"scaled", "reps"}, {"output"});
  m.output("output", kFloat);
  return m.bytes();
}

// A model whose output holds integers, not samples.
inline std::string int_output_model() {
  Model m = voice_inputs(false);
  m.node("Identity", {"input"}, {"output"});
  m.output("output", kInt64);
  return m.bytes();
}

}  // namespace vernaco::testing::onnx
