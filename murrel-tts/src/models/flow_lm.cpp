/*
 * Produces one latent frame per step, together with a decision on whether speech has ended.
 * forward runs the projected sequence, with any text in front, through the streaming transformer
 * and keeps the last position. That vector gives the end-of-speech logit and also conditions the
 * flow network, which lsd_decode uses to move random noise step by step to the latent. The
 * transformer's progress lives in the caller's ModelState and the randomness in the caller's
 * generator, so the order of calls affects the results.
 */
#include "models/flow_lm.hpp"

#include <cmath>

#include "tensor/elementwise.hpp"
#include "tensor/shape_ops.hpp"

namespace murrel {

Result<Tensor> sample_noise(std::size_t rows, std::size_t cols, std::optional<float> clamp, float temperature,
                            std::mt19937_64& rng) {
  // The temperature is a variance, so 0.3 gives a standard deviation of about 0.55. A negative
  // temperature gives NaN and is refused on the next line.
  float sd = std::sqrt(temperature);
  if (!std::isfinite(sd)) return fail("invalid normal distribution parameters: std " + std::to_string(sd));
  Tensor out = Tensor::zeros({rows, cols});
  // Temperature 0 gives all zeros and leaves the generator untouched.
  if (sd == 0.0f) return out;
  std::normal_distribution<float> normal(0.0f, 1.0f);
  float* p = out.data();
  for (std::size_t i = 0; i < out.numel(); ++i) {
    float v = normal(rng) * sd;
    // Values outside the clamp are drawn again, not cut to the limit, so they do not pile up at
    // the edges. The number of draws therefore varies, and the clamp must be positive for the loop
    // to end.
    if (clamp) {
      // NaN fails the comparison, so it is drawn again like a large value.
      while (!(std::abs(v) <= *clamp)) v = normal(rng) * sd;
    }
    p[i] = v;
  }
  return out;
}

Result<Tensor> lsd_decode(const SimpleMLPAdaLN& flow, const std::vector<std::vector<ModulationParams>>& modulations,
                          const Tensor& noise) {
  // Without steps there is nothing to integrate, and the division below would be by zero.
  if (modulations.empty()) return noise;
  // The steps share the interval from 0 to 1 equally: four modulation sets give 0.25 each.
  const float dt = float(1.0 / double(modulations.size()));
  // The additions below work in place; the copy keeps them off the caller's noise.
  Tensor x = noise.copy();
  for (const auto& step : modulations) {
    // Each velocity is computed from the x that the previous step left, so the steps cannot be
    // reordered or run side by side.
    MTRY_ASSIGN(Tensor v, flow.forward_step_cached(x, step));
    MTRY(add_inplace(x, scale(v, dt)));
  }
  return x;
}

Result<FlowLMModel> FlowLMModel::create(SimpleMLPAdaLN flow, StreamingTransformer transformer, std::size_t latent_dim,
                                        std::size_t model_dim, const WeightSource& weights) {
  FlowLMModel m;
  MTRY_ASSIGN(m.input_linear_, Linear::load(weights.pp("input_linear"), latent_dim, model_dim, false));
  MTRY_ASSIGN(m.out_norm_, LayerNorm::create(model_dim, true, weights.pp("out_norm"), 1e-5f));
  MTRY_ASSIGN(m.out_eos_, Linear::load(weights.pp("out_eos"), model_dim, 1, true));
  MTRY_ASSIGN(m.bos_emb_, weights.get("bos_emb", {latent_dim}));
  MTRY_ASSIGN(m.emb_mean_, weights.get("emb_mean", {latent_dim}));
  MTRY_ASSIGN(m.emb_std_, weights.get("emb_std", {latent_dim}));
  m.flow_ = std::move(flow);
  m.transformer_ = std::move(transformer);
  m.latent_dim_ = latent_dim;
  m.model_dim_ = model_dim;
  return m;
}

Result<FlowLMModel> FlowLMModel::from_config(const Config& cfg, const WeightSource& root) {
  const auto& fl = cfg.flow_lm;
  const auto& t = fl.transformer;
  // The latent width comes from the codec's quantizer, not from the flow section, so both models
  // agree on it: 32 in the built-in document.
  std::size_t latent = cfg.mimi.quantizer.dimension, d = t.d_model;
  WeightSource w = root.pp("flow_lm");
  MTRY_ASSIGN(auto flow, SimpleMLPAdaLN::create(latent, fl.flow.dim, latent, d, fl.flow.depth, 10000.0f, 2,
                                                w.pp("flow_net")));
  // The feed-forward width is given as a multiple of the model width: 1024 * 4 = 4096 in the
  // built-in document.
  MTRY_ASSIGN(auto net, StreamingTransformer::create(d, t.num_heads, t.num_layers, std::nullopt, d * t.hidden_scale,
                                                     float(t.max_period), std::nullopt, "flow_lm.transformer",
                                                     w.pp("transformer")));
  return create(std::move(flow), std::move(net), latent, d, w);
}

Result<FlowStep> FlowLMModel::forward(const Tensor& sequence, const Tensor& text, ModelState& state,
                                      const Tensor& time_embeddings, float temperature, float eos_threshold,
                                      std::mt19937_64& rng) const {
  MTRY_ASSIGN(Tensor x, input_linear_.forward(sequence));
  if (x.rank() != 3) return fail("flow model: expected a sequence [B, S, latent], got " + shape_text(sequence.shape()));
  std::size_t s = x.dim(1);
  Tensor z;
  // Text goes in front of the sequence on the time axis. Without text the sequence runs alone.
  if (text.defined() && text.rank() == 3 && text.dim(1) > 0) {
    MTRY_ASSIGN(Tensor joined, cat({text, x}, 1));
    MTRY_ASSIGN(z, transformer_.forward(joined, state));
    // Drops the outputs that belong to the text: with 10 text positions and s = 1, z has 11
    // positions and only the one at index 10 stays.
    MTRY_ASSIGN(z, narrow(z, 1, z.dim(1) - s, s));
  } else {
    MTRY_ASSIGN(z, transformer_.forward(x, state));
  }
  MTRY_ASSIGN(z, out_norm_.forward(z));
  // An empty sequence ends here even when text was given; the transformer has already run on the
  // state by then.
  if (z.dim(1) == 0) return fail("flow model: the step has no position to read");
  MTRY_ASSIGN(Tensor h, narrow(z, 1, z.dim(1) - 1, 1));
  std::size_t b = h.dim(0);
  MTRY_ASSIGN(h, h.reshape({b, model_dim_}));
  MTRY_ASSIGN(Tensor eos, out_eos_.forward(h));
  // There is one logit per batch row, so this in effect demands a batch of 1.
  if (eos.numel() != 1) return fail("flow model: cannot read one end-of-speech logit from " + shape_text(eos.shape()));
  FlowStep step;
  step.eos_logit = eos.at(0);
  step.end_of_speech = step.eos_logit > eos_threshold;

  // Noise is drawn even when the step reports the end of speech, so each successful step with a
  // temperature above 0 advances the generator.
  MTRY_ASSIGN(Tensor noise, sample_noise(b, latent_dim_, noise_clamp_, temperature, rng));
  MTRY_ASSIGN(Tensor c, flow_.cond_embed(h));
  // The conditioning is the same for the whole decode, so the modulations are computed once up
  // front; their number sets the number of steps in lsd_decode.
  MTRY_ASSIGN(auto mods, flow_.precompute_modulations(c, time_embeddings));
  MTRY_ASSIGN(step.latent, lsd_decode(flow_, mods, noise));
  return step;
}

}  // namespace murrel
