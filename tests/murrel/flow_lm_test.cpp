/*
 * Tests the language model that turns a sequence of latents and optional text into the next latent
 * and an end-of-speech decision. TinyFlow builds a small model from seeded random tensors and can
 * pin the end-of-speech logit to a constant. The tests cover the noise source, the decoding loop
 * over the flow network, the threshold comparison, and the attention state that forward fills as
 * it runs. That state is passed in by the caller, so a test that wants an independent run starts
 * with a new ModelState.
 */
#include "models/flow_lm.hpp"

#include "murrel_support.hpp"

namespace flow_lm_test {

using namespace murrel;
using namespace murrel::test;

namespace {

struct TinyFlow {
  Config cfg = testkit::tiny_config();
  std::vector<testkit::NamedTensor> tensors;
  std::optional<FlowLMModel> model;

  // `eos_bias` set: the end-of-speech head reads nothing and gives exactly it.
  explicit TinyFlow(std::optional<float> eos_bias = std::nullopt) {
    tensors = testkit::random_tensors(testkit::model_tensor_shapes(cfg), 17);
    if (eos_bias)
      for (auto& t : tensors) {
        // With the weight all zeros the head's output is its bias whatever the transformer
        // produces, so a test picks the logit directly.
        if (t.name == "flow_lm.out_eos.weight") std::fill(t.values.begin(), t.values.end(), 0.0f);
        if (t.name == "flow_lm.out_eos.bias") t.values = {*eos_bias};
      }
    auto m = FlowLMModel::from_config(cfg, source_of(tensors));
    EXPECT_TRUE(m) << m.error();
    model = std::move(*m);
  }
  std::size_t d() const { return model->model_dim(); }
  std::size_t latent() const { return model->latent_dim(); }
  Tensor bos() const { return *model->bos_emb().reshape({1, 1, latent()}); }
  // Text of length 0 keeps the batch and width axes, so forward gets a well-formed tensor that
  // adds no positions.
  Tensor no_text() const { return Tensor::zeros({1, 0, d()}); }
};

}  // namespace

TEST(FlowNoise, TemperatureClampAndBadParameters) {
  std::mt19937_64 rng(1);
  // The third argument is the optional clamp and the fourth the temperature, which acts as a
  // variance: 0 makes each sample exactly 0.
  auto zero = sample_noise(2, 50, std::nullopt, 0.0f, rng);
  ASSERT_TRUE(zero);
  for (std::size_t i = 0; i < zero->numel(); ++i) EXPECT_EQ(zero->at(i), 0.0f);
  auto clamped = sample_noise(4, 500, 1.0f, 1.0f, rng);
  ASSERT_TRUE(clamped);
  for (std::size_t i = 0; i < clamped->numel(); ++i) EXPECT_LE(std::abs(clamped->at(i)), 1.0f);
  EXPECT_FALSE(sample_noise(1, 4, 1.0f, -1.0f, rng));
  // NaN needs its own case because it compares false with everything, so a plain "less than zero"
  // test would let it through.
  EXPECT_FALSE(sample_noise(1, 4, std::nullopt, NAN, rng));
  // Standard deviation √0.3 over many draws.
  auto wide = sample_noise(1, 20000, std::nullopt, 0.3f, rng);
  double ss = 0;
  for (std::size_t i = 0; i < wide->numel(); ++i) ss += double(wide->at(i)) * wide->at(i);
  // The sum of squares is taken about 0, not about the sample mean, so a shifted distribution
  // would fail too. The sampling error of the deviation is near 0.5477 / √40000 ≈ 0.003, well
  // inside 0.02.
  EXPECT_NEAR(std::sqrt(ss / 20000.0), std::sqrt(0.3), 0.02);
}

TEST(FlowLM, DecodeStepsAreEulerStepsOfTheFlowNet) {
  TinyFlow f;
  const auto& flow = f.model->flow();
  Tensor noise = random_tensor({1, f.latent()}, 3);
  Tensor c = random_tensor({1, f.d()}, 4);
  auto cond = flow.cond_embed(c);
  ASSERT_TRUE(cond);
  // With no modulations there are no steps, and the noise comes back as the result.
  EXPECT_LT(max_rel_diff(*lsd_decode(flow, {}, noise), noise), 1e-9);
  auto te1 = flow.compute_time_embeddings(1);
  auto mods1 = flow.precompute_modulations(*cond, *te1);
  ASSERT_TRUE(mods1) << mods1.error();
  auto v = flow.forward_step_cached(noise, (*mods1)[0]);
  std::vector<double> expect(noise.numel());
  // One step covers the whole interval, so the velocity is added with weight 1.
  for (std::size_t i = 0; i < noise.numel(); ++i) expect[i] = double(noise.at(i)) + v->at(i);
  EXPECT_LT(max_rel_diff(*lsd_decode(flow, *mods1, noise), expect), 1e-6);
  // Two steps: halves of the interval, each from where the last one ended.
  auto te2 = flow.compute_time_embeddings(2);
  auto mods2 = flow.precompute_modulations(*cond, *te2);
  auto v0 = flow.forward_step_cached(noise, (*mods2)[0]);
  Tensor mid = Tensor::empty(noise.shape());
  // The step size is 1 / 2 here. The second velocity must be evaluated at mid, not at the noise,
  // or the result would be that of two parallel half steps.
  for (std::size_t i = 0; i < noise.numel(); ++i) mid.data()[i] = noise.at(i) + 0.5f * v0->at(i);
  auto v1 = flow.forward_step_cached(mid, (*mods2)[1]);
  for (std::size_t i = 0; i < noise.numel(); ++i) expect[i] = double(mid.at(i)) + 0.5 * v1->at(i);
  EXPECT_LT(max_rel_diff(*lsd_decode(flow, *mods2, noise), expect), 1e-6);
}

TEST(FlowLM, EndOfSpeechIsStrictlyAboveTheThreshold) {
  // A logit equal to the threshold of -4 does not end speech, while -3.99 does. A NaN logit fails
  // the comparison and so counts as not ended.
  for (auto [bias, ends] : {std::pair{-4.0f, false}, {-3.99f, true}, {-5.0f, false}, {NAN, false}}) {
    TinyFlow f(bias);
    ModelState state;
    std::mt19937_64 rng(1);
    auto te = f.model->flow().compute_time_embeddings(1);
    auto step = f.model->forward(f.bos(), f.no_text(), state, *te, 0.0f, -4.0f, rng);
    ASSERT_TRUE(step) << step.error();
    EXPECT_EQ(step->end_of_speech, ends) << bias;
    EXPECT_EQ(step->latent.shape(), (Shape{1, f.latent()}));
  }
}

TEST(FlowLM, TextBeforeTheSequenceEqualsFeedingItFirstAndZeroTemperatureRepeats) {
  TinyFlow f;
  auto te = f.model->flow().compute_time_embeddings(1);
  Tensor text = random_tensor({1, 5, f.d()}, 8);
  // The calls share one generator although each advances it as it likes: at temperature 0 the
  // noise is zero, so the generator's position cannot affect the latents compared.
  std::mt19937_64 rng(1);

  ModelState joined;
  auto a = f.model->forward(f.bos(), text, joined, *te, 0.0f, -4.0f, rng);
  ASSERT_TRUE(a) << a.error();
  // Five text positions and one for the start latent leave the cursor at 6.
  EXPECT_EQ(get_attention_cursor(joined, "flow_lm.transformer.layers.0.self_attn").pos, 6u);

  ModelState fed;
  // Runs the text through the transformer alone, so its keys and values are already in the state
  // when the start latent arrives with no text.
  ASSERT_TRUE(f.model->transformer().forward(text, fed));
  auto b = f.model->forward(f.bos(), f.no_text(), fed, *te, 0.0f, -4.0f, rng);
  ASSERT_TRUE(b) << b.error();
  // Compared within a tolerance, as six positions at once and five followed by one may round
  // differently. The repeat below takes the same path and gets a far tighter bound.
  EXPECT_LT(max_rel_diff(a->latent, b->latent), kTol);
  EXPECT_NEAR(a->eos_logit, b->eos_logit, 1e-4);

  ModelState again;
  auto c = f.model->forward(f.bos(), text, again, *te, 0.0f, -4.0f, rng);
  EXPECT_LT(max_rel_diff(a->latent, c->latent), 1e-9);

  // Noise moves the latent once the temperature is above zero.
  ModelState warm;
  auto d = f.model->forward(f.bos(), text, warm, *te, 0.3f, -4.0f, rng);
  EXPECT_GT(max_rel_diff(a->latent, d->latent), 1e-3);
}

TEST(FlowLM, MissingTensorsFailTheBuild) {
  TinyFlow f;
  // The fixture has already built its model from the full list, so erasing here affects only the
  // second build.
  std::erase_if(f.tensors, [](const auto& t) { return t.name == "flow_lm.emb_std"; });
  auto m = FlowLMModel::from_config(f.cfg, source_of(f.tensors));
  ASSERT_FALSE(m);
  EXPECT_NE(m.error().find("emb_std"), std::string::npos) << m.error();
}

}  // namespace flow_lm_test
