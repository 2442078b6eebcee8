/*
 * Checks the flow head in single precision against a second implementation in doubles that reads
 * the same named random tensors. The Flow fixture builds both sides from one tensor list, so a
 * difference comes from the arithmetic and not from the weights. The main test follows the order
 * the network needs: time embeddings, then the condition embedding, then the modulations made from
 * both, then one cached forward step per interval. Other tests pin down the normalisation layers
 * on rows whose result can be worked out by hand, and the error text for a missing tensor.
 */
#include <map>

#include "modules/mlp.hpp"
#include "murrel_support.hpp"

namespace flow_head_test {

using namespace murrel;
using namespace murrel::test;

namespace {

using Vec = std::vector<double>;

// The flow network written out in doubles from the same named tensors.
struct RefFlow {
  // Keyed by full tensor name. get adds the "flow_lm.flow_net." prefix, and map::at throws on an
  // unknown name, so a misspelt name cannot read as zeros.
  std::map<std::string, Vec> w;
  std::size_t C, depth;

  Vec get(const std::string& n) const { return w.at("flow_lm.flow_net." + n); }
  // The sizes come from the data: the bias length gives the rows and x gives the columns. The
  // weight is row-major, so output o reads W[o * in] up to W[o * in + in - 1]; x must therefore
  // have exactly the layer's input width.
  Vec lin(const std::string& n, const Vec& x) const {
    Vec W = get(n + ".weight"), b = get(n + ".bias");
    std::size_t out = b.size(), in = x.size();
    Vec y(b);
    for (std::size_t o = 0; o < out; ++o)
      for (std::size_t i = 0; i < in; ++i) y[o] += W[o * in + i] * x[i];
    return y;
  }
  static Vec silu(Vec x) {
    for (auto& v : x) v = v / (1 + std::exp(-v));
    return x;
  }
  // Uses the population variance (divides by n) with eps inside the root. Null g and b stand for a
  // gain of 1 and an offset of 0, which is the form the final layer needs.
  static Vec ln(const Vec& x, double eps, const Vec* g, const Vec* b) {
    double m = 0, var = 0;
    for (double v : x) m += v;
    m /= double(x.size());
    for (double v : x) var += (v - m) * (v - m);
    var /= double(x.size());
    Vec y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
      y[i] = (x[i] - m) / std::sqrt(var + eps) * (g ? (*g)[i] : 1.0) + (b ? (*b)[i] : 0.0);
    return y;
  }
  Vec time_embed(int k, double t) const {
    std::string p = "time_embed." + std::to_string(k);
    Vec e(256);
    for (int i = 0; i < 128; ++i) {
      // Frequencies fall geometrically from 1 at i = 0 towards 1/10000. At i = 64 the value is
      // exp(-ln(10000) / 2) = 0.01. Cosines fill the first 128 entries and sines the last 128, an
      // order the learned weights depend on.
      double f = std::exp(-std::log(10000.0) * i / 128.0);
      e[i] = std::cos(t * f);
      e[128 + i] = std::sin(t * f);
    }
    Vec h = lin(p + ".mlp.2", silu(lin(p + ".mlp.0", e)));
    double m = 0, ss = 0;
    for (double v : h) m += v;
    m /= double(h.size());
    for (double v : h) ss += (v - m) * (v - m);
    // This norm differs from ln in two ways: the variance divides by n - 1, and h is scaled
    // without having its mean subtracted. With 16 channels the divisor is 15.
    double inv = 1 / std::sqrt(ss / double(h.size() - 1) + 1e-5);
    Vec a = get(p + ".mlp.3.alpha");
    for (std::size_t i = 0; i < h.size(); ++i) h[i] = h[i] * inv * a[i];
    return h;
  }
  // One flow step over [s, t] for latent x and condition c.
  Vec step(const Vec& x, const Vec& cond, double s, double t) const {
    Vec e0 = time_embed(0, s), e1 = time_embed(1, t), c = lin("cond_embed", cond);
    Vec y(C);
    // The embeddings of the interval's start and end are averaged before the condition is added,
    // so two time inputs weigh no more than one would.
    for (std::size_t i = 0; i < C; ++i) y[i] = (e0[i] + e1[i]) / 2 + c[i];
    // The activation is applied once here because the blocks and the final layer all feed the same
    // activated y to their modulation layers.
    y = silu(y);
    Vec h = lin("input_proj", x);
    for (std::size_t b = 0; b < depth; ++b) {
      std::string p = "res_blocks." + std::to_string(b);
      // m holds three runs of C values: shift at [0, C), scale at [C, 2C) and gate at [2C, 3C).
      Vec m = lin(p + ".adaLN_modulation.1", y), g = get(p + ".in_ln.weight"), bb = get(p + ".in_ln.bias");
      Vec n = ln(h, 1e-6, &g, &bb);
      for (std::size_t i = 0; i < C; ++i) n[i] = n[i] * (1 + m[C + i]) + m[i];
      Vec f = lin(p + ".mlp.2", silu(lin(p + ".mlp.0", n)));
      // A residual update: the gate scales what the block adds, so a gate of 0 would leave h as it
      // was.
      for (std::size_t i = 0; i < C; ++i) h[i] += m[2 * C + i] * f[i];
    }
    // The final layer has only shift and scale, no gate, and its norm has no learned weights.
    Vec m = lin("final_layer.adaLN_modulation.1", y), n = ln(h, 1e-6, nullptr, nullptr);
    for (std::size_t i = 0; i < C; ++i) n[i] = n[i] * (1 + m[C + i]) + m[i];
    return lin("final_layer.linear", n);
  }
};

struct Flow {
  std::vector<testkit::NamedTensor> tensors;
  std::optional<SimpleMLPAdaLN> net;
  RefFlow ref;
  Config cfg = testkit::tiny_config();

  Flow() {
    tensors = testkit::random_tensors(testkit::model_tensor_shapes(cfg), 5);
    auto ws = source_of(tensors);
    // The width 16 and depth 2 given here must agree with ref.C and ref.depth below, which the
    // reference uses for its loop bounds and its offsets into the modulation.
    auto n = SimpleMLPAdaLN::create(8, 16, 8, 32, 2, 10000.0f, 2, ws.pp("flow_lm.flow_net"));
    EXPECT_TRUE(n) << n.error();
    net = std::move(*n);
    for (auto& t : tensors) ref.w[t.name] = Vec(t.values.begin(), t.values.end());
    ref.C = 16;
    ref.depth = 2;
  }
};

}  // namespace

TEST(FlowHead, EveryFlowStepMatchesDoubleReference) {
  Flow f;
  Tensor cond = random_tensor({1, 32}, 130), x = random_tensor({1, 8}, 131);
  for (std::size_t n : {1u, 4u}) {
    auto te = f.net->compute_time_embeddings(n);
    ASSERT_TRUE(te) << te.error();
    EXPECT_EQ(te->shape(), (Shape{n, 16}));
    auto c = f.net->cond_embed(cond);
    ASSERT_TRUE(c);
    auto mods = f.net->precompute_modulations(*c, *te);
    ASSERT_TRUE(mods) << mods.error();
    ASSERT_EQ(mods->size(), n);
    for (std::size_t k = 0; k < n; ++k) {
      // Two residual blocks and the final layer make three entries; the last is the one without a
      // gate.
      ASSERT_EQ((*mods)[k].size(), 3u);
      EXPECT_TRUE((*mods)[k][0].gate.has_value());
      EXPECT_FALSE((*mods)[k][2].gate.has_value());
      auto v = f.net->forward_step_cached(x, (*mods)[k]);
      ASSERT_TRUE(v) << v.error();
      EXPECT_EQ(v->shape(), (Shape{1, 8}));
      // Step k covers k / n … (k + 1) / n.
      Vec want = f.ref.step(to_double(x), to_double(cond), double(k) / double(n), double(k + 1) / double(n));
      EXPECT_LT(max_rel_diff(*v, want), kTol) << "step " << k << " of " << n;
    }
    // One entry instead of three must be refused, not run as a shorter network.
    EXPECT_FALSE(f.net->forward_step_cached(x, {(*mods)[0][0]}));
  }
  auto none = f.net->compute_time_embeddings(0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "cannot stack an empty list of tensors");
}

TEST(FlowHead, ModulateNormsAndScales) {
  Tensor x = random_tensor({2, 4}, 140), zero = Tensor::zeros({1, 4});
  auto same = modulate(x, zero, zero);
  // The scale enters as 1 + sc, so zero shift and zero scale must return x exactly.
  EXPECT_EQ(max_rel_diff(*same, x), 0.0);
  Tensor shift = random_tensor({1, 4}, 141), sc = random_tensor({1, 4}, 142);
  auto m = modulate(x, shift, sc);
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t j = 0; j < 4; ++j)
      EXPECT_NEAR(m->data()[r * 4 + j], x.data()[r * 4 + j] * (1 + sc.data()[j]) + shift.data()[j], 1e-6);

  // A row of equal values has no variance: RMSNorm divides by √eps.
  Tensor alpha = Tensor::from({3}, {1.0f, 2.0f, -1.0f});
  auto ws = source_of({named("n.alpha", alpha), named("s.scale", alpha), named("l.weight", alpha), named("l.bias", alpha)});
  auto rms = RMSNorm::create(3, ws.pp("n"));
  ASSERT_TRUE(rms);
  auto r = rms->forward(Tensor::full({1, 3}, 0.5f));
  // The row is not centred, so 0.5 stays in the numerator: 0.5 / √1e-5 is about 158.11, and the
  // entry with alpha 2 gives about 316.2. Values of that size are why the tolerance is as wide as
  // 1e-2.
  for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(r->data()[j], 0.5 / std::sqrt(1e-5) * alpha.data()[j], 1e-2);

  auto ls = LayerScale::create(3, ws.pp("s"));
  auto scaled = ls->forward(Tensor::full({2, 3}, 2.0f));
  // Element 4 is row 1, column 1, so 2 · 2 = 4 also shows that the scale applies to the second
  // row.
  EXPECT_FLOAT_EQ(scaled->data()[4], 4.0f);
  EXPECT_FALSE(LayerScale::create(4, ws.pp("s")));

  // Without learned parameters a constant row normalises to zeros.
  auto plain = LayerNorm::create(3, false, ws, 1e-6f);
  auto z = plain->forward(Tensor::full({1, 3}, 7.0f));
  for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(z->data()[j], 0.0f);
  auto learned = LayerNorm::create(3, true, ws.pp("l"), 1e-5f);
  ASSERT_TRUE(learned);
  auto lz = learned->forward(Tensor::full({1, 3}, 7.0f));
  // The normalised row is zero, so the weight has nothing to multiply and the bias alone is left.
  for (std::size_t j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(lz->data()[j], alpha.data()[j]);
}

// The norm turns the constant row into zeros, the scale then multiplies zeros, and only the shift
// reaches the linear map. The expected value therefore needs no normalisation code of its own.
TEST(FlowHead, FinalLayerOfAConstantRowIsTheLinearMapOfTheShift) {
  Flow f;
  auto ws = source_of(f.tensors);
  auto fl = FinalLayer::create(16, 8, ws.pp("flow_lm.flow_net.final_layer"));
  ASSERT_TRUE(fl) << fl.error();
  Tensor shift = random_tensor({1, 16}, 150), sc = random_tensor({1, 16}, 151);
  auto y = fl->forward(Tensor::full({1, 16}, 3.0f), ModulationParams{shift, sc, std::nullopt});
  ASSERT_TRUE(y);
  Vec want = f.ref.lin("final_layer.linear", to_double(shift));
  EXPECT_LT(max_rel_diff(*y, want), kTol);
}

TEST(FlowHead, MissingTensorNamesItsFullName) {
  auto shapes = testkit::model_tensor_shapes(testkit::tiny_config());
  auto tensors = testkit::random_tensors(shapes, 1);
  // Removing one bias deep in the last block shows that the error carries the whole prefix
  // gathered through the nested builders, not just the local name.
  std::erase_if(tensors, [](auto& t) { return t.name == "flow_lm.flow_net.res_blocks.1.mlp.2.bias"; });
  auto ws = source_of(tensors);
  auto n = SimpleMLPAdaLN::create(8, 16, 8, 32, 2, 10000.0f, 2, ws.pp("flow_lm.flow_net"));
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "cannot find tensor flow_lm.flow_net.res_blocks.1.mlp.2.bias");
}

}  // namespace flow_head_test
