#pragma once
// The autoregressive half of the voice: one step reads the previous latent
// frame (and, once per segment, the text embeddings before it), runs the
// transformer one position further, decides whether speech has ended, and
// draws the next latent frame from noise with the flow network.
#include <optional>
#include <random>
#include <vector>

#include "config.hpp"
#include "modules/mlp.hpp"
#include "modules/transformer.hpp"

namespace murrel {

// Noise [rows, cols] with standard deviation √temperature. With a clamp every
// value is drawn again until its magnitude is at most the clamp. Temperature
// 0 gives zeros and uses no random numbers.
Result<Tensor> sample_noise(std::size_t rows, std::size_t cols, std::optional<float> clamp, float temperature,
                            std::mt19937_64& rng);

// Euler steps over [0, 1] of the flow network from the noise; no steps
// returns the noise itself.
Result<Tensor> lsd_decode(const SimpleMLPAdaLN& flow, const std::vector<std::vector<ModulationParams>>& modulations,
                          const Tensor& noise);

struct FlowStep {
  Tensor latent;  // [B, latent_dim], normalised
  bool end_of_speech = false;
  float eos_logit = 0;
};

class FlowLMModel {
 public:
  // Reads "input_linear", "out_norm", "out_eos", "bos_emb", "emb_mean" and
  // "emb_std" below `weights` (the flow model's prefix).
  static Result<FlowLMModel> create(SimpleMLPAdaLN flow, StreamingTransformer transformer, std::size_t latent_dim,
                                    std::size_t model_dim, const WeightSource& weights);
  // The flow model of `cfg` under "flow_lm" of `root`, its transformer named
  // "flow_lm.transformer" in the model state.
  static Result<FlowLMModel> from_config(const Config& cfg, const WeightSource& root);

  // sequence [B, S, latent], text [B, T, model] with T possibly 0. The end
  // flag is set when the logit is strictly above the threshold.
  Result<FlowStep> forward(const Tensor& sequence, const Tensor& text, ModelState& state,
                           const Tensor& time_embeddings, float temperature, float eos_threshold,
                           std::mt19937_64& rng) const;

  const SimpleMLPAdaLN& flow() const { return flow_; }
  const StreamingTransformer& transformer() const { return transformer_; }
  const Tensor& bos_emb() const { return bos_emb_; }
  const Tensor& emb_mean() const { return emb_mean_; }
  const Tensor& emb_std() const { return emb_std_; }
  std::size_t latent_dim() const { return latent_dim_; }
  std::size_t model_dim() const { return model_dim_; }
  std::optional<float> noise_clamp() const { return noise_clamp_; }
  void set_noise_clamp(std::optional<float> c) { noise_clamp_ = c; }

 private:
  SimpleMLPAdaLN flow_;
  StreamingTransformer transformer_;
  std::optional<float> noise_clamp_;
  Linear input_linear_, out_eos_;
  LayerNorm out_norm_;
  Tensor bos_emb_, emb_mean_, emb_std_;
  std::size_t latent_dim_ = 0, model_dim_ = 0;
};

}  // namespace murrel
