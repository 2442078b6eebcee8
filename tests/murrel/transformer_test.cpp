/*
 * Checks the streaming transformer against a plain double-precision reimplementation and against
 * itself run in pieces. Seeded random weights go both into the net under test and into
 * `reference`, which recomputes attention over the whole sequence with no cache, so a mismatch
 * points at the net's arithmetic or its caching. The streaming tests then take a one-pass result
 * as the truth and feed the same input in chunks through one `ModelState`, which carries keys,
 * values and a cursor from call to call and so must see the chunks in time order. Further tests
 * set cursors and buffers by hand to reach wrap, growth and refit cases cheaply, and the last ones
 * cover the projecting wrapper, whose tensors put channels before time.
 */
#include "modules/transformer.hpp"

#include <cstring>

#include "murrel_support.hpp"
#include "tensor/shape_ops.hpp"

namespace transformer_test {

using namespace murrel;
using namespace murrel::test;

namespace {

// `d` must divide evenly by `heads`, and the width per head must be even because rotary positions
// turn channels in pairs. The defaults give heads of 8 channels, so 4 pairs.
struct Dims {
  std::size_t d = 16, heads = 2, ff = 24, layers = 2;
};

// Weights of a transformer of `dims` under `prefix` ("" for none).
std::vector<testkit::NamedTensor> transformer_weights(const Dims& dims, bool layer_scale, std::uint64_t seed,
                                                      const std::string& prefix = "") {
  std::vector<testkit::NamedTensor> out;
  std::uint64_t s = seed;
  // Each call takes the next seed, so the draws depend on how many tensors came before. Layer 0
  // without scales uses 8 seeds and with scales 10, so layer 1 gets different weights in the two
  // cases even from the same `seed`.
  auto add = [&](const std::string& name, Shape shape, float sd, float mean = 0) {
    Tensor t = random_tensor(shape, ++s, sd);
    // Shifting after the draw centres norm gains on 1 and layer scales on 0.5, so neither comes
    // out near zero as a rule and hides its branch.
    for (std::size_t i = 0; i < t.numel(); ++i) t.data()[i] += mean;
    out.push_back(named(prefix + name, t));
  };
  // One over the root of the input width keeps a projection's output about as large as its input:
  // 0.25 for 16 channels. `linear2` reads `ff` channels, so it uses that width instead.
  float w = 1.0f / std::sqrt(float(dims.d));
  for (std::size_t i = 0; i < dims.layers; ++i) {
    std::string p = "layers." + std::to_string(i) + ".";
    // One matrix yields queries, keys and values together: 48 rows for `d` = 16, in that order, as
    // the offsets in `reference` expect.
    add(p + "self_attn.in_proj.weight", {3 * dims.d, dims.d}, w);
    add(p + "self_attn.out_proj.weight", {dims.d, dims.d}, w);
    add(p + "norm1.weight", {dims.d}, 0.1f, 1.0f);
    add(p + "norm1.bias", {dims.d}, 0.1f);
    add(p + "norm2.weight", {dims.d}, 0.1f, 1.0f);
    add(p + "norm2.bias", {dims.d}, 0.1f);
    add(p + "linear1.weight", {dims.ff, dims.d}, w);
    add(p + "linear2.weight", {dims.d, dims.ff}, 1.0f / std::sqrt(float(dims.ff)));
    if (layer_scale) {
      add(p + "layer_scale_1.scale", {dims.d}, 0.2f, 0.5f);
      add(p + "layer_scale_2.scale", {dims.d}, 0.2f, 0.5f);
    }
  }
  return out;
}

// Returns a reference into `ts`, so the vector must outlive its use and must not be empty.
const testkit::NamedTensor& find(const std::vector<testkit::NamedTensor>& ts, const std::string& name) {
  for (auto& t : ts)
    if (t.name == name) return t;
  // A non-fatal failure is recorded because a fatal assertion can't be used in a function that
  // returns a value; the first tensor is then returned so the caller still has something to bind
  // to.
  ADD_FAILURE() << "no tensor " << name;
  return ts.front();
}

using Mat = std::vector<double>;  // row-major [rows, cols]

// Multiplies each row by a weight stored as [out, in], with no bias. The output width comes from
// the weight, so the same helper serves the threefold query, key and value projection.
Mat lin(const Mat& x, std::size_t rows, const testkit::NamedTensor& w) {
  std::size_t out = w.shape[0], in = w.shape[1];
  Mat y(rows * out, 0.0);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t o = 0; o < out; ++o) {
      double acc = 0;
      for (std::size_t i = 0; i < in; ++i) acc += x[r * in + i] * w.values[o * in + i];
      y[r * out + o] = acc;
    }
  return y;
}

// Layer normalisation over each row on its own. The variance divides by `c`, not `c - 1`, and the
// epsilon sits inside the root: a row {1, 3} has mean 2 and variance 1, giving about -1 and 1
// before gain and bias.
Mat norm(const Mat& x, std::size_t rows, std::size_t c, const testkit::NamedTensor& g, const testkit::NamedTensor& b) {
  Mat y(x.size());
  for (std::size_t r = 0; r < rows; ++r) {
    double mean = 0, var = 0;
    for (std::size_t i = 0; i < c; ++i) mean += x[r * c + i];
    mean /= double(c);
    for (std::size_t i = 0; i < c; ++i) var += (x[r * c + i] - mean) * (x[r * c + i] - mean);
    var /= double(c);
    for (std::size_t i = 0; i < c; ++i)
      y[r * c + i] = (x[r * c + i] - mean) / std::sqrt(var + 1e-5) * g.values[i] + b.values[i];
  }
  return y;
}

// The whole sequence [T, d] through the transformer in one causal pass,
// positions counted from `start`, keys limited to the last `window` when set.
Mat reference(const std::vector<testkit::NamedTensor>& ws, const Dims& dims, const Mat& input, std::size_t t,
              std::optional<std::size_t> window, bool layer_scale, double max_period = 10000.0) {
  std::size_t d = dims.d, hd = d / dims.heads, half = hd / 2;
  Mat x = input;
  for (std::size_t li = 0; li < dims.layers; ++li) {
    std::string p = "layers." + std::to_string(li) + ".";
    Mat h = norm(x, t, d, find(ws, p + "norm1.weight"), find(ws, p + "norm1.bias"));
    Mat qkv = lin(h, t, find(ws, p + "self_attn.in_proj.weight"));
    // Addresses one channel of the packed row: `which` is 0 for queries, 1 for keys, 2 for values.
    // With `d` = 16 and 8 channels per head, row 1, values, head 1, channel 3 is 48 + 32 + 8 + 3 =
    // 91. It returns a reference so the rotation below can work in place.
    auto at = [&](std::size_t r, std::size_t which, std::size_t head, std::size_t c) -> double& {
      return qkv[r * 3 * d + which * d + head * hd + c];
    };
    // Only queries and keys are rotated; values stay as projected. The angle uses the row index,
    // so the first row is position 0.
    for (std::size_t r = 0; r < t; ++r)
      for (std::size_t which = 0; which < 2; ++which)
        for (std::size_t hh = 0; hh < dims.heads; ++hh)
          for (std::size_t i = 0; i < half; ++i) {
            // The pair's frequency is `max_period` to the power -2i/hd. For 8 channels and 10000
            // the four pairs turn by 1, 0.1, 0.01 and 0.001 radians per position.
            double f = std::exp(double(i) * -2.0 * std::log(max_period) / double(hd));
            // Both old values are read before either is written, since the second assignment still
            // needs the original `x0`.
            double a = double(r) * f, x0 = at(r, which, hh, 2 * i), x1 = at(r, which, hh, 2 * i + 1);
            at(r, which, hh, 2 * i) = x0 * std::cos(a) - x1 * std::sin(a);
            at(r, which, hh, 2 * i + 1) = x0 * std::sin(a) + x1 * std::cos(a);
          }
    Mat att(t * d, 0.0);
    for (std::size_t hh = 0; hh < dims.heads; ++hh)
      for (std::size_t i = 0; i < t; ++i) {
        std::vector<double> s(t, 0.0);
        double mx = -INFINITY, sum = 0;
        // First key the row may see. With a window of 6, row 9 starts at 4 and sees 4 to 9, six
        // keys including itself. Comparing before subtracting keeps the unsigned result from
        // wrapping in early rows.
        std::size_t lo = window && i + 1 > *window ? i + 1 - *window : 0;
        // Stopping at `i` is the causal mask: later rows are never scored.
        for (std::size_t j = lo; j <= i; ++j) {
          double acc = 0;
          for (std::size_t c = 0; c < hd; ++c) acc += at(i, 0, hh, c) * at(j, 1, hh, c);
          s[j] = acc / std::sqrt(double(hd));
          mx = std::max(mx, s[j]);
        }
        // Subtracting the maximum keeps every exponent at or below zero, so nothing overflows and
        // the sum is at least 1. The assignment leaves unnormalised weights in `s`; the next loop
        // divides them by the sum.
        for (std::size_t j = lo; j <= i; ++j) sum += (s[j] = std::exp(s[j] - mx));
        for (std::size_t j = lo; j <= i; ++j)
          for (std::size_t c = 0; c < hd; ++c) att[i * d + hh * hd + c] += s[j] / sum * at(j, 2, hh, c);
      }
    Mat a = lin(att, t, find(ws, p + "self_attn.out_proj.weight"));
    for (std::size_t i = 0; i < t * d; ++i) {
      // The scale has one factor per channel, and `i % d` picks the channel from the row-major
      // index.
      double sc = layer_scale ? find(ws, p + "layer_scale_1.scale").values[i % d] : 1.0;
      x[i] += a[i] * sc;
    }
    // The second norm reads `x` after attention has been added to it, so the two residual branches
    // run one after the other, not side by side.
    Mat f = lin(norm(x, t, d, find(ws, p + "norm2.weight"), find(ws, p + "norm2.bias")), t,
                find(ws, p + "linear1.weight"));
    // The tanh approximation of GELU; the exact erf form would differ by more than rounding.
    for (auto& v : f) v = 0.5 * v * (1 + std::tanh(std::sqrt(2 / M_PI) * (v + 0.044715 * v * v * v)));
    f = lin(f, t, find(ws, p + "linear2.weight"));
    for (std::size_t i = 0; i < t * d; ++i) {
      double sc = layer_scale ? find(ws, p + "layer_scale_2.scale").values[i % d] : 1.0;
      x[i] += f[i] * sc;
    }
  }
  return x;
}

// The module name "net" becomes the prefix of the state's keys, which is why tests look up names
// such as "net.layers.1.self_attn". A missing `context` selects the growing cache, a set one the
// ring.
StreamingTransformer build(const std::vector<testkit::NamedTensor>& ws, const Dims& dims,
                           std::optional<std::size_t> context, bool layer_scale) {
  auto t = StreamingTransformer::create(dims.d, dims.heads, dims.layers,
                                        layer_scale ? std::optional<float>(0.01f) : std::nullopt, dims.ff, 10000.0f,
                                        context, "net", source_of(ws));
  EXPECT_TRUE(t) << t.error();
  return std::move(*t);
}

// Runs x [B, T, d] through `net` in chunks of the given lengths, joined.
Tensor run_chunks(const StreamingTransformer& net, const Tensor& x, const std::vector<std::size_t>& lens,
                  ModelState& state) {
  // Chunks are cut along time in order and share `state`, so each call continues where the last
  // stopped. The lengths must add up to T for the result to be comparable with a full pass.
  std::vector<Tensor> outs;
  std::size_t at = 0;
  for (std::size_t n : lens) {
    auto chunk = narrow(x, 1, at, n);
    auto y = net.forward(*chunk, state);
    EXPECT_TRUE(y) << y.error();
    outs.push_back(*y);
    at += n;
  }
  return *cat(outs, 1);
}

// Key buffers are laid out as [batch, heads, frames, channels per head], so this is the allocated
// capacity, not the number of frames held; the cursor has that.
std::size_t buffer_len(const ModelState& s, const std::string& module) {
  return std::get<Tensor>(s.at(module).at("k_buf")).dim(2);
}

// The same modules, entries, shapes and bits.
bool same_state(const ModelState& a, const ModelState& b) {
  // Equal sizes let one loop suffice: if every key of `a` is found in `b`, then `b` has no extra
  // ones. The same holds for the entries below.
  if (a.size() != b.size()) return false;
  for (const auto& [module, entries] : a) {
    auto it = b.find(module);
    if (it == b.end() || it->second.size() != entries.size()) return false;
    for (const auto& [key, value] : entries) {
      auto other = it->second.find(key);
      // The alternatives must match before `std::get` is used on the other side, as it throws on a
      // different type.
      if (other == it->second.end() || other->second.index() != value.index()) return false;
      if (auto* t = std::get_if<Tensor>(&value)) {
        const Tensor& u = std::get<Tensor>(other->second);
        // Whole buffers are compared, including slots past the filled part, and bit by bit, so 0.0
        // and -0.0 count as different.
        if (t->shape() != u.shape() || std::memcmp(t->data(), u.data(), t->numel() * sizeof(float)) != 0) return false;
      } else if (auto* u = std::get_if<std::uint32_t>(&value)) {
        if (*u != std::get<std::uint32_t>(other->second)) return false;
      } else if (std::get<std::int64_t>(value) != std::get<std::int64_t>(other->second)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// The cursor holds the next position, the number of frames held and the slot of the oldest one.
// Missing, negative or wrongly typed entries must read as zero, because a state can come from
// outside.
TEST(AttentionCursor, ReadsWritesAndToleratesOddEntries) {
  ModuleState m;
  EXPECT_EQ(read_attention_cursor(m), AttentionCursor{});
  EXPECT_EQ(get_attention_cursor(ModelState{}, "absent"), AttentionCursor{});
  m["pos"] = std::int64_t(-5);
  EXPECT_EQ(read_attention_cursor(m).pos, 0u);
  // Unsigned 32-bit entries are accepted as well as the signed 64-bit one tried above.
  m["pos"] = std::uint32_t(7);
  EXPECT_EQ(read_attention_cursor(m).pos, 7u);
  m["pos"] = Tensor::full({}, 3.0f);
  EXPECT_EQ(read_attention_cursor(m).pos, 0u);
  m.clear();
  write_attention_cursor(m, {70000, 250, 12});
  EXPECT_EQ(read_attention_cursor(m), (AttentionCursor{70000, 250, 12}));
  // Positions are stored in 32 bits, so 2^32 + 3 comes back as 3. The count of three shows that
  // writing replaces the entries and adds no others.
  write_attention_cursor(m, {(std::size_t(1) << 32) + 3, 1, 0});
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(read_attention_cursor(m), (AttentionCursor{3, 1, 0}));
}

// Arguments are capacity, first slot and count; each run is a slot and a length.
TEST(AttentionCursor, RingRunsComeOldestFirst) {
  using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(ring_runs(0, 0, 5), Runs{});
  EXPECT_EQ(ring_runs(10, 3, 0), Runs{});
  EXPECT_EQ(ring_runs(10, 3, 4), (Runs{{3, 4}}));
  // Six frames from slot 7 of 10 take slots 7 to 9, then 0 to 2.
  EXPECT_EQ(ring_runs(10, 7, 6), (Runs{{7, 3}, {0, 3}}));
  // A start past the end is reduced, 13 to 3, and a count of 20 is capped at the capacity of 10,
  // giving 7 and then 3.
  EXPECT_EQ(ring_runs(10, 13, 20), (Runs{{3, 7}, {0, 3}}));
}

TEST(StreamingTransformer, OnePassMatchesTheDoubleReference) {
  Dims dims;
  for (bool scaled : {false, true})
    for (std::optional<std::size_t> ctx : {std::optional<std::size_t>{}, std::optional<std::size_t>{6}}) {
      auto ws = transformer_weights(dims, scaled, 11);
      auto net = build(ws, dims, ctx, scaled);
      // 20 frames exceed the window of 6, so in the ring case rows from 6 on really lose old keys.
      // The batch is 1 because `reference` takes a single sequence.
      Tensor x = random_tensor({1, 20, dims.d}, 5);
      ModelState state;
      auto y = net.forward(x, state);
      ASSERT_TRUE(y) << y.error();
      EXPECT_LT(max_rel_diff(*y, reference(ws, dims, to_double(x), 20, ctx, scaled)), kTol)
          << "scaled " << scaled << " ring " << ctx.has_value();
    }
}

TEST(StreamingTransformer, AppendModeStreamsAsOnePassAndGrowsByDoubling) {
  Dims dims;
  auto ws = transformer_weights(dims, false, 21);
  auto net = build(ws, dims, std::nullopt, false);
  Tensor x = random_tensor({2, 90, dims.d}, 6);
  ModelState whole;
  auto full = net.forward(x, whole);
  ASSERT_TRUE(full) << full.error();
  // 90 frames don't fit the first size of 64, so the buffer doubles once.
  EXPECT_EQ(buffer_len(whole, "net.layers.1.self_attn"), 128u);
  for (std::uint64_t seed : {1, 2, 3}) {
    ModelState state;
    auto lens = random_split(90, 1, seed);
    lens.insert(lens.begin(), {0});  // an empty step changes nothing
    EXPECT_LT(max_rel_diff(run_chunks(net, x, lens, state), *full), kTol) << "seed " << seed;
    // Without a ring nothing is dropped: position and frames held stay equal and the oldest frame
    // stays in slot 0.
    EXPECT_EQ(get_attention_cursor(state, "net.layers.1.self_attn"), (AttentionCursor{90, 90, 0}));
  }
  // Token by token, as generation feeds it.
  ModelState state;
  EXPECT_LT(max_rel_diff(run_chunks(net, x, std::vector<std::size_t>(90, 1), state), *full), kTol);
}

TEST(StreamingTransformer, RingModeStreamsAsTheWindowedPass) {
  Dims dims;
  const std::size_t w = 8, t = 60;
  auto ws = transformer_weights(dims, true, 31);
  auto net = build(ws, dims, w, true);
  Tensor x = random_tensor({1, t, dims.d}, 7);
  ModelState whole;
  auto full = net.forward(x, whole);
  ASSERT_TRUE(full) << full.error();
  EXPECT_LT(max_rel_diff(*full, reference(ws, dims, to_double(x), t, w, true)), kTol);
  // All 60 frames went in at once, yet only the last 8 are kept, laid out from slot 0.
  EXPECT_EQ(get_attention_cursor(whole, "net.layers.0.self_attn"), (AttentionCursor{t, w, 0}));
  // A chunk longer than the ring is the hard case: its first rows still need older frames that its
  // last rows push out, so overwriting before attending would change the output.
  for (std::uint64_t seed : {4, 5, 6}) {
    ModelState state;
    // Chunks up to 15 frames: some shorter than the window, some longer.
    EXPECT_LT(max_rel_diff(run_chunks(net, x, random_split(t, 3, seed), state), *full), kTol) << "seed " << seed;
    EXPECT_EQ(buffer_len(state, "net.layers.0.self_attn"), w);
  }
  ModelState state;
  EXPECT_LT(max_rel_diff(run_chunks(net, x, std::vector<std::size_t>(t, 1), state), *full), kTol);
}

// A segment's text goes in for its caches alone: the state left is forward's
// to the bit, from an empty state and after history, in both cache modes,
// growing or wrapping, so every later step is unchanged.
TEST(StreamingTransformer, PrefillLeavesForwardsState) {
  Dims dims;
  for (std::optional<std::size_t> ctx : {std::optional<std::size_t>{}, std::optional<std::size_t>{8}})
    for (std::size_t history : {0u, 5u, 60u}) {
      // Layer scales are switched along with the ring, so both kinds of net are covered without
      // another loop.
      auto ws = transformer_weights(dims, ctx.has_value(), 61);
      auto net = build(ws, dims, ctx, ctx.has_value());
      ModelState by_forward, by_prefill;
      if (history > 0) {
        Tensor past = random_tensor({1, history, dims.d}, 8);
        // Both states get their history through `forward`, so any later difference can only come
        // from `prefill`. With the growing cache, 60 + 11 = 71 frames pass 64 and force a
        // doubling; in the ring of 8, the 11 frames always overrun it.
        ASSERT_TRUE(net.forward(past, by_forward));
        ASSERT_TRUE(net.forward(past, by_prefill));
      }
      Tensor text = random_tensor({1, 11, dims.d}, 9);
      ASSERT_TRUE(net.forward(text, by_forward));
      auto filled = net.prefill(text, by_prefill);
      ASSERT_TRUE(filled) << filled.error();
      EXPECT_TRUE(same_state(by_forward, by_prefill)) << "ring " << ctx.has_value() << " history " << history;
      // One more step on each state shows that equal caches also give equal output, to the bit.
      Tensor step = random_tensor({1, 1, dims.d}, 10);
      auto a = net.forward(step, by_forward), b = net.forward(step, by_prefill);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(std::memcmp(a->data(), b->data(), a->numel() * sizeof(float)), 0);
    }
}

TEST(StreamingAttention, RingWrapsAtItsEndAndForeignBuffersAreFitted) {
  auto ws = transformer_weights({8, 2, 8, 1}, false, 41);
  auto attn = StreamingMultiheadAttention::create(8, 2, std::make_shared<const RotaryEmbedding>(4, 10000.0f), 250,
                                                  "a", source_of(ws).pp("layers.0.self_attn"));
  ASSERT_TRUE(attn) << attn.error();
  ModelState state;
  state["a"] = attn->init_state(1);
  // Claims 245 held frames without running them, leaving 5 free slots. The 8 new frames take 245
  // to 249 and then 0 to 2, so the oldest is now in slot 3.
  write_attention_cursor(state["a"], {245, 245, 0});
  ASSERT_TRUE(attn->forward(random_tensor({1, 8, 8}, 1), state, 245, 0));
  EXPECT_EQ(read_attention_cursor(state["a"]), (AttentionCursor{253, 250, 3}));

  // A state of another length, as a voice file may hold, is cut to the ring.
  state["a"]["k_buf"] = Tensor::zeros({1, 2, 300, 4});
  state["a"]["v_buf"] = Tensor::zeros({1, 2, 300, 4});
  // Position and frame count are independent here: 7 against 280. Cutting to 250 fills the ring
  // from slot 0, and the two new frames then replace slots 0 and 1, hence the 2 expected below.
  write_attention_cursor(state["a"], {7, 280, 17});
  ASSERT_TRUE(attn->forward(random_tensor({1, 2, 8}, 2), state, 7, 0));
  EXPECT_EQ(read_attention_cursor(state["a"]), (AttentionCursor{9, 250, 2}));
  EXPECT_EQ(std::get<Tensor>(state["a"]["k_buf"]).dim(2), 250u);

  // A step wider than the ring keeps exactly its last W frames.
  ASSERT_TRUE(attn->forward(random_tensor({1, 260, 8}, 3), state, 9, 0));
  // The position advances by the full 260 even though 10 of those frames are not kept, and the
  // ring is rewritten from slot 0.
  EXPECT_EQ(read_attention_cursor(state["a"]), (AttentionCursor{269, 250, 0}));

  // The stored position follows the argument, not the old entry.
  ASSERT_TRUE(attn->forward(random_tensor({1, 1, 8}, 4), state, 1000, 0));
  EXPECT_EQ(read_attention_cursor(state["a"]).pos, 1001u);

  // A wrong width fails without touching the caches.
  auto bad = attn->forward(random_tensor({1, 1, 6}, 5), state, 0, 0);
  EXPECT_FALSE(bad);
}

TEST(StreamingAttention, AppendModeGrowsAtSixtyFour) {
  auto ws = transformer_weights({8, 2, 8, 1}, false, 42);
  auto attn = StreamingMultiheadAttention::create(8, 2, std::make_shared<const RotaryEmbedding>(4, 10000.0f),
                                                  std::nullopt, "a", source_of(ws).pp("layers.0.self_attn"));
  ASSERT_TRUE(attn) << attn.error();
  ModelState state;
  // The state starts empty, with no `init_state` call; the first step makes its own buffer.
  ASSERT_TRUE(attn->forward(random_tensor({1, 10, 8}, 1), state, 0, 0));
  EXPECT_EQ(std::get<Tensor>(state["a"]["k_buf"]).dim(2), 64u);
  EXPECT_EQ(read_attention_cursor(state["a"]), (AttentionCursor{10, 10, 0}));
  // Moves the cursor to 60 so that ten more frames cross 64 without feeding them all: 70 frames
  // need 128 slots.
  write_attention_cursor(state["a"], {60, 60, 0});
  ASSERT_TRUE(attn->forward(random_tensor({1, 10, 8}, 2), state, 60, 0));
  EXPECT_EQ(std::get<Tensor>(state["a"]["k_buf"]).dim(2), 128u);
  EXPECT_EQ(read_attention_cursor(state["a"]), (AttentionCursor{70, 70, 0}));
}

TEST(ProjectedTransformer, ProjectsOnlyWhereWidthsDifferAndIsTheCodecInterface) {
  Dims dims;
  auto ws = transformer_weights(dims, true, 51, "transformer.");
  // Layer-scale tensors beyond these are ignored by a net built without them.
  auto in_proj = random_tensor({dims.d, 12}, 52, 0.3f);
  // Weights are [out, in]. Only the second output, 6 wide, differs from the inner width of 16, so
  // its tensor is numbered 1 and none exists for output 0.
  auto out_proj = random_tensor({6, dims.d}, 53, 0.3f);
  ws.push_back(named("input_proj.weight", in_proj));
  ws.push_back(named("output_projs.1.weight", out_proj));
  auto p = ProjectedTransformer::create(12, {dims.d, 6}, dims.d, dims.heads, dims.layers, 0.01f, 10000.0f, 4, dims.ff,
                                        "m", source_of(ws));
  ASSERT_TRUE(p) << p.error();
  EXPECT_TRUE(p->has_input_proj());
  EXPECT_EQ(p->output_proj_count(), 1u);
  // The net is moved into the shared pointer, so `p` must not be used after this; the rest goes
  // through the base interface.
  std::shared_ptr<const CodecTransformer> iface = std::make_shared<ProjectedTransformer>(std::move(*p));

  // Channels come before time here, [1, 12, 10], unlike the inner transformer's [B, T, d].
  Tensor x = random_tensor({1, 12, 10}, 54);
  ModelState state;
  auto outs = iface->forward(x, state);
  ASSERT_TRUE(outs) << outs.error();
  ASSERT_EQ(outs->size(), 2u);
  EXPECT_EQ((*outs)[0].shape(), (Shape{1, dims.d, 10}));
  EXPECT_EQ((*outs)[1].shape(), (Shape{1, 6, 10}));
  EXPECT_TRUE(state.count("m.transformer.layers.0.self_attn"));

  // Reference: transpose, project in, transformer, project out, transpose.
  auto xt = to_double(*transpose(x, 1, 2));
  auto h = lin(xt, 10, named("input_proj.weight", in_proj));
  // `reference` looks up bare names such as "layers.0.", so the 12 characters of "transformer."
  // are cut off and the projection tensors left out.
  std::vector<testkit::NamedTensor> inner;
  for (auto& t : ws)
    if (t.name.rfind("transformer.", 0) == 0) inner.push_back({t.name.substr(12), t.shape, t.values});
  auto z = reference(inner, dims, h, 10, 4, true);
  auto zo = lin(z, 10, named("w", out_proj));
  EXPECT_LT(max_rel_diff(*transpose((*outs)[0], 1, 2), z), kTol);
  EXPECT_LT(max_rel_diff(*transpose((*outs)[1], 1, 2), zo), kTol);

  // Equal widths need no projection tensors at all.
  auto plain = ProjectedTransformer::create(dims.d, {dims.d}, dims.d, dims.heads, dims.layers, 0.01f, 10000.0f, 4,
                                            dims.ff, "m", source_of(transformer_weights(dims, true, 51, "transformer.")));
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_FALSE(plain->has_input_proj());
  EXPECT_EQ(plain->output_proj_count(), 0u);
  EXPECT_FALSE(ProjectedTransformer::create(dims.d, {dims.d}, dims.d, dims.heads, dims.layers, 0.01f, 10000.0f, 4,
                                            dims.ff, "m", source_of(transformer_weights(dims, false, 51, "transformer."))))
      << "layer scales are required when the net is built with them";
}

TEST(ProjectedTransformer, BuildsFromTheTinyConfigurationsWeights) {
  auto cfg = testkit::tiny_config();
  auto tensors = testkit::random_tensors(testkit::model_tensor_shapes(cfg), 3);
  auto root = source_of(tensors);
  for (const char* which : {"mimi.encoder_transformer", "mimi.decoder_transformer"}) {
    // The same string names the module and selects its weights, so the state keys and tensor paths
    // share a prefix.
    auto p = ProjectedTransformer::from_config(cfg.mimi.transformer, which, root.pp(which));
    ASSERT_TRUE(p) << p.error();
    ModelState state;
    Tensor x = random_tensor({1, cfg.mimi.transformer.input_dimension, 5}, 9);
    ModelState s1, s2;
    auto a = p->forward(x, s1);
    ASSERT_TRUE(a) << a.error();
    // The 5 frames are split 2 and 3 along axis 2, which is time in this layout. Both calls share
    // `s2` and must run in this order, while `s1` stays with the single pass.
    auto b1 = p->forward(*narrow(x, 2, 0, 2), s2);
    auto b2 = p->forward(*narrow(x, 2, 2, 3), s2);
    ASSERT_TRUE(b1 && b2);
    EXPECT_LT(max_rel_diff((*a)[0], *cat({(*b1)[0], (*b2)[0]}, 2)), kTol);
  }
}

}  // namespace transformer_test
